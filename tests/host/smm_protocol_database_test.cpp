// The protocol services of the SMST: install, locate, handle, notify.
#include <gtest/gtest.h>

#include <vector>

#include "host/smm/smm_platform.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"

namespace {

using host::SmmPlatform;

constexpr EFI_GUID kAlpha = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr EFI_GUID kBeta = MakeGuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
// Stands for the ready-to-lock protocol: installed by the platform, no interface.
constexpr EFI_GUID kLockEvent = MakeGuid("0F0E0D0C-0B0A-0908-0706-050403020100");

// The tests compare the addresses of these objects and do not read their values; three distinct
// objects are enough to tell which interface came back.
int gAlphaInterface = 1;
int gAlphaInterface2 = 2;
int gBetaInterface = 3;

// One callback run as RecordNotification saw it. The GUID is copied, so the record does not depend
// on the caller's pointer staying valid.
struct Notification {
  int callback;
  EFI_GUID protocol;
  void* interface;
  EFI_HANDLE handle;
  EFI_STATUS locateInside;  // LocateProtocol of the same GUID from inside the callback
};
// Global because a notify function gets no context argument through which it could reach the test.
// It outlives each fixture, so SetUp has to empty it.
std::vector<Notification> gNotifications;

// Each Id instantiates a separate function with its own address, so one test can register several
// callbacks and read from the records which ran and in what order.
template <int Id>
EFI_STATUS EFIAPI RecordNotification(const EFI_GUID* protocol, VOID* interface, EFI_HANDLE handle) {
  void* found = nullptr;
  // Locating from inside the callback shows whether the interface is already in the database when
  // notifications go out.
  EFI_STATUS status = PlatformLocateProtocol(protocol, &found);
  gNotifications.push_back({Id, *protocol, interface, handle, status});
  return EFI_SUCCESS;
}

// A callback that installs a protocol of its own, as a driver's ready-to-lock
// handler may.
EFI_STATUS EFIAPI InstallBetaWhenNotified(const EFI_GUID*, VOID*, EFI_HANDLE) {
  // A null handle asks for a new one, so the second protocol does not join the handle that
  // triggered the callback.
  EFI_HANDLE handle = nullptr;
  return gPlatform.Smst->SmmInstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kBeta),
                                                     EFI_NATIVE_INTERFACE, &gBetaInterface);
}

// Each test gets a newly built platform and therefore an empty set of its own installs and
// registrations. The PlatformLocateProtocol calls in the tests reach that same platform, so an
// interface installed through smst() can be looked up through the driver's own helper.
class SmmProtocols : public ::testing::Test {
 protected:
  void SetUp() override { gNotifications.clear(); }

  // The service takes a non-const GUID pointer, hence the cast. A null *handle creates a handle
  // and stores it there; a non-null one gets the protocol added to it.
  EFI_STATUS Install(EFI_HANDLE* handle, const EFI_GUID& guid, void* interface) {
    return smst().SmmInstallProtocolInterface(handle, const_cast<EFI_GUID*>(&guid),
                                              EFI_NATIVE_INTERFACE, interface);
  }
  // A null function removes the registration that *registration names, so the last argument is an
  // output when registering and an input when removing.
  EFI_STATUS Register(const EFI_GUID& guid, EFI_SMM_NOTIFY_FN function, void** registration) {
    return smst().SmmRegisterProtocolNotify(&guid, function, registration);
  }
  EFI_SMM_SYSTEM_TABLE2& smst() { return platform.Smst(); }

  SmmPlatform platform;
};

TEST_F(SmmProtocols, InstalledInterfacesAreFoundByLocateAndByHandle) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Install(&handle, kAlpha, &gAlphaInterface), EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  // The second install works on a copy, so a service that replaced the handle would make the two
  // differ.
  EFI_HANDLE same = handle;
  ASSERT_EQ(Install(&same, kBeta, &gBetaInterface), EFI_SUCCESS);
  EXPECT_EQ(same, handle) << "a given handle is kept";

  void* found = nullptr;
  ASSERT_EQ(PlatformLocateProtocol(&kAlpha, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gAlphaInterface);
  // Asking the handle for kBeta shows that both protocols sit on it, although only the first
  // install created it.
  ASSERT_EQ(smst().SmmHandleProtocol(handle, const_cast<EFI_GUID*>(&kBeta), &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gBetaInterface);
  EXPECT_EQ(platform.Protocols().HandlesWith(kAlpha), std::vector<EFI_HANDLE>{handle});
}

TEST_F(SmmProtocols, LocateReturnsTheFirstInstalledInterface) {
  EFI_HANDLE older = nullptr;
  ASSERT_EQ(Install(&older, kBeta, &gBetaInterface), EFI_SUCCESS);
  EFI_HANDLE newer = nullptr;
  ASSERT_EQ(Install(&newer, kAlpha, &gAlphaInterface), EFI_SUCCESS);
  // The older handle gets the protocol second: the newer handle's stays first.
  ASSERT_EQ(Install(&older, kAlpha, &gAlphaInterface2), EFI_SUCCESS);
  void* found = nullptr;
  ASSERT_EQ(PlatformLocateProtocol(&kAlpha, &found), EFI_SUCCESS);
  // The order is that of the installs of this GUID, not of the handles. A search that walked
  // handles by age would return gAlphaInterface2 here.
  EXPECT_EQ(found, &gAlphaInterface);
}

TEST_F(SmmProtocols, DuplicateOnOneHandleIsRefusedAndKeepsTheFirst) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Install(&handle, kAlpha, &gAlphaInterface), EFI_SUCCESS);
  EFI_HANDLE same = handle;
  // The GUID alone makes it a duplicate: the interface pointer differs and the install is still
  // refused.
  EXPECT_EQ(Install(&same, kAlpha, &gAlphaInterface2), EFI_INVALID_PARAMETER);
  void* found = nullptr;
  ASSERT_EQ(PlatformLocateProtocol(&kAlpha, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gAlphaInterface);
  // On another handle the same GUID is fine.
  EFI_HANDLE other = nullptr;
  EXPECT_EQ(Install(&other, kAlpha, &gAlphaInterface2), EFI_SUCCESS);
  EXPECT_EQ(platform.Protocols().HandlesWith(kAlpha).size(), 2u);
}

TEST_F(SmmProtocols, RefusedCalls) {
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(Install(&handle, kAlpha, &gAlphaInterface), EFI_SUCCESS);
  // Taken after the one valid install, so any handle created by a refused call below shows up as a
  // difference.
  const std::size_t handles = platform.Protocols().HandleCount();
  int notAHandle = 0;
  // The address of a local variable, which the database never gave out as a handle.
  EFI_HANDLE bogus = &notAHandle;
  EFI_HANDLE fresh = nullptr;
  // Starts non-null on purpose; otherwise the final check that a failed locate clears the output
  // would pass without anything being written.
  void* found = &notAHandle;
  void* registration = nullptr;
  EFI_GUID alpha = kAlpha;
  EFI_GUID beta = kBeta;

  struct Case {
    const char* what;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // The service calls run while this array is initialised, in the order written, and only their
  // statuses are stored. The loop below merely compares, so the checks after it see the state left
  // by all the calls together. An unknown handle gives EFI_INVALID_PARAMETER, while a known handle
  // without the protocol gives EFI_UNSUPPORTED.
  const Case cases[] = {
      {"install without a handle pointer",
       smst().SmmInstallProtocolInterface(nullptr, &beta, EFI_NATIVE_INTERFACE, &gBetaInterface),
       EFI_INVALID_PARAMETER},
      {"install without a GUID",
       smst().SmmInstallProtocolInterface(&fresh, nullptr, EFI_NATIVE_INTERFACE, &gBetaInterface),
       EFI_INVALID_PARAMETER},
      {"install of a non-native interface",
       smst().SmmInstallProtocolInterface(&fresh, &beta, static_cast<EFI_INTERFACE_TYPE>(1),
                                          &gBetaInterface),
       EFI_INVALID_PARAMETER},
      {"install on an unknown handle",
       smst().SmmInstallProtocolInterface(&bogus, &beta, EFI_NATIVE_INTERFACE, &gBetaInterface),
       EFI_INVALID_PARAMETER},
      {"locate without an output", smst().SmmLocateProtocol(&alpha, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"locate without a GUID", smst().SmmLocateProtocol(nullptr, nullptr, &found),
       EFI_INVALID_PARAMETER},
      {"locate with an unknown registration", smst().SmmLocateProtocol(&alpha, &notAHandle, &found),
       EFI_INVALID_PARAMETER},
      {"locate of a protocol nobody installed", smst().SmmLocateProtocol(&beta, nullptr, &found),
       EFI_NOT_FOUND},
      {"handle protocol of an unknown handle", smst().SmmHandleProtocol(bogus, &alpha, &found),
       EFI_INVALID_PARAMETER},
      {"handle protocol of a null handle", smst().SmmHandleProtocol(nullptr, &alpha, &found),
       EFI_INVALID_PARAMETER},
      {"handle protocol the handle lacks", smst().SmmHandleProtocol(handle, &beta, &found),
       EFI_UNSUPPORTED},
      {"notify without a GUID",
       smst().SmmRegisterProtocolNotify(nullptr, &RecordNotification<1>, &registration),
       EFI_INVALID_PARAMETER},
      {"notify without a registration output",
       smst().SmmRegisterProtocolNotify(&alpha, &RecordNotification<1>, nullptr),
       EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(fresh, nullptr) << "a refused install makes no handle";
  EXPECT_EQ(platform.Protocols().HandleCount(), handles);
  EXPECT_FALSE(platform.Protocols().IsInstalled(kBeta));
  EXPECT_EQ(found, nullptr) << "a failed locate clears the output";
}

TEST_F(SmmProtocols, NotificationsRunForLaterInstallsInRegistrationOrder) {
  // Installed before any registration exists, to show that registering does not replay earlier
  // installs.
  EFI_HANDLE early = platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(Register(kAlpha, &RecordNotification<1>, &first), EFI_SUCCESS);
  ASSERT_EQ(Register(kAlpha, &RecordNotification<2>, &second), EFI_SUCCESS);
  // Each registration needs its own key, since the key is what later selects it for removal or for
  // a locate.
  EXPECT_NE(first, second);
  EXPECT_TRUE(gNotifications.empty()) << "an interface installed before registering is not reported";

  EFI_HANDLE later = platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface2);
  platform.Protocols().InstallFromPlatform(kBeta, &gBetaInterface);  // not watched
  ASSERT_EQ(gNotifications.size(), 2u);
  // Record 0 must come from callback 1 and record 1 from callback 2. Both must carry the later
  // install's interface and handle, not those of the early one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(gNotifications[i].callback, i + 1);
    EXPECT_TRUE(GuidEquals(gNotifications[i].protocol, kAlpha));
    EXPECT_EQ(gNotifications[i].interface, &gAlphaInterface2);
    EXPECT_EQ(gNotifications[i].handle, later);
    EXPECT_EQ(gNotifications[i].locateInside, EFI_SUCCESS) << "installed before the callback runs";
  }
  EXPECT_NE(later, early);
}

TEST_F(SmmProtocols, AProtocolWithoutInterfaceFromThePlatformReachesTheDriver) {
  void* registration = nullptr;
  ASSERT_EQ(Register(kLockEvent, &RecordNotification<7>, &registration), EFI_SUCCESS);
  // A null interface is a valid install: the protocol counts as installed and its arrival is still
  // announced, with null passed to the callback.
  EFI_HANDLE handle = platform.Protocols().InstallFromPlatform(kLockEvent, nullptr);
  ASSERT_EQ(gNotifications.size(), 1u);
  EXPECT_EQ(gNotifications[0].interface, nullptr);
  EXPECT_EQ(gNotifications[0].handle, handle);
  EXPECT_TRUE(platform.Protocols().IsInstalled(kLockEvent));
}

TEST_F(SmmProtocols, LocateWithARegistrationWalksTheInstallsSinceIt) {
  platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface);
  void* registration = nullptr;
  ASSERT_EQ(Register(kAlpha, &RecordNotification<1>, &registration), EFI_SUCCESS);
  void* found = nullptr;
  EFI_GUID alpha = kAlpha;
  // The interface installed before the registration does not count, so there is nothing to return
  // yet even though a plain locate would succeed.
  EXPECT_EQ(smst().SmmLocateProtocol(&alpha, registration, &found), EFI_NOT_FOUND);

  platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface2);
  // gBetaInterface serves only as a third distinct address here; it is installed under kAlpha.
  platform.Protocols().InstallFromPlatform(kAlpha, &gBetaInterface);
  // Each successful locate with the key moves that registration on by one install: first
  // gAlphaInterface2, then gBetaInterface, then EFI_NOT_FOUND.
  ASSERT_EQ(smst().SmmLocateProtocol(&alpha, registration, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gAlphaInterface2);
  ASSERT_EQ(smst().SmmLocateProtocol(&alpha, registration, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gBetaInterface);
  EXPECT_EQ(smst().SmmLocateProtocol(&alpha, registration, &found), EFI_NOT_FOUND);
  // Without the key the first installed one is still found.
  ASSERT_EQ(smst().SmmLocateProtocol(&alpha, nullptr, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &gAlphaInterface);
}

TEST_F(SmmProtocols, ANullFunctionRemovesARegistration) {
  void* kept = nullptr;
  void* removed = nullptr;
  ASSERT_EQ(Register(kAlpha, &RecordNotification<1>, &kept), EFI_SUCCESS);
  ASSERT_EQ(Register(kAlpha, &RecordNotification<2>, &removed), EFI_SUCCESS);
  // A valid key, but registered for kAlpha. Passing it with kBeta must fail and leave the
  // registration in place, which the notification from callback 1 at the end confirms.
  void* wrongGuid = kept;
  EXPECT_EQ(Register(kBeta, nullptr, &wrongGuid), EFI_NOT_FOUND);
  ASSERT_EQ(Register(kAlpha, nullptr, &removed), EFI_SUCCESS);
  EXPECT_EQ(Register(kAlpha, nullptr, &removed), EFI_NOT_FOUND) << "already removed";

  platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface);
  ASSERT_EQ(gNotifications.size(), 1u);
  EXPECT_EQ(gNotifications[0].callback, 1);
}

// The platform's install of kAlpha runs InstallBetaWhenNotified, whose own install of kBeta runs
// RecordNotification<5> before the outer install returns. The database must therefore accept an
// install while it is still delivering notifications.
TEST_F(SmmProtocols, ACallbackMayInstallAProtocolThatNotifiesInTurn) {
  void* onAlpha = nullptr;
  void* onBeta = nullptr;
  ASSERT_EQ(Register(kAlpha, &InstallBetaWhenNotified, &onAlpha), EFI_SUCCESS);
  ASSERT_EQ(Register(kBeta, &RecordNotification<5>, &onBeta), EFI_SUCCESS);
  platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface);
  ASSERT_EQ(gNotifications.size(), 1u);
  EXPECT_EQ(gNotifications[0].callback, 5);
  EXPECT_EQ(gNotifications[0].interface, &gBetaInterface);
  // Two deliveries but one record, because the kAlpha callback does not write to gNotifications.
  EXPECT_EQ(platform.Protocols().NotificationsDelivered(), 2u);
}

TEST_F(SmmProtocols, UninstallRemovesTheEntryAndAnEmptyHandle) {
  EFI_HANDLE handle = platform.Protocols().InstallFromPlatform(kAlpha, &gAlphaInterface);
  const std::size_t handles = platform.Protocols().HandleCount();
  // Handle and GUID match but the interface does not, so nothing is removed. The uninstall that
  // follows could not succeed otherwise.
  EXPECT_EQ(platform.Protocols().UninstallProtocolInterface(handle, &kAlpha, &gBetaInterface),
            EFI_NOT_FOUND)
      << "another interface";
  ASSERT_EQ(platform.Protocols().UninstallProtocolInterface(handle, &kAlpha, &gAlphaInterface),
            EFI_SUCCESS);
  // kAlpha was the only protocol on this handle, so the handle goes with it.
  EXPECT_EQ(platform.Protocols().HandleCount(), handles - 1);
  void* found = nullptr;
  EXPECT_EQ(PlatformLocateProtocol(&kAlpha, &found), EFI_NOT_FOUND);
  // The old handle value is now unknown, hence EFI_INVALID_PARAMETER rather than the
  // EFI_UNSUPPORTED that a live handle lacking the protocol gives.
  EXPECT_EQ(smst().SmmHandleProtocol(handle, const_cast<EFI_GUID*>(&kAlpha), &found),
            EFI_INVALID_PARAMETER);
}

}  // namespace
