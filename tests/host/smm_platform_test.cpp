// Binding and unbinding of the driver's platform state by host::SmmPlatform.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/smm/firmware_tables.h"
#include "host/smm/smm_platform.h"
#include "platform/emulated/port_bus_hook.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"
#include "platform/port_io.h"
#include "store/driver_flags.h"

namespace {

// These tests follow host::SmmPlatform through its lifetime: construction binds the driver's
// globals to the platform's tables and port bus, and destruction clears them again. This helper
// reports true only when all of those pointers are null. The globals exist once per process, so a
// second platform is refused while one is alive, and platforms built one after another must not
// pass state on.
bool PlatformUnbound() {
  return gPlatform.SystemTable == nullptr && gPlatform.BootServices == nullptr &&
         gPlatform.RuntimeServices == nullptr && gPlatform.Smst == nullptr &&
         gPlatform.StatusCode == nullptr && gEmulatedPortBus.Context == nullptr &&
         gEmulatedPortBus.Read == nullptr && gEmulatedPortBus.Write == nullptr;
}

TEST(SmmPlatform, BindsTheDriverToItsTables) {
  host::SmmPlatform platform;
  // The pointers in gPlatform are dereferenced further down, so the test stops here if the
  // platform did not become the active one.
  ASSERT_EQ(host::SmmPlatform::Active(), &platform);
  EXPECT_EQ(gPlatform.Smst, &platform.Smst());
  EXPECT_EQ(gPlatform.SystemTable, &platform.SystemTable());
  EXPECT_EQ(gPlatform.BootServices, &platform.BootServices());
  EXPECT_EQ(gPlatform.RuntimeServices, &platform.RuntimeServices());
  EXPECT_EQ(gPlatform.StatusCode, platform.StatusCodes().Protocol());
  EXPECT_EQ(gEmulatedPortBus.Context, &platform.Ports());

  EXPECT_EQ(gPlatform.Smst->Hdr.Signature, host::SMM_SMST_SIGNATURE);
  EXPECT_EQ(gPlatform.SystemTable->Hdr.Signature, host::EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(gPlatform.BootServices->Hdr.Signature, host::EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(gPlatform.RuntimeServices->Hdr.Signature, host::EFI_RUNTIME_SERVICES_SIGNATURE);
  // The header size covers the whole table and not just the header structure.
  EXPECT_EQ(gPlatform.Smst->Hdr.HeaderSize, sizeof(EFI_SMM_SYSTEM_TABLE2));
  // A driver can reach the services directly or through the system table, and both paths must lead
  // to the same tables.
  EXPECT_EQ(gPlatform.SystemTable->BootServices, gPlatform.BootServices);
  EXPECT_EQ(gPlatform.SystemTable->RuntimeServices, gPlatform.RuntimeServices);
  // The variable slots are the non-SMM driver's, not bound by the platform itself.
  EXPECT_EQ(gPlatform.RuntimeServices->GetVariable, nullptr);
  EXPECT_EQ(gPlatform.RuntimeServices->SetVariable, nullptr);
}

TEST(SmmPlatform, DestroyingItUnbindsAndTheDriverSeesNoPlatform) {
  { host::SmmPlatform platform; }
  EXPECT_EQ(host::SmmPlatform::Active(), nullptr);
  EXPECT_TRUE(PlatformUnbound());
  void* buffer = nullptr;
  // Without a platform the calls fail with a status and do not follow null tables. The page
  // allocator reports EFI_OUT_OF_RESOURCES where the other three report EFI_NOT_READY.
  EXPECT_EQ(PlatformAllocatePool(8, &buffer), EFI_NOT_READY);
  EXPECT_EQ(PlatformAllocatePages(8, &buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(PlatformLocateProtocol(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID, &buffer), EFI_NOT_READY);
  EXPECT_EQ(PlatformConvertPointer(&buffer), EFI_NOT_READY);
  // With no bus bound a port read gives all ones, as a real port does when no device answers.
  EXPECT_EQ(IoRead8(0x71), 0xFF);
}

TEST(SmmPlatform, ASecondPlatformIsRefusedWhileOneIsAlive) {
  host::SmmPlatform first;
  // The constructor throws, so the second object never exists and its destructor does not run. The
  // bindings of the first must therefore be untouched.
  EXPECT_THROW(host::SmmPlatform second, std::logic_error);
  EXPECT_EQ(host::SmmPlatform::Active(), &first);
  EXPECT_EQ(gPlatform.Smst, &first.Smst());
  void* buffer = nullptr;
  ASSERT_EQ(PlatformAllocatePool(8, &buffer), EFI_SUCCESS);
  // An allocation that lands in the first platform's SMRAM shows that the services still work,
  // beyond the pointers being equal.
  EXPECT_TRUE(first.Smram().Contains(buffer, 8));
}

TEST(SmmPlatform, MachinesBootedOneAfterAnotherShareNothing) {
  {
    host::SmmPlatform first;
    void* leaked = nullptr;
    // The block is deliberately never freed, so a count of 0 on the next platform shows that its
    // SMRAM is its own.
    ASSERT_EQ(PlatformAllocatePool(64, &leaked), EFI_SUCCESS);
    first.Protocols().InstallFromPlatform(MakeGuid("12345678-1234-1234-1234-123456789ABC"), nullptr);
    // The flags are a global that outlives the platform, so the next constructor has to reset
    // them. If it did not, the second boot would start with AtRuntime still at 1.
    gDriverFlags.AtRuntime = 1;
  }
  host::SmmPlatform second;
  EXPECT_EQ(second.Smram().LiveAllocationCount(), 0u);
  // The protocol installed on the first platform would make this 2 if the database were shared.
  EXPECT_EQ(second.Protocols().HandleCount(), 1u) << "only the status code protocol";
  EXPECT_EQ(gDriverFlags.AtRuntime, 0) << "a new platform boots the driver afresh";
  EXPECT_EQ(gPlatform.Smst, &second.Smst());
}

}  // namespace
