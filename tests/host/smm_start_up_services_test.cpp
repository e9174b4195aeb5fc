// The platform services an SMM driver's start-up meets: EFI_SMM_BASE2_PROTOCOL,
// the SMM runtime-services table, the DXE services' memory-space descriptors and
// the ready-to-lock event.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/smm/firmware_tables.h"
#include "host/smm/smm_platform.h"
#include "platform/platform_state.h"
#include "tests/host/configuration_search.h"
#include "uefi/dxe_services.h"
#include "uefi/smm_base2.h"

namespace {

// Constructs a host::SmmPlatform per test, then looks for start-up services as a driver would:
// through boot services, the SMST or the system table's configuration tables. What is found
// through gPlatform is compared with the platform object's own accessors, so the platform must
// exist before gPlatform is read. Options passed to the constructor switch single services off to
// check their absence. Memory ranges and the ready-to-lock signal are driven from the platform
// side, and their effects are observed through the firmware interfaces.
EFI_SMM_BASE2_PROTOCOL* LocateSmmBase() {
  void* interface = nullptr;
  EFI_STATUS status = gPlatform.BootServices->LocateProtocol(
      const_cast<EFI_GUID*>(&EFI_SMM_BASE2_PROTOCOL_GUID), nullptr, &interface);
  return status == EFI_SUCCESS ? static_cast<EFI_SMM_BASE2_PROTOCOL*>(interface) : nullptr;
}

TEST(SmmBase2, TellsTheDriverItRunsInSmmAndWhereTheSmstIs) {
  host::SmmPlatform platform;
  EFI_SMM_BASE2_PROTOCOL* base = LocateSmmBase();
  ASSERT_NE(base, nullptr);

  // 0x55 is neither 0 nor 1, so the check below proves that InSmm wrote the output.
  BOOLEAN inSmram = 0x55;
  ASSERT_EQ(base->InSmm(base, &inSmram), EFI_SUCCESS);
  EXPECT_EQ(inSmram, 1);
  EFI_SMM_SYSTEM_TABLE2* smst = nullptr;
  ASSERT_EQ(base->GetSmstLocation(base, &smst), EFI_SUCCESS);
  EXPECT_EQ(smst, &platform.Smst());
  EXPECT_EQ(base->InSmm(base, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(base->GetSmstLocation(base, nullptr), EFI_INVALID_PARAMETER);

  // Outside SMM the two calls part ways: InSmm still succeeds and answers 0, while GetSmstLocation
  // fails.
  platform.SetInSmm(false);
  ASSERT_EQ(base->InSmm(base, &inSmram), EFI_SUCCESS);
  EXPECT_EQ(inSmram, 0);
  // Without this reset the pointer from the successful call would remain and hide whether the
  // failing call wrote anything.
  smst = nullptr;
  EXPECT_EQ(base->GetSmstLocation(base, &smst), EFI_UNSUPPORTED) << "no SMST outside SMM";
  EXPECT_EQ(smst, nullptr);
  // Calls refused for a null output count too: one inside SMM, one with null and one outside SMM
  // make three for each function.
  EXPECT_EQ(platform.SmmBase().InSmmCalls(), 3u);
  EXPECT_EQ(platform.SmmBase().GetSmstLocationCalls(), 3u);
  EXPECT_FALSE(platform.Smram().Overlaps(base, sizeof(*base)));
}

TEST(SmmBase2, AbsentWhenThePlatformInstallsNone) {
  host::SmmPlatform platform({.InstallSmmBase2 = false});
  EXPECT_EQ(LocateSmmBase(), nullptr);
  // With the protocol switched off, no empty handle is left behind in the boot database either.
  EXPECT_EQ(platform.BootProtocols().HandleCount(), 0u);
}

TEST(SmmRuntimeServices, PublishedInTheSmmConfigurationTableApartFromTheSystemTables) {
  host::SmmPlatform platform;
  const EFI_SMM_SYSTEM_TABLE2& smst = *gPlatform.Smst;
  // The optional separates a missing entry from an entry whose table pointer is null.
  const std::optional<void*> found = host_test::FindTable(
      smst.NumberOfTableEntries, smst.SmmConfigurationTable, SmmRuntimeServicesTableGuid);
  ASSERT_TRUE(found.has_value());
  auto* smmRuntime = static_cast<EFI_RUNTIME_SERVICES*>(*found);
  EXPECT_EQ(smmRuntime, &platform.SmmRuntimeServices());
  EXPECT_NE(smmRuntime, gPlatform.SystemTable->RuntimeServices);
  EXPECT_EQ(smmRuntime->Hdr.Signature, host::EFI_RUNTIME_SERVICES_SIGNATURE);
  // The variable services start as null slots, which a driver can fill in.
  EXPECT_EQ(smmRuntime->GetVariable, nullptr);
  EXPECT_EQ(smmRuntime->GetNextVariableName, nullptr);
  EXPECT_EQ(smmRuntime->SetVariable, nullptr);
  EXPECT_EQ(smmRuntime->QueryVariableInfo, nullptr);
  // The two tables are separate objects, yet this slot holds the same function in both.
  EXPECT_EQ(smmRuntime->ConvertPointer, gPlatform.SystemTable->RuntimeServices->ConvertPointer);
  EXPECT_FALSE(host_test::FindSystemTable(*gPlatform.SystemTable, SmmRuntimeServicesTableGuid))
      << "an SMM table only";

  // A driver patching the SMM table leaves the system table's slots alone.
  smmRuntime->SetVariable = reinterpret_cast<EFI_SET_VARIABLE>(0x1234);
  EXPECT_EQ(gPlatform.SystemTable->RuntimeServices->SetVariable, nullptr);
}

TEST(SmmRuntimeServices, AbsentWhenThePlatformPublishesNone) {
  host::SmmPlatform platform({.PublishSmmRuntimeServices = false});
  EXPECT_FALSE(platform.SmmConfiguration().Find(SmmRuntimeServicesTableGuid).has_value());
}

class MemorySpaceDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<void*> table =
        host_test::FindSystemTable(*gPlatform.SystemTable, DXE_SERVICES_TABLE_GUID);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use dxe without
    // a null check.
    ASSERT_TRUE(table.has_value());
    dxe = static_cast<DXE_SERVICES*>(*table);
  }

  // A new fixture is built for each test, so ranges and the lookup count start from nothing.
  host::SmmPlatform platform;
  DXE_SERVICES* dxe = nullptr;
};

TEST_F(MemorySpaceDescriptors, TheRangeHoldingAnAddressIsDescribedAndGapsAreNotFound) {
  EXPECT_EQ(dxe->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor{};
  EXPECT_EQ(dxe->GetMemorySpaceDescriptor(0xFF800000, &descriptor), EFI_NOT_FOUND)
      << "no ranges at first";

  platform.AddMemorySpace(0x00100000, 0x7FF00000, EfiGcdMemoryTypeSystemMemory);
  platform.AddMemorySpace(0xFF000000, 0x01000000, EfiGcdMemoryTypeMemoryMappedIo);
  // Base plus length wraps to 0 here, so a lookup that compares against an exclusive end would
  // miss this range.
  platform.AddMemorySpace(0xFFFFFFFFFFFFF000, 0x1000, EfiGcdMemoryTypeReserved);  // to the top
  struct Case {
    EFI_PHYSICAL_ADDRESS address;
    EFI_STATUS status;
    EFI_PHYSICAL_ADDRESS base;
    EFI_GCD_MEMORY_TYPE type;
  };
  const Case cases[] = {
      {0xFF000000, EFI_SUCCESS, 0xFF000000, EfiGcdMemoryTypeMemoryMappedIo},  // first byte
      {0xFFFFFFFF, EFI_SUCCESS, 0xFF000000, EfiGcdMemoryTypeMemoryMappedIo},  // last byte
      {0xFFE40000, EFI_SUCCESS, 0xFF000000, EfiGcdMemoryTypeMemoryMappedIo},
      {0x7FFFFFFF, EFI_SUCCESS, 0x00100000, EfiGcdMemoryTypeSystemMemory},
      {0xFFFFFFFFFFFFFFFF, EFI_SUCCESS, 0xFFFFFFFFFFFFF000, EfiGcdMemoryTypeReserved},
      {0x80000000, EFI_NOT_FOUND, 0, {}},  // one past the system memory
      {0xFEFFFFFF, EFI_NOT_FOUND, 0, {}},  // one before the flash window
      {0x000FFFFF, EFI_NOT_FOUND, 0, {}},
      {0x100000000, EFI_NOT_FOUND, 0, {}},  // one past the flash window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    // Clearing the descriptor stops a result left by the previous case from satisfying this one.
    descriptor = {};
    ASSERT_EQ(dxe->GetMemorySpaceDescriptor(c.address, &descriptor), c.status);
    if (c.status != EFI_SUCCESS) continue;
    EXPECT_EQ(descriptor.BaseAddress, c.base);
    EXPECT_EQ(descriptor.GcdMemoryType, c.type);
    // Written as an offset to avoid overflow: for the top range 0xFFF <= 0xFFF holds, whereas base
    // plus length would be 0.
    EXPECT_LE(c.address - descriptor.BaseAddress, descriptor.Length - 1);
  }
  ASSERT_EQ(dxe->GetMemorySpaceDescriptor(0xFF800000, &descriptor), EFI_SUCCESS);
  EXPECT_EQ(descriptor.Length, 0x01000000u);
  EXPECT_EQ(dxe->GetMemorySpaceDescriptor(0xFF800000, nullptr), EFI_INVALID_PARAMETER);
  // Failed and refused lookups count as well: nine cases, the one before any range existed, and
  // the two just above make 12.
  EXPECT_EQ(platform.MemorySpaces().Lookups(), std::size(cases) + 3);
}

TEST_F(MemorySpaceDescriptors, RangesThatCannotExistAreRefused) {
  platform.AddMemorySpace(0xFF000000, 0x01000000, EfiGcdMemoryTypeMemoryMappedIo);
  // The last byte would be 0xFE000000 + 0x01000001 - 1 = 0xFF000000, the first byte of the
  // existing range.
  EXPECT_THROW(platform.AddMemorySpace(0xFE000000, 0x01000001, EfiGcdMemoryTypeReserved),
               std::invalid_argument)
      << "overlaps the first byte";
  // Both ends lie outside the existing range, so testing only whether an end falls inside it would
  // not catch this.
  EXPECT_THROW(platform.AddMemorySpace(0xFE000000, 0x04000000, EfiGcdMemoryTypeReserved),
               std::invalid_argument)
      << "encloses it";
  EXPECT_THROW(platform.AddMemorySpace(0x1000, 0, EfiGcdMemoryTypeReserved), std::invalid_argument);
  // From this base 0x1000 bytes reach the last address; one more wraps past it.
  EXPECT_THROW(platform.AddMemorySpace(0xFFFFFFFFFFFFF000, 0x1001, EfiGcdMemoryTypeReserved),
               std::invalid_argument)
      << "past the top of the address space";
  // This range ends at 0xFDFFFFFF, directly below the existing one.
  platform.AddMemorySpace(0xFE000000, 0x01000000, EfiGcdMemoryTypeReserved);  // touching is fine
  // Only the first and last ranges are present, so the refused ones left nothing behind.
  EXPECT_EQ(platform.MemorySpaces().Count(), 2u);
}

TEST(DxeServices, AbsentWhenThePlatformPublishesNone) {
  host::SmmPlatform platform({.PublishDxeServices = false});
  EXPECT_FALSE(host_test::FindSystemTable(*gPlatform.SystemTable, DXE_SERVICES_TABLE_GUID));
}

// The notification receives no context argument, so it records into a global that the test can
// read.
std::vector<void*> gReadyToLockInterfaces;

// Registers `notify` for `protocol` with the SMM system table, as a driver does.
EFI_STATUS Watch(const EFI_GUID& protocol, EFI_SMM_NOTIFY_FN notify) {
  void* registration = nullptr;
  return gPlatform.Smst->SmmRegisterProtocolNotify(&protocol, notify, &registration);
}

EFI_STATUS EFIAPI RecordReadyToLock(const EFI_GUID*, VOID* interface, EFI_HANDLE) {
  gReadyToLockInterfaces.push_back(interface);
  return EFI_SUCCESS;
}

TEST(SmmReadyToLock, TheSignalRunsTheNotificationOnce) {
  gReadyToLockInterfaces.clear();
  host::SmmPlatform platform;
  ASSERT_EQ(Watch(EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, &RecordReadyToLock), EFI_SUCCESS);
  EXPECT_TRUE(gReadyToLockInterfaces.empty());

  platform.SignalSmmReadyToLock();
  ASSERT_EQ(gReadyToLockInterfaces.size(), 1u);
  EXPECT_EQ(gReadyToLockInterfaces[0], nullptr) << "the protocol carries no interface";
  EXPECT_TRUE(platform.SmmReadyToLockSignalled());
  EXPECT_TRUE(platform.Protocols().IsInstalled(EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID));
  EXPECT_FALSE(platform.BootProtocols().IsInstalled(EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID));

  platform.SignalSmmReadyToLock();
  EXPECT_EQ(gReadyToLockInterfaces.size(), 1u) << "SMM is locked once per boot";
}

// The events of the boot in the order they reached SMM notifications.
std::vector<std::string> gBootEvents;

EFI_STATUS EFIAPI RecordEndOfDxe(const EFI_GUID*, VOID*, EFI_HANDLE) {
  gBootEvents.push_back("end of DXE");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecordReadyToLockEvent(const EFI_GUID*, VOID*, EFI_HANDLE) {
  gBootEvents.push_back("ready-to-lock");
  return EFI_SUCCESS;
}

TEST(SmmReadyToLock, EndOfDxeComesFirstAndOnce) {
  struct Case {
    const char* What;
    bool EndOfDxeBefore;  // signalled on its own before ready-to-lock
  };
  for (const Case c : {Case{"ready-to-lock alone", false}, Case{"end of DXE first", true}}) {
    SCOPED_TRACE(c.What);
    gBootEvents.clear();
    host::SmmPlatform platform;
    ASSERT_EQ(Watch(EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, &RecordReadyToLockEvent), EFI_SUCCESS);
    ASSERT_EQ(Watch(EFI_SMM_END_OF_DXE_PROTOCOL_GUID, &RecordEndOfDxe), EFI_SUCCESS);
    if (c.EndOfDxeBefore) {
      platform.SignalEndOfDxe();
      EXPECT_TRUE(platform.EndOfDxeSignalled());
      EXPECT_FALSE(platform.SmmReadyToLockSignalled());
    }
    platform.SignalSmmReadyToLock();
    platform.SignalEndOfDxe();
    EXPECT_EQ(gBootEvents, (std::vector<std::string>{"end of DXE", "ready-to-lock"}));
  }
}

}  // namespace
