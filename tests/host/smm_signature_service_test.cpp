// The signature service in the SMM protocol database: installed by a booted
// machine unless left out, and installable after the driver has started, when
// it reaches the notifications registered for it.
#include <gtest/gtest.h>

#include "host/boot/booted_machine.h"
#include "host/smm/smm_platform.h"
#include "platform/signature_service.h"

namespace {

int gNotified = 0;
VOID* gNotifiedInterface = nullptr;

EFI_STATUS EFIAPI RecordArrival(const EFI_GUID*, VOID* interface, EFI_HANDLE) {
  ++gNotified;
  gNotifiedInterface = interface;
  return EFI_SUCCESS;
}

SignatureServiceProtocol* Located(host::SmmPlatform& platform) {
  VOID* found = nullptr;
  EFI_SMM_SYSTEM_TABLE2& smst = platform.Smst();
  if (EFI_ERROR(smst.SmmLocateProtocol(const_cast<EFI_GUID*>(&SignatureServiceProtocolGuid),
                                       nullptr, &found))) {
    return nullptr;
  }
  return static_cast<SignatureServiceProtocol*>(found);
}

TEST(SmmSignatureService, ABootedMachineHasItUnlessLeftOut) {
  host::NorFlash flash(2 * 0x40000);
  {
    host::BootedMachine machine(flash);
    ASSERT_EQ(machine.Boot(), EFI_SUCCESS);
    EXPECT_EQ(Located(machine.Platform()), machine.Platform().SignatureService().Protocol());
  }
  host::BootedMachine machine(flash, {.InstallSignatureService = false});
  ASSERT_EQ(machine.Boot(), EFI_SUCCESS);
  EXPECT_EQ(Located(machine.Platform()), nullptr);
}

TEST(SmmSignatureService, ArrivesLaterThroughTheProtocolNotification) {
  gNotified = 0;
  host::SmmPlatform platform;
  ASSERT_EQ(Located(platform), nullptr);
  VOID* registration = nullptr;
  ASSERT_EQ(platform.Smst().SmmRegisterProtocolNotify(&SignatureServiceProtocolGuid,
                                                      &RecordArrival, &registration),
            EFI_SUCCESS);

  platform.InstallSignatureService();
  EXPECT_TRUE(platform.SignatureServiceInstalled());
  EXPECT_EQ(gNotified, 1);
  EXPECT_EQ(gNotifiedInterface, platform.SignatureService().Protocol());
  EXPECT_EQ(Located(platform), platform.SignatureService().Protocol());

  // Once per platform, as one module installs it once.
  platform.InstallSignatureService();
  EXPECT_EQ(gNotified, 1);
  EXPECT_EQ(platform.Protocols().HandlesWith(SignatureServiceProtocolGuid).size(), 1u);
}

}  // namespace
