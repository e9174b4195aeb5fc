// Fixture for the secure boot mode tests: a machine booted through the
// driver's entry point on a flash part that outlives its boots, a client that
// reaches it through communication SMIs, and a main store laid down byte by
// byte for what SetVariable cannot create (a stored PK, a stored mode).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/secure_boot_state.h"
#include "store/nvram_guids.h"
#include "tests/support/image_builder.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace sbtest {

using nvtest::Bytes;
using nvtest::StatusText;

inline constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 kBsRt = kBs | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | kBs;
inline constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kBsRt;
inline constexpr EFI_GUID kOwnGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");
inline constexpr EFI_GUID kSystemAccessGuid = MakeGuid("E770BB69-BCB4-4D04-9E97-23FF9456FEAC");
inline constexpr UINT8 kSetupGuardCmos = 0x78;

// GUID table indexes of the stores that StoredRecords lays down.
inline constexpr std::uint8_t kGlobalIndex = 0;
inline constexpr std::uint8_t kDefaultsIndex = 1;
inline constexpr std::uint8_t kDeploymentIndex = 2;

class SecureBootMachineTest : public ::testing::Test {
 protected:
  void Make(host::BootOptions options = {}) {
    client_.reset();
    machine_.reset();
    flash_ = std::make_unique<host::NorFlash>(options.RegionSize * (options.TwoRegions ? 2 : 1));
    machine_ = std::make_unique<host::BootedMachine>(*flash_, std::move(options));
    client_ = std::make_unique<host::VariableClient>(*machine_);
  }
  void BootOk() {
    const EFI_STATUS status = machine_->Boot();
    ASSERT_EQ(status, EFI_SUCCESS) << StatusText(status);
  }
  // A machine over fresh flash, booted.
  void MakeAndBoot(host::BootOptions options = {}) {
    Make(std::move(options));
    ASSERT_NO_FATAL_FAILURE(BootOk());
  }

  // Boots on a main store that holds an empty "StdDefaults" (so that nothing
  // is rebuilt from the defaults) and what `records` lays down after it.
  void BootOnStoredRecords(const std::function<void(nvimage::StoreImageBuilder&)>& records,
                           host::BootOptions options = {}) {
    Make(options);
    const UINT64 size = options.RegionSize;
    nvimage::StoreImageBuilder builder(size, nvimage::kVolumeHeaderSize);
    const Bytes volume = nvimage::MakeVolumeImage(size, NvramFileGuid);
    std::copy_n(volume.begin(), nvimage::kVolumeHeaderSize, builder.Image().begin());
    builder.Guid(kGlobalIndex, EFI_GLOBAL_VARIABLE);
    builder.Guid(kDefaultsIndex, DefaultsVariableGuid);
    builder.Guid(kDeploymentIndex, DEPLOYMENT_MODE_NV_GUID);
    builder.HeadRecord(nvimage::kValid | nvimage::kAsciiName, kDefaultsIndex, u"StdDefaults",
                       Bytes(64, 0xFF));
    records(builder);
    flash_->OverwriteFromOutside(machine_->PrimaryRegion(), builder.Image());
    if (options.TwoRegions) {
      flash_->OverwriteFromOutside(machine_->BackupRegion(), Bytes(size, 0xFF));
    }
    ASSERT_NO_FATAL_FAILURE(BootOk());
  }

  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }

  std::optional<Bytes> Get(const std::u16string& name, const EFI_GUID& guid,
                           UINT32* attributes = nullptr) {
    Bytes data;
    if (client_->Get(name, guid, attributes, &data) != EFI_SUCCESS) return std::nullopt;
    return data;
  }
  EFI_STATUS Set(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                 const Bytes& data) {
    return client_->Set(name, guid, attributes, data);
  }

  // Grants setup access through "SystemAccess" for this boot.
  void GrantSetupAccess() { ASSERT_EQ(Set(u"SystemAccess", kSystemAccessGuid, kBs, {0}), EFI_SUCCESS); }

  std::optional<Bytes> StoredMode() { return Get(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID); }
  std::optional<Bytes> SetupMode() { return Get(u"SetupMode", EFI_GLOBAL_VARIABLE); }

  std::unique_ptr<host::NorFlash> flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

// A PK record as a time-based authenticated write leaves it.
inline void StoreAuthenticatedPk(nvimage::StoreImageBuilder& builder) {
  builder.HeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime |
                         nvimage::kAuthWrite | nvimage::kExtTrailer,
                     kGlobalIndex, u"PK", nvimage::Filler(48, 5),
                     nvimage::AuthHeadTrailer(0x20, 1, 0xAB));
}

// A PK record without any authentication attribute.
inline void StorePlainPk(nvimage::StoreImageBuilder& builder) {
  builder.HeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime, kGlobalIndex,
                     u"PK", nvimage::Filler(48, 6));
}

inline void StoreMode(nvimage::StoreImageBuilder& builder, std::uint8_t mode) {
  builder.HeadRecord(nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime, kDeploymentIndex,
                     u"DeploymentModeNv", {mode});
}

}  // namespace sbtest
