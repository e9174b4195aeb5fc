// What the services layer keeps between calls: the non-SMM store copies, the
// memory overwrite control and the variable lock list. Reset at every boot;
// nothing of it survives one.
#pragma once

#include "services/memory_overwrite_control.h"
#include "services/store_mirror.h"
#include "services/variable_lock_list.h"

struct ServicesState {
  StoreMirror Mirror;
  MemoryOverwriteControl MorControl;
  VariableLockList LockList;
};

extern ServicesState gServices;
