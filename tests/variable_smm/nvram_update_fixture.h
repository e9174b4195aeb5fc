// A booted machine whose flash part holds, besides its two regions, room for
// a second NVRAM area, with the update service reached as an SMM caller does:
// through the protocol database. The old store holds essential variables
// (BootOrder with its options, ConOut) and one that is not essential.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "store/variable_store.h"
#include "tests/support/image_builder.h"
#include "uefi/efi_status.h"
#include "variable_smm/nvram_update_protocol.h"

namespace nvtest {

inline constexpr UINT64 kUpdateRegionSize = 0x10000;
inline constexpr EFI_GUID kUpdateVendorGuid = MakeGuid("2B7C9E41-5D3A-4F6B-8C1E-9A0D7F3B2E65");

// What the driver holds of the main store, and the whole flash part.
struct UpdateServiceState {
  UINT8* Base;
  UINT64 Size;
  UINT32 HeaderSize;
  UINT64 CurrentRegion;
  UINT64 AlternateRegion;
  INT64 FlashOffset;
  UINT32 ScratchPoolSize;
  Bytes Image;
  Bytes Flash;
  bool operator==(const UpdateServiceState&) const = default;
};

class NvramUpdateTest : public ::testing::Test {
 protected:
  // Boots a machine with `spare` bytes of flash behind the two regions (no
  // build-time defaults, so that the stores stay small) and writes the old
  // variables.
  // `volume`, when not empty, is what the first region holds before the first
  // boot (a complete empty volume otherwise).
  void Make(UINT64 spare = 2 * kUpdateRegionSize, host::BootOptions options = {},
            const Bytes& volume = {});
  void Reboot(host::BootOptions options);
  // Boots again on the same part, one region at `offset` of `size` bytes
  // (and its backup right behind it when `backup`).
  void RebootOnArea(UINT64 offset, UINT64 size, bool backup);

  NvramUpdateProtocol& Update();
  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }
  host::NorFlash& Flash() { return *flash_; }
  UINT64 SpareArea() const { return flash_->Base() + 2 * kUpdateRegionSize; }
  UpdateServiceState State() const;

  std::optional<Bytes> Get(const std::u16string& name, const EFI_GUID& guid);
  void SetOk(const std::u16string& name, const EFI_GUID& guid, const Bytes& data);
  // The non-SMM copy of the main store is the SMM image.
  bool MirrorShowsMainStore();
  // The old variables, as the machine holds them after Make().
  void ExpectEssentialsOfOldStore();

  std::unique_ptr<host::NorFlash> flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

// A complete NVRAM volume of `size` bytes holding one variable of its own and
// its own ConOut.
Bytes NewAreaImage(UINT64 size);
// A complete NVRAM volume of `size` bytes whose "StdDefaults" gives "Dflt"
// (under kUpdateVendorGuid) the value `value`.
Bytes VolumeWithDefault(UINT64 size, std::uint8_t value);
// The value of a variable in a store image (volume headers included).
std::optional<Bytes> ImageValue(Bytes& image, const std::u16string& name, const EFI_GUID& guid);

inline const Bytes kOldConOut = {1, 2, 3, 4};
inline const Bytes kNewConOut = {9, 8, 7};
inline const Bytes kNewOnlyValue = {0x42, 0x43};
Bytes BootOrderValue();
Bytes LoadOptionValue(char16_t letter);

}  // namespace nvtest
