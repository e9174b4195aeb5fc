// ReadSection of the emulated firmware volume, reached through the protocol a
// driver gets from HandleProtocol, and its buffers from the boot pool.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/smm/smm_platform.h"
#include "platform/platform_state.h"
#include "store/nvram_guids.h"

namespace {

// A fixture fills an emulated firmware volume with known sections and fetches its protocol by
// handle, and the tests then read the sections through ReadSection. A null buffer asks ReadSection
// to allocate from the boot pool, and the caller frees the result. A buffer that is not null is
// the caller's room, with its size passed in and the section's full size passed out. Sections are
// found by file, type and instance, and the failure tests check that a read that finds nothing
// allocates nothing.
constexpr EFI_SECTION_TYPE kPe32Section = 0x10;
const std::vector<std::uint8_t> kRawFirst = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
const std::vector<std::uint8_t> kRawSecond = {0xA1, 0xA2, 0xA3};
const std::vector<std::uint8_t> kCode = {0xCC, 0xCC};

class FirmwareVolumeRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults file gets a section of another type ahead of its two raw ones, so raw instance
    // 0 is right only if instances are counted within a type.
    volume.AddSection(DefaultsFileGuid, kPe32Section, kCode);
    volume.AddSection(DefaultsFileGuid, EFI_SECTION_RAW, kRawFirst);
    volume.AddSection(DefaultsFileGuid, EFI_SECTION_RAW, kRawSecond);
    // This file holds one raw section with no bytes, which must be told apart from a section that
    // does not exist.
    volume.AddSection(NvramFileGuid, EFI_SECTION_RAW, {});
    handle = platform.InstallFirmwareVolume(volume);
    void* interface = nullptr;
    // The interface comes from the boot services and not from the volume object, so the tests also
    // depend on the volume having been installed properly.
    ASSERT_EQ(gPlatform.BootServices->HandleProtocol(
                  handle, const_cast<EFI_GUID*>(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID), &interface),
              EFI_SUCCESS);
    fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(interface);
  }

  EFI_STATUS Read(const EFI_GUID& file, EFI_SECTION_TYPE type, UINTN instance, void** buffer,
                  UINTN* size) {
    // The marker is set before every read through this helper, so a later zero proves that
    // ReadSection wrote the authentication status.
    authentication = 0x5A5A5A5A;
    return fv->ReadSection(fv, &file, type, instance, buffer, size, &authentication);
  }

  host::SmmPlatform platform;
  host::EmulatedFirmwareVolume volume;
  EFI_HANDLE handle = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL* fv = nullptr;
  UINT32 authentication = 0;
};

TEST_F(FirmwareVolumeRead, ANullBufferIsAllocatedFromTheBootPoolAndFreedByFreePool) {
  void* buffer = nullptr;
  UINTN size = 0;
  // With a null buffer the incoming size of 0 is not taken as room. It only receives the length, 8
  // bytes for the first raw section.
  ASSERT_EQ(Read(DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, &size), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, kRawFirst.size());
  EXPECT_EQ(std::memcmp(buffer, kRawFirst.data(), size), 0);
  EXPECT_EQ(authentication, 0u);
  EXPECT_FALSE(platform.Smram().Overlaps(buffer, size));
  EXPECT_EQ(platform.BootPoolLiveCount(), 1u);
  EXPECT_EQ(gPlatform.BootServices->FreePool(buffer), EFI_SUCCESS);
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);

  // The next instance of the same type, and an empty section of another file.
  buffer = nullptr;
  // Instance 1 skips kRawFirst and gives the three bytes of kRawSecond. The size still holds 8
  // from the previous read and must be overwritten with 3.
  ASSERT_EQ(Read(DefaultsFileGuid, EFI_SECTION_RAW, 1, &buffer, &size), EFI_SUCCESS);
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(buffer),
                                      static_cast<std::uint8_t*>(buffer) + size),
            kRawSecond);
  EXPECT_EQ(gPlatform.BootServices->FreePool(buffer), EFI_SUCCESS);
  // The pointer has to be cleared before the next read, or the freed address would be taken for a
  // caller's buffer.
  buffer = nullptr;
  ASSERT_EQ(Read(NvramFileGuid, EFI_SECTION_RAW, 0, &buffer, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  // Even an empty section comes back with a pool block, so a caller can free the buffer after any
  // successful read without looking at the size.
  EXPECT_EQ(gPlatform.BootServices->FreePool(buffer), EFI_SUCCESS);
  EXPECT_EQ(volume.ReadSectionCalls(), 3u);
}

TEST_F(FirmwareVolumeRead, ACallersBufferIsFilledOrTruncatedWithAWarning) {
  std::array<std::uint8_t, 16> room{};
  // The fill byte 0xEE does not occur in the sections, so a byte that still has it was not
  // written.
  room.fill(0xEE);
  void* buffer = room.data();
  UINTN size = room.size();
  ASSERT_EQ(Read(DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, &size), EFI_SUCCESS);
  EXPECT_EQ(buffer, room.data());
  EXPECT_EQ(size, kRawFirst.size());
  EXPECT_EQ(std::memcmp(room.data(), kRawFirst.data(), kRawFirst.size()), 0);
  EXPECT_EQ(room[kRawFirst.size()], 0xEE) << "nothing written past the section";

  room.fill(0xEE);
  // The room is 5 bytes for a section of 8. The first five bytes are copied, the sixth keeps its
  // fill, and size goes from 5 to 8 to tell the caller what to provide.
  size = 5;
  const EFI_STATUS status = Read(DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, &size);
  EXPECT_EQ(status, EFI_WARN_BUFFER_TOO_SMALL);
  // EFI_ERROR tests the high bit, which warnings do not have. A caller that checks only EFI_ERROR
  // would take the shortened data for a full section.
  EXPECT_FALSE(EFI_ERROR(status)) << "a warning, not an error";
  EXPECT_EQ(size, kRawFirst.size()) << "the size the section needs";
  EXPECT_EQ(std::memcmp(room.data(), kRawFirst.data(), 5), 0);
  EXPECT_EQ(room[5], 0xEE) << "nothing written past the room given";
  EXPECT_EQ(authentication, 0u);
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);
}

TEST_F(FirmwareVolumeRead, MissingFilesSectionsAndInstancesAreNotFoundAndAllocateNothing) {
  struct Case {
    const char* what;
    EFI_GUID file;
    EFI_SECTION_TYPE type;
    UINTN instance;
  };
  // Instances count from 0: the defaults file has raw instances 0 and 1 and a single PE32 section,
  // so 2 and 1 are the first ones past the end.
  const Case cases[] = {
      {"unknown file", NvramHobGuid, EFI_SECTION_RAW, 0},
      {"wrong section type", NvramFileGuid, kPe32Section, 0},
      {"instance past the last", DefaultsFileGuid, EFI_SECTION_RAW, 2},
      {"instance of a single section", DefaultsFileGuid, kPe32Section, 1},
  };
  for (const Case& c : cases) {
    void* buffer = nullptr;
    UINTN size = 0;
    EXPECT_EQ(Read(c.file, c.type, c.instance, &buffer, &size), EFI_NOT_FOUND) << c.what;
    // The buffer stays null, so a caller that frees only what is not null has nothing to release
    // after a failed read.
    EXPECT_EQ(buffer, nullptr) << c.what;
  }
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);

  void* buffer = nullptr;
  UINTN size = 0;
  // From here on the calls bypass the Read helper, which always supplies a file GUID and an
  // authentication address. Each call leaves out one required pointer.
  EXPECT_EQ(fv->ReadSection(fv, nullptr, EFI_SECTION_RAW, 0, &buffer, &size, &authentication),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      fv->ReadSection(fv, &DefaultsFileGuid, EFI_SECTION_RAW, 0, nullptr, &size, &authentication),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      fv->ReadSection(fv, &DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, nullptr, &authentication),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(fv->ReadSection(fv, &DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, &size, nullptr),
            EFI_INVALID_PARAMETER);
}

// The signature, including EFIAPI, must match the AllocatePool slot, because the test puts this
// function in the table in its place.
EFI_STATUS EFIAPI NoPool(EFI_MEMORY_TYPE, UINTN, VOID**) { return EFI_OUT_OF_RESOURCES; }

TEST_F(FirmwareVolumeRead, AFailedAllocationThroughTheBootServicesIsReturned) {
  // ReadSection takes its buffer through the table a driver sees, so a platform
  // out of boot pool makes it fail.
  platform.BootServices().AllocatePool = &NoPool;
  void* buffer = nullptr;
  UINTN size = 0;
  // The section exists and the arguments are valid, so the only thing that can fail is the
  // allocation, and its status must reach the caller unchanged.
  EXPECT_EQ(Read(DefaultsFileGuid, EFI_SECTION_RAW, 0, &buffer, &size), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
