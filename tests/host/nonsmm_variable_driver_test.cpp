// The non-SMM variable driver's side of the start-up hand-off: the mailbox read
// through the system table, the layout it points at, its deletion, the
// handler-ready callback, and the runtime-services slots it takes and gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "host/nonsmm/non_smm_variable_driver.h"
#include "host/smm/smm_platform.h"
#include "services/store_mirror.h"
#include "store/nvram_guids.h"
#include "store/variable_lookup.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace {

using host::NonSmmDriverOptions;
using host::NonSmmVariableDriver;
using nvtest::kVendorA;
using nvtest::kVendorB;

// Reads `T` at `address` + `offset`, the way the SMM driver reads the hand-off:
// by address and offset, not through the host's types.
template <typename T>
T ReadAt(UINT64 address, std::size_t offset) {
  // Copying the bytes avoids any demand on alignment or on the type actually stored there; T must
  // be trivially copyable. The address is an ordinary pointer of this process.
  T value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(address) + offset, sizeof(T));
  return value;
}

// Size goes in as the buffer's 24 bytes and comes out as the value's length. The fields are the
// state block's address, the handler-ready callback and the address of the sync bytes, in that
// order.
struct MailboxRead {
  EFI_STATUS Status;
  UINTN Size;
  UINT64 Fields[3];
};

// GetVariable as the SMM driver calls it: no attributes, a 24-byte buffer.
MailboxRead ReadMailbox(host::SmmPlatform& platform) {
  MailboxRead read{EFI_SUCCESS, 24, {}};
  // A local copy, because the UEFI call takes a pointer to a non-const GUID.
  EFI_GUID guid = VendorNvramGuid;
  read.Status = platform.SystemTable().RuntimeServices->GetVariable(
      const_cast<CHAR16*>(host::kNvramMailboxName), &guid, nullptr, &read.Size, read.Fields);
  return read;
}

EFI_STATUS DeleteMailbox(host::SmmPlatform& platform) {
  EFI_GUID guid = VendorNvramGuid;
  // Attributes 0 and size 0 ask for deletion, so no data pointer is needed.
  return platform.SystemTable().RuntimeServices->SetVariable(
      const_cast<CHAR16*>(host::kNvramMailboxName), &guid, 0, 0, nullptr);
}

TEST(NonSmmVariableDriver, MailboxLeadsToTheStateBlockCallbackAndSyncBytes) {
  // Declared before the driver, so it is destroyed after it, and the driver's destructor still
  // finds the runtime services table whose slots it gives back.
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform);

  MailboxRead read = ReadMailbox(platform);
  ASSERT_STATUS(EFI_SUCCESS, read.Status);
  EXPECT_EQ(read.Size, 24u);
  EXPECT_EQ(read.Fields[0], reinterpret_cast<UINTN>(&driver.StateBlock()));
  EXPECT_EQ(read.Fields[2], reinterpret_cast<UINTN>(driver.SyncFlags()));
  // Compares all three fields with the driver's own record, including the callback, which has no
  // check of its own above.
  EXPECT_EQ(std::memcmp(read.Fields, driver.Mailbox().data(), 24), 0);

  // The callback field is a function the SMM driver can call.
  auto callback = reinterpret_cast<host::HandlerReadyFunction>(read.Fields[1]);
  // The function takes no argument, yet the call must show up in this driver's counter.
  EXPECT_STATUS(EFI_SUCCESS, callback());
  EXPECT_EQ(driver.HandlerReadyCalls(), 1u);

  // Copies start valid and with no refresh recorded.
  EXPECT_EQ(driver.SyncFlags()[0], 0);
  EXPECT_EQ(driver.SyncFlags()[1], 0);

  // Asks for the attributes, which ReadMailbox leaves out, to show that the variable carries
  // boot-service access and no runtime bit.
  UINT32 attributes = 0;
  UINTN size = 24;
  UINT64 fields[3];
  EFI_GUID guid = VendorNvramGuid;
  ASSERT_STATUS(EFI_SUCCESS,
                platform.RuntimeServices().GetVariable(const_cast<CHAR16*>(host::kNvramMailboxName),
                                                       &guid, &attributes, &size, fields));
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

TEST(NonSmmVariableDriver, StateBlockPointsAtDescriptorsOfTheCopies) {
  nvtest::StoreImageBuilder volatileImage(0x8000);
  volatileImage.Guid(0, kVendorA);
  volatileImage.HeadRecord(nvtest::kValid, 0, u"Lang", {'e', 'n', 'g'});

  NonSmmDriverOptions options;
  options.MainSize = 0x20000;
  options.MainHeaderSize = 0x60;
  // Three bytes for a copy of 0x20000: index 3 is the first byte beyond the image and must read as
  // erased, 0xFF.
  options.MainImage = {0x11, 0x22, 0x33};
  options.VolatileSize = 0x8000;
  options.VolatileImage = volatileImage.Image();
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform, options);

  const MailboxRead read = ReadMailbox(platform);
  ASSERT_STATUS(EFI_SUCCESS, read.Status);
  // The state block holds the pointer to the main descriptor at 0x2E0 and to the volatile one at
  // 0x2E8. Reading by raw offset makes the test fail if a field moves, which access through the
  // struct would hide.
  const UINT64 mainDescriptor = ReadAt<UINT64>(read.Fields[0], 0x2E0);
  const UINT64 volatileDescriptor = ReadAt<UINT64>(read.Fields[0], 0x2E8);

  // Within a descriptor, 0x00 is the address of the copy, 0x08 its size in bytes and 0x3C the
  // 32-bit header size.
  EXPECT_EQ(ReadAt<UINT64>(mainDescriptor, 0x00),
            reinterpret_cast<UINTN>(driver.MainCopy().data()));
  EXPECT_EQ(ReadAt<UINT64>(mainDescriptor, 0x08), 0x20000u);
  EXPECT_EQ(ReadAt<UINT32>(mainDescriptor, 0x3C), 0x60u);
  EXPECT_EQ(ReadAt<UINT64>(volatileDescriptor, 0x00),
            reinterpret_cast<UINTN>(driver.VolatileCopy().data()));
  EXPECT_EQ(ReadAt<UINT64>(volatileDescriptor, 0x08), 0x8000u);

  // The copies hold the images given, erased beyond them.
  ASSERT_EQ(driver.MainCopy().size(), 0x20000u);
  EXPECT_EQ(driver.MainCopy()[1], 0x22);
  EXPECT_EQ(driver.MainCopy()[3], 0xFF);
  EXPECT_EQ(driver.MainCopy().back(), 0xFF);
  ASSERT_EQ(driver.VolatileCopy().size(), 0x8000u);
  EXPECT_TRUE(std::equal(driver.VolatileCopy().begin(), driver.VolatileCopy().end(),
                         volatileImage.Image().begin()));

  // The descriptor is opened on its copy: the store walks find its records.
  std::uint8_t value[8];
  UINTN size = sizeof value;
  NvarRecord* head = nullptr;
  // Looks the record up through the descriptor alone. The size goes in as 8 and comes out as 3,
  // the length of "eng".
  EXPECT_STATUS(EFI_SUCCESS, GetVariableFromStore(u"Lang", &kVendorA, nullptr, &size, value,
                                                  &driver.VolatileDescriptor(), &head));
  EXPECT_EQ(size, 3u);
}

TEST(NonSmmVariableDriver, NothingOfTheHandOffLiesInSmramAndAllIsEightAligned) {
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform);
  host::SmramAllocator& smram = platform.Smram();
  const struct {
    const char* What;
    const void* Address;
    UINTN Size;
  } ranges[] = {
      {"state block", &driver.StateBlock(), sizeof(VariableStateBlock)},
      {"main descriptor", &driver.MainDescriptor(), sizeof(VariableStore)},
      {"volatile descriptor", &driver.VolatileDescriptor(), sizeof(VariableStore)},
      {"main copy", driver.MainCopy().data(), driver.MainCopy().size()},
      {"volatile copy", driver.VolatileCopy().data(), driver.VolatileCopy().size()},
      {"sync bytes", driver.SyncFlags(), 2},
  };
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.What);
    // Passes the full length, since a start address outside SMRAM says nothing about where the
    // range ends.
    EXPECT_FALSE(smram.Overlaps(range.Address, range.Size));
    // Holds for the two sync bytes as well, although their type needs no alignment.
    EXPECT_EQ(reinterpret_cast<UINTN>(range.Address) % 8, 0u);
  }
  // The sizes that apply when no options are given.
  EXPECT_EQ(driver.MainCopy().size(), 0x30000u);
  EXPECT_EQ(driver.VolatileCopy().size(), 0x10000u);
  EXPECT_EQ(driver.VolatileDescriptor().HeaderSize, 0u);
}

TEST(NonSmmVariableDriver, DeletingTheMailboxThroughTheSystemTableRemovesIt) {
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform);
  // Makes sure the variable was there, so its absence below is the work of the deletion.
  ASSERT_TRUE(driver.HasVariable(host::kNvramMailboxName, VendorNvramGuid));

  EXPECT_STATUS(EFI_SUCCESS, DeleteMailbox(platform));
  EXPECT_FALSE(driver.HasVariable(host::kNvramMailboxName, VendorNvramGuid));
  EXPECT_STATUS(EFI_NOT_FOUND, ReadMailbox(platform).Status);
  // Deleting twice is reported, not silently accepted.
  EXPECT_STATUS(EFI_NOT_FOUND, DeleteMailbox(platform));

  // A second load of the SMM driver would find nothing until it is published again.
  driver.PublishMailbox();
  EXPECT_STATUS(EFI_SUCCESS, ReadMailbox(platform).Status);
}

TEST(NonSmmVariableDriver, MailboxCanBeWithheldOrMalformed) {
  NonSmmDriverOptions options;
  options.PublishMailbox = false;
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform, options);
  // The driver is still serving the slot, so the answer is a proper EFI_NOT_FOUND and not a call
  // through a null pointer.
  EXPECT_STATUS(EFI_NOT_FOUND, ReadMailbox(platform).Status);

  // A 16-byte value fits the 24-byte buffer: the read succeeds and says 16.
  const std::uint8_t shortValue[16] = {1, 2, 3};
  driver.SetRawVariable(host::kNvramMailboxName, VendorNvramGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                        shortValue);
  MailboxRead read = ReadMailbox(platform);
  EXPECT_STATUS(EFI_SUCCESS, read.Status);
  // Sixteen bytes fill only the first two fields. The status does not reveal that; a reader has to
  // look at the size.
  EXPECT_EQ(read.Size, 16u);

  // A state block inside SMRAM is handed over as planted.
  host::NvramMailboxValue planted = driver.MailboxFields();
  planted.NonSmmState = platform.Smram().Base();
  // Replaces the 16-byte value under the same name with a full 24-byte one.
  driver.SetRawVariable(host::kNvramMailboxName, VendorNvramGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                        {reinterpret_cast<const std::uint8_t*>(&planted), sizeof planted});
  read = ReadMailbox(platform);
  EXPECT_STATUS(EFI_SUCCESS, read.Status);
  EXPECT_EQ(read.Fields[0], platform.Smram().Base());
}

TEST(NonSmmVariableDriver, HandlerReadyCallbackCountsAndAnswersAsConfigured) {
  NonSmmDriverOptions options;
  options.HandlerReadyStatus = EFI_DEVICE_ERROR;
  host::SmmPlatform platform;
  NonSmmVariableDriver driver(platform, options);
  auto callback =
      reinterpret_cast<host::HandlerReadyFunction>(driver.MailboxFields().HandlerReadyCallback);

  // A failing answer is counted like a successful one, hence two calls at the end.
  EXPECT_STATUS(EFI_DEVICE_ERROR, callback());
  // Takes effect through the pointer already fetched, so the status is looked up at call time.
  driver.SetHandlerReadyStatus(EFI_SUCCESS);
  EXPECT_STATUS(EFI_SUCCESS, callback());
  EXPECT_EQ(driver.HandlerReadyCalls(), 2u);
}

TEST(NonSmmVariableDriver, TakesTheVariableSlotsAndGivesBackThoseStillItsOwn) {
  host::SmmPlatform platform;
  EFI_RUNTIME_SERVICES& runtime = platform.RuntimeServices();
  ASSERT_EQ(platform.SystemTable().RuntimeServices, &runtime);
  // Taken before any driver exists, to show afterwards that this slot was left alone.
  const EFI_QUERY_VARIABLE_INFO queryBefore = runtime.QueryVariableInfo;
  {
    NonSmmVariableDriver driver(platform);
    EXPECT_EQ(NonSmmVariableDriver::Active(), &driver);
    EXPECT_NE(runtime.GetVariable, nullptr);
    EXPECT_NE(runtime.GetNextVariableName, nullptr);
    EXPECT_NE(runtime.SetVariable, nullptr);
    // C++ runs no destructor for an object whose constructor throws, so the second driver cannot
    // rely on its own to restore slots; the read below shows the first one's are intact.
    EXPECT_THROW(NonSmmVariableDriver second(platform), std::logic_error);
    // The refused second instance left the first one serving.
    EXPECT_EQ(NonSmmVariableDriver::Active(), &driver);
    EXPECT_STATUS(EFI_SUCCESS, ReadMailbox(platform).Status);
  }
  EXPECT_EQ(NonSmmVariableDriver::Active(), nullptr);
  EXPECT_EQ(runtime.GetVariable, nullptr);
  EXPECT_EQ(runtime.GetNextVariableName, nullptr);
  EXPECT_EQ(runtime.SetVariable, nullptr);
  EXPECT_EQ(runtime.QueryVariableInfo, queryBefore);

  // A slot that another driver has patched since stays patched.
  {
    NonSmmVariableDriver driver(platform);
    // A lambda without captures converts to the plain function pointer the slot needs. It is
    // installed while the driver lives, so the driver's destructor meets a slot that no longer
    // holds its own function.
    runtime.SetVariable = [](CHAR16*, EFI_GUID*, UINT32, UINTN, VOID*)
                              EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
  }
  // Ownership is decided slot by slot: this one was still the driver's and is cleared, while the
  // patched one stays.
  EXPECT_EQ(runtime.GetVariable, nullptr);
  EXPECT_NE(runtime.SetVariable, nullptr);
}

TEST(NonSmmVariableDriver, RefusesImagesThatDoNotFitTheirCopies) {
  host::SmmPlatform platform;
  // The images are one byte too long, 0x101 for 0x100. A header of 0xF8 in 0x100 bytes leaves 8,
  // and a volatile size of 8 is no better: a GUID takes 16. Options not named keep their defaults.
  const struct {
    const char* What;
    NonSmmDriverOptions Options;
  } cases[] = {
      {"main image too large", {.MainSize = 0x100, .MainImage = std::vector<std::uint8_t>(0x101)}},
      {"volatile image too large",
       {.VolatileSize = 0x100, .VolatileImage = std::vector<std::uint8_t>(0x101)}},
      {"header leaves no GUID table entry", {.MainSize = 0x100, .MainHeaderSize = 0xF8}},
      {"volatile copy below a GUID table entry", {.VolatileSize = 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_THROW(NonSmmVariableDriver driver(platform, c.Options), std::invalid_argument);
    // A refused driver must leave no trace. If it stayed registered as active, the next row would
    // be refused for that reason instead of for its sizes.
    EXPECT_EQ(NonSmmVariableDriver::Active(), nullptr);
    EXPECT_EQ(platform.RuntimeServices().GetVariable, nullptr);
  }
}

}  // namespace
