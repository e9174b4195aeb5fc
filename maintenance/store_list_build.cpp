// StoreList as start-up builds it: the main store with the defaults stores
// behind it as fallbacks, or ahead of it as overrides (NVRAM_MODE_... bits).
//
//   neither bit              main, StdDefaults
//   MFG_DEFAULTS             MfgDefaults, main*, StdDefaults
//   DEFAULTS_FIRST           StdDefaults, main*
//   both                     MfgDefaults, StdDefaults, main*
//   (* with STORE_CHECK_EARLIER; a defaults store only when its variable exists)
#include "maintenance/store_list_build.h"

#include "maintenance/defaults_origins.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/nvram_hand_off.h"
#include "base/base_memory.h"
#include "store/state_block.h"
#include "store/store_navigation.h"

namespace {

void AddDefaultsStore(const CHAR16* name, const VariableStore* main) {
  VariableStateBlock& state = gStateBlock;
  if (OpenNestedStore(name, main, &state.StoreList[state.StoreCount]) == nullptr) return;
  gMaintenance.Origins.Name[state.StoreCount] = name;
  ++state.StoreCount;
}

void AddMainStore(const VariableStore* main, bool checkEarlier) {
  VariableStateBlock& state = gStateBlock;
  VariableStore* entry = &state.StoreList[state.StoreCount];
  CopyMem(entry, main, sizeof(VariableStore));
  if (checkEarlier) entry->Flags |= STORE_CHECK_EARLIER;
  state.MainStore = entry;
  ++state.StoreCount;
}

}  // namespace

void BuildStoreList(const VariableStore* main) {
  VariableStateBlock& state = gStateBlock;
  state.EnumStoreIndex = 0;
  state.StoreCount = 0;
  gMaintenance.Origins = {};
  const bool manufacturing = (state.NvramModeFlags & NVRAM_MODE_MFG_DEFAULTS) != 0;
  if (manufacturing) AddDefaultsStore(u"MfgDefaults", main);
  if ((state.NvramModeFlags & NVRAM_MODE_DEFAULTS_FIRST) != 0) {
    AddDefaultsStore(u"StdDefaults", main);
    AddMainStore(main, true);
  } else {
    AddMainStore(main, manufacturing);
    AddDefaultsStore(u"StdDefaults", main);
  }
  FinishStoreScan(state.MainStore);
}
