// host::ResetDriverState and the reset a new SmmPlatform makes, byte for byte
// against what each state structure of the driver holds when it is loaded.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/driver_state.h"
#include "host/smm/smm_platform.h"
#include "maintenance/maintenance_state.h"
#include "platform/emulated/port_bus_hook.h"
#include "platform/platform_state.h"
#include "secureboot/secure_boot_layer_state.h"
#include "services/services_state.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "store/store_state.h"
#include "variable_smm/variable_smm_state.h"

namespace {

struct StateStructure {
  const char* Name;
  void* Address;
  std::size_t Size;
};

#define STATE_STRUCTURE(name) StateStructure{#name, &name, sizeof(name)}

// Every state structure of the driver, the same list that
// scripts/check_freestanding.sh allows as its writable data, and the host glue
// of the emulated port I/O.
const StateStructure kStateStructures[] = {
    STATE_STRUCTURE(gStateBlock),  STATE_STRUCTURE(gDriverFlags), STATE_STRUCTURE(gStoreState),
    STATE_STRUCTURE(gPlatform),    STATE_STRUCTURE(gMaintenance), STATE_STRUCTURE(gServices),
    STATE_STRUCTURE(gSecureBoot),  STATE_STRUCTURE(gVariableSmm), STATE_STRUCTURE(gEmulatedPortBus),
};

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const StateStructure& state) {
  const auto* first = static_cast<const std::uint8_t*>(state.Address);
  return Bytes(first, first + state.Size);
}

std::vector<Bytes> TakeBootImage() {
  std::vector<Bytes> image;
  for (const StateStructure& state : kStateStructures) image.push_back(BytesOf(state));
  return image;
}

// The bytes as loaded: the structures are constant-initialised, and this
// initialiser runs before any other of the test program's could touch them.
[[gnu::init_priority(101)]] const std::vector<Bytes> gBootImage = TakeBootImage();

// Every byte of every structure made different from its boot value.
void DirtyEveryByte() {
  for (std::size_t i = 0; i < std::size(kStateStructures); ++i) {
    auto* bytes = static_cast<std::uint8_t*>(kStateStructures[i].Address);
    for (std::size_t at = 0; at < kStateStructures[i].Size; ++at) {
      bytes[at] = static_cast<std::uint8_t>(~gBootImage[i][at]);
    }
  }
}

// "" when `state` holds its boot bytes, else where it first differs.
std::string DifferenceFromBoot(std::size_t index) {
  const Bytes now = BytesOf(kStateStructures[index]);
  for (std::size_t at = 0; at < now.size(); ++at) {
    if (now[at] != gBootImage[index][at]) return "byte " + std::to_string(at) + " differs";
  }
  return "";
}

TEST(DriverState, ResetPutsEveryByteOfEveryStructureBackToItsBootValue) {
  DirtyEveryByte();
  host::ResetDriverState();
  for (std::size_t i = 0; i < std::size(kStateStructures); ++i) {
    EXPECT_EQ(DifferenceFromBoot(i), "") << kStateStructures[i].Name;
  }
}

TEST(DriverState, ANewPlatformResetsEveryStructureBeforeBindingItsOwn) {
  DirtyEveryByte();
  host::SmmPlatform platform;
  for (std::size_t i = 0; i < std::size(kStateStructures); ++i) {
    const StateStructure& state = kStateStructures[i];
    // The platform binds these two to itself; the driver locates the buffer check.
    if (state.Address == &gPlatform || state.Address == &gEmulatedPortBus) continue;
    EXPECT_EQ(DifferenceFromBoot(i), "") << state.Name;
  }
  EXPECT_EQ(gPlatform.Smst, &platform.Smst());
  EXPECT_EQ(gPlatform.CommBufferCheck, nullptr);
  EXPECT_EQ(gEmulatedPortBus.Context, &platform.Ports());
}

}  // namespace
