// What the secure boot layer keeps between calls: the certificate parser's
// arena. Reset at every boot; nothing of it survives one.
#pragma once

#include "secureboot/cert_arena.h"

struct SecureBootLayerState {
  CertArena Arena;
};

extern SecureBootLayerState gSecureBoot;
