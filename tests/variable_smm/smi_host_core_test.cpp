// The host's side of a communication: SmiHandlerRegister in the SMST, delivery
// by SmmPlatform::Communicate, and the answers of CommBufferCheckProtocol.
#include <gtest/gtest.h>

#include "host/smm/smm_platform.h"
#include "platform/comm_buffer_check.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"

namespace {

constexpr EFI_GUID kHandlerGuid = MakeGuid("0F7C0A1E-6B2D-4C3E-8F90-A1B2C3D4E5F6");

struct Seen {
  int Calls = 0;
  EFI_HANDLE DispatchHandle = nullptr;
  // Starts as a non-null value, so finding nullptr later proves that the handler was called and
  // received a null context.
  const VOID* Context = reinterpret_cast<const VOID*>(1);
  VOID* Buffer = nullptr;
  UINTN Size = 0;
};
// Global because a handler is a plain function pointer and cannot capture a test's locals. Tests
// that read it reset it first, or calls from an earlier test would count.
Seen gSeen;

// Returns a warning and a changed size, two results a delivery would not produce by itself, so the
// test can tell that Communicate hands both back.
EFI_STATUS EFIAPI RecordingHandler(EFI_HANDLE dispatchHandle, const VOID* context, VOID* buffer,
                                   UINTN* size) {
  ++gSeen.Calls;
  gSeen.DispatchHandle = dispatchHandle;
  gSeen.Context = context;
  gSeen.Buffer = buffer;
  // Has to be read before the size is overwritten, or the delivered 16 would be lost.
  gSeen.Size = *size;
  *size = 3;
  return EFI_WARN_BUFFER_TOO_SMALL;
}

TEST(SmiDelivery, TheSmstRegistersAndCommunicateDelivers) {
  host::SmmPlatform platform;
  gSeen = {};
  ASSERT_NE(platform.Smst().SmiHandlerRegister, nullptr);
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(PlatformRegisterSmiHandler(&RecordingHandler, &kHandlerGuid, &handle), EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform.SmiHandlerCount(kHandlerGuid), 1u);

  UINT8 buffer[16] = {};
  UINTN after = 0;
  EXPECT_EQ(platform.Communicate(kHandlerGuid, buffer, sizeof(buffer), &after),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(gSeen.Calls, 1);
  EXPECT_EQ(gSeen.DispatchHandle, handle);
  EXPECT_EQ(gSeen.Context, nullptr);
  EXPECT_EQ(gSeen.Buffer, buffer);
  EXPECT_EQ(gSeen.Size, sizeof(buffer));
  EXPECT_EQ(after, 3u);

  // Differs from kHandlerGuid in the last digit only, so a match on part of the GUID would wrongly
  // deliver.
  constexpr EFI_GUID kOther = MakeGuid("0F7C0A1E-6B2D-4C3E-8F90-A1B2C3D4E5F7");
  EXPECT_EQ(platform.Communicate(kOther, buffer, sizeof(buffer)), EFI_NOT_FOUND);
  EXPECT_EQ(gSeen.Calls, 1);
}

// A null GUID registers a root handler: registration succeeds, yet there is no GUID by which
// Communicate could find it.
TEST(SmiDelivery, RootHandlersAreNotReachedByCommunicate) {
  host::SmmPlatform platform;
  gSeen = {};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(PlatformRegisterSmiHandler(&RecordingHandler, nullptr, &handle), EFI_SUCCESS);
  UINT8 buffer[8] = {};
  EXPECT_EQ(platform.Communicate(kHandlerGuid, buffer, sizeof(buffer)), EFI_NOT_FOUND);
  EXPECT_EQ(gSeen.Calls, 0);
  EXPECT_EQ(PlatformRegisterSmiHandler(nullptr, &kHandlerGuid, &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PlatformRegisterSmiHandler(&RecordingHandler, &kHandlerGuid, nullptr),
            EFI_INVALID_PARAMETER);
}

// No SmmPlatform exists here, so this also depends on platforms from earlier tests taking their
// SMST with them when destroyed. EFI_NOT_READY means no SMST, while EFI_NOT_FOUND means an SMST
// without the protocol.
TEST(SmiDelivery, WithoutASmstNothingIsRegistered) {
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(PlatformRegisterSmiHandler(&RecordingHandler, &kHandlerGuid, &handle), EFI_NOT_READY);
  EXPECT_EQ(LocateCommBufferCheck(), EFI_NOT_READY);
}

struct PlacementCase {
  const char* Name;
  INTN FromBase;  // start relative to the SMRAM base (from the top when FromTop)
  bool FromTop;
  UINTN Size;
  bool Accepted;
};

// The cases sit on the exact edges. From 64 bytes below the base, 64 bytes end just before SMRAM
// and are accepted, while 65 include its first byte. The case covering all of SMRAM has both ends
// outside, so testing only the end points would miss it.
TEST(CommBufferCheck, RefusesEveryBufferThatTouchesSmramOrWraps) {
  host::SmmPlatform platform({.InstallCommBufferCheck = true});
  ASSERT_EQ(LocateCommBufferCheck(), EFI_SUCCESS);
  ASSERT_NE(gPlatform.CommBufferCheck, nullptr);
  const PlacementCase cases[] = {
      {"WhollyBelow", -64, false, 64, true},
      {"LastByteIsTheFirstOfSmram", -64, false, 65, false},
      {"Inside", 128, false, 16, false},
      {"StraddlesTheTop", -8, true, 16, false},
      {"StartsAtTheTop", 0, true, 64, true},
      {"CoversAllOfSmram", -16, false, platform.Smram().Size() + 32, false},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const UINTN origin = c.FromTop ? platform.Smram().Base() + platform.Smram().Size()
                                   : platform.Smram().Base();
    // A negative FromBase becomes a huge unsigned value, and the wrapping addition then yields the
    // address below the origin.
    const auto* buffer = reinterpret_cast<const void*>(origin + static_cast<UINTN>(c.FromBase));
    EXPECT_EQ(CheckCommBuffer(buffer, c.Size) == EFI_SUCCESS, c.Accepted);
  }
  // Starts 8 bytes before the end of the address space, so 16 bytes wrap to address 0.
  EXPECT_NE(CheckCommBuffer(reinterpret_cast<const void*>(~UINTN{0} - 7), 16), EFI_SUCCESS)
      << "a wrapping buffer";
  // Six placements and the wrapping buffer make 7, so every answer came from the platform's
  // protocol.
  EXPECT_EQ(platform.CommBufferChecks(), std::size(cases) + 1);
}

TEST(CommBufferCheck, APlatformWithoutItLeavesThePointerNull) {
  host::SmmPlatform platform;
  EXPECT_EQ(LocateCommBufferCheck(), EFI_NOT_FOUND);
  EXPECT_EQ(gPlatform.CommBufferCheck, nullptr);
  // Without the protocol the status is EFI_NOT_READY even for an empty buffer, so a caller cannot
  // mistake a missing check for acceptance.
  EXPECT_EQ(CheckCommBuffer(nullptr, 0), EFI_NOT_READY);
}

}  // namespace
