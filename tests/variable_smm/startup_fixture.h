// Fixture for start-up tests: a flash part that outlives the boots, a machine
// booted through the driver's entry point, and a client that reaches the
// driver through communication SMIs only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/firmware/build_time_defaults.h"
#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "tests/support/store_fixture.h"

namespace nvtest {

inline constexpr EFI_GUID kVendorGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");
inline constexpr UINT32 kNvBsRtAttributes = 0x7;

class StartUpTest : public ::testing::Test {
 protected:
  // Makes a machine over a fresh erased part shaped for `options`.
  void Make(host::BootOptions options = {}) {
    machine_.reset();
    flash_ = std::make_unique<host::NorFlash>(options.RegionSize * (options.TwoRegions ? 2 : 1));
    machine_ = std::make_unique<host::BootedMachine>(*flash_, std::move(options));
    client_ = std::make_unique<host::VariableClient>(*machine_);
  }
  EFI_STATUS Boot() { return machine_->Boot(); }
  void BootOk() {
    const EFI_STATUS status = Boot();
    ASSERT_EQ(status, EFI_SUCCESS) << StatusText(status);
  }

  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }
  host::SmmPlatform& Platform() { return machine_->Platform(); }

  std::optional<Bytes> Get(const std::u16string& name, const EFI_GUID& guid) {
    Bytes data;
    if (client_->Get(name, guid, nullptr, &data) != EFI_SUCCESS) return std::nullopt;
    return data;
  }

  // The first variable of the build-time "StdDefaults" (or "MfgDefaults").
  static std::pair<std::u16string, EFI_GUID> FirstBuildTimeDefault(const char16_t* image);
  static Bytes BuildTimeDefaultValue(const char16_t* image, const std::u16string& name,
                                     const EFI_GUID& guid);

  std::unique_ptr<host::NorFlash> flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

}  // namespace nvtest
