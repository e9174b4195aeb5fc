// setup_layout_smm's start-up on the emulated platform: it installs its
// protocol in the SMM protocol database and nowhere else, publishes nothing
// outside SMM, and reports the errors of its way into SMM.
#include <gtest/gtest.h>

#include "host/smm/smm_platform.h"
#include "setup_layout/setup_layout_entry.h"
#include "setup_layout/setup_layout_protocol.h"

namespace {

// Runs SetupLayoutSmmEntryPoint on a fresh emulated platform in each test and looks at what it
// leaves in the SMM and boot protocol databases. On its way the driver finds the SMM base
// protocol, asks whether it is in SMM and fetches the SMST before it installs its interface. The
// tests after the first interrupt that path at one step each, so they change the platform before
// they call Start.
EFI_HANDLE const kImageHandle = reinterpret_cast<EFI_HANDLE>(0x5E7A0000);

EFI_STATUS Start(host::SmmPlatform& platform) {
  return SetupLayoutSmmEntryPoint(kImageHandle, &platform.SystemTable());
}

TEST(SetupLayoutStartUp, InstallsTheProtocolInSmmOnly) {
  host::SmmPlatform platform;
  // The platform may hold handles of its own, so the test compares with the counts taken before
  // the start and not with zero.
  const std::size_t bootHandles = platform.BootProtocols().HandleCount();
  const std::size_t smmHandles = platform.Protocols().HandleCount();

  ASSERT_EQ(Start(platform), EFI_SUCCESS);

  EXPECT_EQ(platform.Protocols().HandleCount(), smmHandles + 1) << "one new handle";
  ASSERT_EQ(platform.Protocols().HandlesWith(kSetupLayoutProtocolGuid).size(), 1u);
  EXPECT_EQ(platform.BootProtocols().HandleCount(), bootHandles);
  EXPECT_FALSE(platform.BootProtocols().IsInstalled(kSetupLayoutProtocolGuid));

  // An SMM caller finds the interface and reaches the tables through it.
  EFI_GUID guid = kSetupLayoutProtocolGuid;
  void* interface = nullptr;
  ASSERT_EQ(platform.Smst().SmmLocateProtocol(&guid, nullptr, &interface), EFI_SUCCESS);
  auto* protocol = static_cast<SetupLayoutProtocol*>(interface);
  UINT16 rows = 0;
  const SetupLayoutRow* table = nullptr;
  // Calling through the located pointer shows that the installed interface carries a working
  // function.
  ASSERT_EQ(protocol->GetSetupLayout(3, &rows, &table), EFI_SUCCESS);
  EXPECT_EQ(rows, 1018);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table[0].Name, "SaSetupRevision");
}

TEST(SetupLayoutStartUp, OutsideSmmSucceedsAndInstallsNothing) {
  host::SmmPlatform platform;
  platform.SetInSmm(false);
  const std::size_t bootHandles = platform.BootProtocols().HandleCount();
  const std::size_t smmHandles = platform.Protocols().HandleCount();

  EXPECT_EQ(Start(platform), EFI_SUCCESS);

  // One InSmm call and no request for the SMST show that the driver stops once it learns it is
  // outside SMM.
  EXPECT_EQ(platform.SmmBase().InSmmCalls(), 1u);
  EXPECT_EQ(platform.SmmBase().GetSmstLocationCalls(), 0u);
  EXPECT_EQ(platform.Protocols().HandleCount(), smmHandles);
  EXPECT_EQ(platform.BootProtocols().HandleCount(), bootHandles);
  EXPECT_FALSE(platform.Protocols().IsInstalled(kSetupLayoutProtocolGuid));
  EXPECT_FALSE(platform.BootProtocols().IsInstalled(kSetupLayoutProtocolGuid));
}

TEST(SetupLayoutStartUp, WithoutSmmBaseProtocolReturnsTheLocateError) {
  host::SmmPlatformOptions options;
  options.InstallSmmBase2 = false;
  host::SmmPlatform platform(options);

  EFI_GUID smmBase = EFI_SMM_BASE2_PROTOCOL_GUID;
  void* none = nullptr;
  // The expected status comes from the platform's own failing lookup, so the test holds for
  // whatever error LocateProtocol gives.
  const EFI_STATUS locateError = platform.BootServices().LocateProtocol(&smmBase, nullptr, &none);
  ASSERT_TRUE(EFI_ERROR(locateError));

  EXPECT_EQ(Start(platform), locateError);
  EXPECT_FALSE(platform.Protocols().IsInstalled(kSetupLayoutProtocolGuid));
}

// An SMM base protocol that says "in SMM" but cannot hand out the SMST.
struct BrokenSmmBase {
  // Answering yes is what takes the driver on to GetSmstLocation, the step that has to fail.
  static EFI_STATUS EFIAPI InSmm(EFI_SMM_BASE2_PROTOCOL*, BOOLEAN* inSmram) {
    *inSmram = 1;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetSmstLocation(EFI_SMM_BASE2_PROTOCOL*, EFI_SMM_SYSTEM_TABLE2** smst) {
    *smst = nullptr;
    return EFI_ACCESS_DENIED;
  }
};

TEST(SetupLayoutStartUp, GetSmstLocationFailureIsReturned) {
  host::SmmPlatformOptions options;
  // The platform's own SMM base protocol is left out so that the driver's lookup finds the broken
  // one installed below.
  options.InstallSmmBase2 = false;
  host::SmmPlatform platform(options);
  EFI_SMM_BASE2_PROTOCOL broken{BrokenSmmBase::InSmm, BrokenSmmBase::GetSmstLocation};
  platform.BootProtocols().InstallFromPlatform(EFI_SMM_BASE2_PROTOCOL_GUID, &broken);

  EXPECT_EQ(Start(platform), EFI_ACCESS_DENIED);
  EXPECT_FALSE(platform.Protocols().IsInstalled(kSetupLayoutProtocolGuid));
}

// A failed installation goes unnoticed: the driver still reports success.
EFI_STATUS EFIAPI RefuseInstallation(EFI_HANDLE*, EFI_GUID*, EFI_INTERFACE_TYPE, VOID*) {
  return EFI_OUT_OF_RESOURCES;
}

TEST(SetupLayoutStartUp, InstallationFailureStillReportsSuccess) {
  host::SmmPlatform platform;
  // Only the installation service is replaced, so the steps before it run as usual and the failure
  // comes from the last one.
  platform.Smst().SmmInstallProtocolInterface = RefuseInstallation;

  EXPECT_EQ(Start(platform), EFI_SUCCESS);
  EXPECT_FALSE(platform.Protocols().IsInstalled(kSetupLayoutProtocolGuid));
}

}  // namespace
