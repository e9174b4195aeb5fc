#pragma once
#include "store/driver_flags.h"
