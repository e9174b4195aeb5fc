// The boot services an SMM driver calls while it starts: its own protocol
// database, LocateHandleBuffer over firmware volumes, and the boot pool, which
// never hands out SMRAM.
#include <gtest/gtest.h>

#include <vector>

#include "host/smm/smm_platform.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"
#include "store/nvram_guids.h"
#include "uefi/smm_base2.h"

namespace {

// These tests call the emulated boot services through the system table that gPlatform holds, as a
// starting driver would. The fixture's platform member binds gPlatform before a test body runs,
// and the test then installs volumes or protocols on the host side and looks them up through the
// driver's side. Buffers handed back belong to the caller, so the tests pair allocations with
// FreePool or FreePages and watch the live counts. The SMM protocol database and the SMRAM pool
// appear as the counterparts that boot services must keep apart from.
constexpr EFI_GUID kOtherProtocol = MakeGuid("76543210-FEDC-BA98-7654-3210FEDCBA98");

// GoogleTest builds a new fixture for each test, so handles, protocols and pool counters start
// afresh and the exact counts below do not depend on test order.
class BootServices : public ::testing::Test {
 protected:
  // The table is reached through gPlatform and not through the platform member, so the lookup also
  // depends on the binding the driver itself uses.
  EFI_BOOT_SERVICES& bs() { return *gPlatform.SystemTable->BootServices; }
  // The const_cast is needed because the UEFI signature takes a plain GUID pointer. The search key
  // stays null, since a ByProtocol search has no use for it.
  EFI_STATUS LocateByProtocol(const EFI_GUID& guid, UINTN* count, EFI_HANDLE** handles) {
    return bs().LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&guid), nullptr, count,
                                   handles);
  }

  host::SmmPlatform platform;
};

TEST_F(BootServices, LocateHandleBufferListsEveryVolumeInOrderAndItsBufferIsFreed) {
  host::EmulatedFirmwareVolume first;
  host::EmulatedFirmwareVolume second;
  const EFI_HANDLE firstHandle = platform.InstallFirmwareVolume(first);
  // This makes three handles in the database, of which the search must return two, so a search
  // that ignored the GUID would give a count of 3.
  platform.BootProtocols().InstallFromPlatform(kOtherProtocol, nullptr);  // a handle between
  const EFI_HANDLE secondHandle = platform.InstallFirmwareVolume(second);

  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(LocateByProtocol(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(handles[0], firstHandle);
  EXPECT_EQ(handles[1], secondHandle);
  EXPECT_FALSE(platform.Smram().Overlaps(handles, count * sizeof(EFI_HANDLE)));
  // The one live block is the handle array itself. The caller owns it and has to free it, which
  // the end of the test does.
  EXPECT_EQ(platform.BootPoolLiveCount(), 1u) << "the handle buffer is boot pool";

  // Resolving the returned handles shows that they are usable with HandleProtocol and that each
  // leads to its own volume's interface.
  EFI_FIRMWARE_VOLUME2_PROTOCOL* volumes[2] = {};
  for (UINTN i = 0; i < count; ++i) {
    ASSERT_EQ(
        bs().HandleProtocol(handles[i], const_cast<EFI_GUID*>(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID),
                            reinterpret_cast<void**>(&volumes[i])),
        EFI_SUCCESS);
  }
  EXPECT_EQ(volumes[0], first.Protocol());
  EXPECT_EQ(volumes[1], second.Protocol());

  EXPECT_EQ(bs().FreePool(handles), EFI_SUCCESS);
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);
  // Only the address is passed here and nothing reads through it. The pool no longer knows the
  // block, so it refuses the call.
  EXPECT_EQ(bs().FreePool(handles), EFI_INVALID_PARAMETER) << "a second free";
}

TEST_F(BootServices, LocateHandleBufferRefusesBadCallsWithoutAllocating) {
  host::EmulatedFirmwareVolume volume;
  platform.InstallFirmwareVolume(volume);
  EFI_GUID fv = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
  // The start value is not zero, so the zero expected at the end cannot be a leftover from this
  // initialisation.
  UINTN count = 7;
  EFI_HANDLE* handles = nullptr;
  struct Case {
    const char* what;
    EFI_LOCATE_SEARCH_TYPE type;
    EFI_GUID* protocol;
    UINTN* count;
    EFI_HANDLE** handles;
    EFI_STATUS expected;
  };
  // Each row has one reason for refusal. AllHandles and ByRegisterNotify are refused as well, so
  // ByProtocol is the one search type served here, and 9 lies beyond the enumerators of the type.
  const Case cases[] = {
      {"null count", ByProtocol, &fv, nullptr, &handles, EFI_INVALID_PARAMETER},
      {"null buffer", ByProtocol, &fv, &count, nullptr, EFI_INVALID_PARAMETER},
      {"null protocol", ByProtocol, nullptr, &count, &handles, EFI_INVALID_PARAMETER},
      {"AllHandles", AllHandles, nullptr, &count, &handles, EFI_INVALID_PARAMETER},
      {"ByRegisterNotify", ByRegisterNotify, &fv, &count, &handles, EFI_INVALID_PARAMETER},
      {"search type out of range", static_cast<EFI_LOCATE_SEARCH_TYPE>(9), &fv, &count, &handles,
       EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bs().LocateHandleBuffer(c.type, c.protocol, nullptr, c.count, c.handles), c.expected)
        << c.what;
  }
  // All the arguments are valid this time, but only the volume protocol was installed. The status
  // differs from that of a malformed call, and the outputs are set to zero and null.
  EXPECT_EQ(LocateByProtocol(NvramFileGuid, &count, &handles), EFI_NOT_FOUND)
      << "no handle carries it";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handles, nullptr);
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);
}

TEST_F(BootServices, TheBootProtocolDatabaseIsApartFromTheSmmOne) {
  // The variable points at itself so that it is not null, and the first lookup has to replace this
  // value with the real interface.
  void* found = &found;
  ASSERT_EQ(
      bs().LocateProtocol(const_cast<EFI_GUID*>(&EFI_SMM_BASE2_PROTOCOL_GUID), nullptr, &found),
      EFI_SUCCESS);
  EXPECT_EQ(found, platform.SmmBase().Protocol());
  // The same GUID that was just found through the boot services is looked up on the SMM side, so a
  // shared database would show up here as a success.
  EXPECT_EQ(PlatformLocateProtocol(&EFI_SMM_BASE2_PROTOCOL_GUID, &found), EFI_NOT_FOUND)
      << "SMM code does not see boot protocols";

  EXPECT_EQ(bs().LocateProtocol(const_cast<EFI_GUID*>(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID), nullptr,
                                &found),
            EFI_NOT_FOUND)
      << "nor the boot services SMM protocols";
  EXPECT_EQ(found, nullptr);

  int first = 0;
  int second = 0;
  // Two interfaces go in under one GUID. LocateProtocol names no handle, so it has to choose
  // between them, and the order of installation decides.
  const EFI_HANDLE handle = platform.BootProtocols().InstallFromPlatform(kOtherProtocol, &first);
  platform.BootProtocols().InstallFromPlatform(kOtherProtocol, &second);
  ASSERT_EQ(bs().LocateProtocol(const_cast<EFI_GUID*>(&kOtherProtocol), nullptr, &found),
            EFI_SUCCESS);
  EXPECT_EQ(found, &first) << "the first installed";
  // The handle is real but carries only kOtherProtocol, which gives EFI_UNSUPPORTED. The next call
  // passes an address that was never a handle and gets EFI_INVALID_PARAMETER.
  EXPECT_EQ(
      bs().HandleProtocol(handle, const_cast<EFI_GUID*>(&EFI_SMM_BASE2_PROTOCOL_GUID), &found),
      EFI_UNSUPPORTED);
  EXPECT_EQ(bs().HandleProtocol(&first, const_cast<EFI_GUID*>(&kOtherProtocol), &found),
            EFI_INVALID_PARAMETER)
      << "not a handle";
  EXPECT_EQ(bs().LocateProtocol(nullptr, nullptr, &found), EFI_INVALID_PARAMETER);
}

TEST_F(BootServices, PoolAndPagesAreHostMemoryOutsideSmramAndCounted) {
  std::vector<void*> blocks;
  // The sizes run from an empty request, which must still yield a block that can be freed, to
  // 100000 bytes, which is more than 24 pages of 4096.
  for (UINTN size : {UINTN{0}, UINTN{1}, UINTN{24}, UINTN{4096}, UINTN{100000}}) {
    void* block = nullptr;
    ASSERT_EQ(bs().AllocatePool(EfiBootServicesData, size, &block), EFI_SUCCESS) << size;
    EXPECT_EQ(reinterpret_cast<UINTN>(block) % 8, 0u);
    // An empty range could not overlap anything, so the zero-sized block is tested as one byte to
    // keep the check meaningful.
    EXPECT_FALSE(platform.Smram().Overlaps(block, size == 0 ? 1 : size));
    blocks.push_back(block);
  }
  EXPECT_EQ(platform.BootPoolLiveCount(), blocks.size());

  void* smramBlock = nullptr;
  ASSERT_EQ(PlatformAllocatePool(16, &smramBlock), EFI_SUCCESS);
  int onStack = 0;
  EXPECT_EQ(bs().FreePool(smramBlock), EFI_INVALID_PARAMETER) << "SMRAM pool is not boot pool";
  EXPECT_EQ(bs().FreePool(&onStack), EFI_INVALID_PARAMETER);
  // Block 2 has 24 bytes, so 8 bytes in is still inside it and still aligned to 8. The refusal
  // must therefore come from the address not being a block's start.
  EXPECT_EQ(bs().FreePool(static_cast<std::uint8_t*>(blocks[2]) + 8), EFI_INVALID_PARAMETER)
      << "inside a block, not its start";
  EXPECT_EQ(bs().FreePool(nullptr), EFI_INVALID_PARAMETER);
  void* refused = nullptr;
  // EfiMaxMemoryType marks the end of the enumeration, while EfiPersistentMemory is a real type
  // that the pool refuses too.
  EXPECT_EQ(bs().AllocatePool(EfiMaxMemoryType, 8, &refused), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs().AllocatePool(EfiPersistentMemory, 8, &refused), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs().AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // Four refused frees and three refused allocations leave the five blocks counted as before.
  EXPECT_EQ(platform.BootPoolLiveCount(), blocks.size());

  for (void* block : blocks) EXPECT_EQ(bs().FreePool(block), EFI_SUCCESS);
  EXPECT_EQ(platform.BootPoolLiveCount(), 0u);
  // PoolFrees counts successful frees only: it is 5 although FreePool was called nine times.
  EXPECT_EQ(platform.BootMemory().Counters().PoolFrees, blocks.size());

  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(bs().AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &pages), EFI_SUCCESS);
  EXPECT_EQ(pages % EFI_PAGE_SIZE, 0u);
  EXPECT_FALSE(platform.Smram().Overlaps(static_cast<UINTN>(pages), 3 * EFI_PAGE_SIZE));
  EFI_PHYSICAL_ADDRESS fixed = pages;
  // The page asked for is the first of the three already in use, so a fixed-address request cannot
  // have it.
  EXPECT_EQ(bs().AllocatePages(AllocateAddress, EfiBootServicesData, 1, &fixed), EFI_NOT_FOUND);
  // Freeing two of the three pages is refused and the range stays whole, which is why the later
  // call with the full count of 3 succeeds.
  EXPECT_EQ(bs().FreePages(pages, 2), EFI_NOT_FOUND) << "only whole ranges are freed";
  // An address one byte past a page boundary is a bad argument, not a range that could not be
  // found.
  EXPECT_EQ(bs().FreePages(pages + 1, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs().FreePages(pages, 3), EFI_SUCCESS);
  EXPECT_EQ(platform.BootMemory().LivePageRangeCount(), 0u);
}

}  // namespace
