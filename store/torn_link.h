// Finding a torn link: a valid record whose link points past the store's last record.
#pragma once

#include "store/variable_store.h"

// True when a valid record links beyond FreeStart. Such a torn link ends its
// chain at the older value, as it should, but it would be followed as soon as
// later records reach that offset: the store must be rewritten before that.
bool HasLinkBeyondFreeStart(const VariableStore* store);
