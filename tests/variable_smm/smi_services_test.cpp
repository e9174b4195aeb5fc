// Every function reached end to end through the emulated SMM core, with the
// outputs written where the blocks say and nowhere else.
#include <gtest/gtest.h>

#include "services/query_variable_info.h"
#include "services/services_state.h"
#include "services/smm_ready_to_lock.h"
#include "tests/services/support/defaults_images.h"
#include "tests/variable_smm/support/smi_machine.h"

namespace nvtest {
namespace {

using SmiServicesTest = SmiMachineTest;

// The attributes and the data room are prefilled with patterns, so a test can tell a field the
// handler wrote from one it left alone. The room is also the DataSize sent, since VariableBlock
// takes it from the length of the data.
Bytes GetRequest(const std::u16string& name, EFI_GUID guid, std::size_t room) {
  return VariableBlock({.Function = SMI_GET_VARIABLE, .Guid = guid, .Attributes = 0xA5A5A5A5,
                        .Name = NameBytes(name), .Data = Bytes(room, 0xEE)});
}

TEST_F(SmiServicesTest, SetVariableThenGetVariableReturnsValueAndAttributes) {
  ASSERT_EQ(SmiSet(u"Colour", kOwnGuid, kNvBsRt, Fill(24, 5)), EFI_SUCCESS);
  EXPECT_EQ(Get({u"Colour"}, kOwnGuid), Fill(24, 5)) << "the store holds what the SMI wrote";

  const Delivery get = Send(GetRequest(u"Colour", kOwnGuid, 24));
  EXPECT_EQ(get.Status(), EFI_SUCCESS);
  EXPECT_EQ(Get32(get.Block, 0x18), kNvBsRt);
  EXPECT_EQ(Get64(get.Block, 0x28), 24u);
  EXPECT_EQ(Bytes(get.Block.end() - 24, get.Block.end()), Fill(24, 5));
  EXPECT_TRUE(get.TailIntact);
}

TEST_F(SmiServicesTest, GetVariableWithNoRoomReportsTheSizeNeeded) {
  ASSERT_EQ(SmiSet(u"Colour", kOwnGuid, kNvBs, Fill(24, 5)), EFI_SUCCESS);
  // With no room the block ends at the name, yet the size needed still comes back in the header: a
  // caller can ask for the size first and allocate afterwards.
  const Delivery none = Send(GetRequest(u"Colour", kOwnGuid, 0));
  EXPECT_EQ(none.Status(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Get64(none.Block, 0x28), 24u);

  const Delivery small = Send(GetRequest(u"Colour", kOwnGuid, 10));
  EXPECT_EQ(small.Status(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Get64(small.Block, 0x28), 24u);
  // The value is not copied in part: the 10 bytes offered keep their fill although 24 were
  // available.
  EXPECT_EQ(Bytes(small.Block.end() - 10, small.Block.end()), Bytes(10, 0xEE));
  EXPECT_TRUE(small.TailIntact);
}

TEST_F(SmiServicesTest, GetVariableOfAnUnknownNameIsNotFound) {
  const Delivery get = Send(GetRequest(u"Nothing", kOwnGuid, 4));
  EXPECT_EQ(get.Status(), EFI_NOT_FOUND);
  EXPECT_EQ(Get32(get.Block, 0x18), 0xA5A5A5A5u) << "attributes untouched";
}

TEST_F(SmiServicesTest, SetVariableWithNoDataDeletes) {
  ASSERT_EQ(SmiSet(u"Gone", kOwnGuid, kNvBs, Fill(8, 1)), EFI_SUCCESS);
  EXPECT_EQ(SmiSet(u"Gone", kOwnGuid, kNvBs, {}), EFI_SUCCESS);
  EXPECT_FALSE(Get({u"Gone"}, kOwnGuid).has_value());
  // Deleting needs an existing variable, so the second delete has nothing to find.
  EXPECT_EQ(SmiSet(u"Gone", kOwnGuid, kNvBs, {}), EFI_NOT_FOUND);
}

TEST_F(SmiServicesTest, SetVariablePassesTheServicesRefusalsThrough) {
  // Runtime access without boot-service access.
  EXPECT_EQ(SmiSet(u"Bad", kOwnGuid, kNv | kRt, Fill(4, 1)), EFI_INVALID_PARAMETER);
  // A value larger than a record can hold.
  EXPECT_EQ(SmiSet(u"Big", kOwnGuid, kNvBs, Bytes(0x10000, 1)), EFI_OUT_OF_RESOURCES);
}

TEST_F(SmiServicesTest, GetNextVariableNameWalksEveryVariable) {
  ASSERT_EQ(SmiSet(u"One", kOwnGuid, kNvBs, Fill(4, 1)), EFI_SUCCESS);
  // This one is volatile, so the order expected at the end also fixes that the non-volatile store
  // is walked first.
  ASSERT_EQ(SmiSet(u"Two", kOwnGuid, kBs, Fill(4, 2)), EFI_SUCCESS);
  std::vector<std::u16string> seen;
  Bytes area(64, 0);
  EFI_GUID guid{};
  // The bound ends a walk that would keep returning names. Two variables need three calls, the
  // last of which gives EFI_NOT_FOUND.
  for (int step = 0; step < 10; ++step) {
    const Delivery next = Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, area, guid));
    if (next.Status() == EFI_NOT_FOUND) break;
    ASSERT_EQ(next.Status(), EFI_SUCCESS);
    const UINT64 size = Get64(next.Block, 8);
    // Both limits protect the copies below: a size under 2 would make size - 2 wrap, and one above
    // 64 would overrun the area.
    ASSERT_GE(size, 2u);
    ASSERT_LE(size, area.size());
    // The size is in bytes and includes the terminator: "One" gives 8, so (8 - 2) / 2 = 3
    // characters.
    std::u16string name((size - 2) / 2, u'\0');
    std::memcpy(name.data(), next.Block.data() + 0x20, size - 2);
    seen.push_back(name);
    guid = GetGuid(next.Block, 0x10);
    // The returned name and GUID together are the key for the next call. Clearing first removes
    // what a longer previous name would leave behind the new one.
    std::fill(area.begin(), area.end(), 0);
    std::memcpy(area.data(), next.Block.data() + 0x20, size);
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"One", u"Two"}));
}

TEST_F(SmiServicesTest, GetNextVariableNameTooSmallUpdatesOnlyTheSize) {
  ASSERT_EQ(SmiSet(u"LongerName", kOwnGuid, kNvBs, Fill(4, 1)), EFI_SUCCESS);
  // Four zero bytes are an empty name with room for two characters, while "LongerName" needs (10 +
  // 1) * 2 = 22 bytes. The GUID sent is not the variable's own, so an overwritten one would show.
  Bytes area(4, 0);
  const Delivery next = Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, area, kVendorC));
  EXPECT_EQ(next.Status(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Get64(next.Block, 8), NameBytes(u"LongerName").size());
  EXPECT_TRUE(GuidEquals(GetGuid(next.Block, 0x10), kVendorC));
  EXPECT_EQ(Bytes(next.Block.begin() + 0x20, next.Block.end()), area);
}

TEST_F(SmiServicesTest, GetNextVariableNameOfAnUnknownPreviousNameIsInvalid) {
  const Delivery next =
      Send(NameBlock(SMI_GET_NEXT_VARIABLE_NAME, NameBytes(u"NoSuchName"), kOwnGuid));
  EXPECT_EQ(next.Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bytes(next.Block.begin() + 0x20, next.Block.end()), NameBytes(u"NoSuchName"));
}

TEST_F(SmiServicesTest, QueryVariableInfoAnswersAsTheServiceDoes) {
  ASSERT_EQ(SmiSet(u"Some", kOwnGuid, kNvBs, Fill(100, 1)), EFI_SUCCESS);
  for (const UINT32 attributes : {kNvBs, kBs, kNvBsRt}) {
    SCOPED_TRACE(attributes);
    UINT64 maximum = 0, remaining = 0, largest = 0;
    // The direct call supplies the reference values, so the test does not depend on particular
    // store sizes.
    ASSERT_STATUS(EFI_SUCCESS, QueryVariableInfo(attributes, &maximum, &remaining, &largest));
    const Delivery query = Send(QueryBlock(attributes));
    EXPECT_EQ(query.Status(), EFI_SUCCESS);
    EXPECT_EQ(Get64(query.Block, 0x10), maximum);
    EXPECT_EQ(Get64(query.Block, 0x18), remaining);
    EXPECT_EQ(Get64(query.Block, 0x20), largest);
    EXPECT_EQ(Get32(query.Block, 0x0C), 0x5C5C5C5Cu) << "the padding is not written";
  }
  // For volatile attributes the maximum storage is the size of the whole volatile store.
  EXPECT_EQ(Get64(Send(QueryBlock(kBs)).Block, 0x10), Volatile().Size);
}

TEST_F(SmiServicesTest, QueryVariableInfoRefusalsWriteNoOutputs) {
  // No attributes at all, runtime access without boot-service access, and the bit 0x80, refused
  // even beside valid access. QueryBlock fills its 40 bytes with 0x5C, so the 24 from 0x10 on are
  // the three outputs, still unwritten.
  for (const UINT32 attributes : {UINT32{0}, kRt, UINT32{0x80} | kBs}) {
    SCOPED_TRACE(attributes);
    const Delivery query = Send(QueryBlock(attributes));
    EXPECT_EQ(query.Status(), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bytes(query.Block.begin() + 0x10, query.Block.end()), Bytes(24, 0x5C));
  }
}

TEST_F(SmiServicesTest, RequestVariableLockProtectsTheVariableAfterReadyToLock) {
  ASSERT_EQ(SmiSet(u"Locked", kOwnGuid, kNvBs, Fill(4, 1)), EFI_SUCCESS);
  EXPECT_EQ(StatusOf(NameBlock(SMI_REQUEST_VARIABLE_LOCK, NameBytes(u"Locked"), kOwnGuid)),
            EFI_SUCCESS);
  EXPECT_EQ(gServices.LockList.Pool->Count, 1u);
  // Before ready-to-lock the variable can still change.
  EXPECT_EQ(SmiSet(u"Locked", kOwnGuid, kNvBs, Fill(4, 2)), EFI_SUCCESS);

  // Called directly with null arguments; from here on the lock list is enforced.
  ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  EXPECT_EQ(SmiSet(u"Locked", kOwnGuid, kNvBs, Fill(4, 3)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(SmiSet(u"Locked", kOwnGuid, kNvBs, {}), EFI_WRITE_PROTECTED);
  // Still the value written before ready-to-lock: neither the refused write nor the refused delete
  // took effect.
  EXPECT_EQ(Get({u"Locked"}, kOwnGuid), Fill(4, 2));
  EXPECT_EQ(SmiSet(u"Other", kOwnGuid, kNvBs, Fill(4, 3)), EFI_SUCCESS);
  // No further requests once ready-to-lock is reached.
  EXPECT_EQ(StatusOf(NameBlock(SMI_REQUEST_VARIABLE_LOCK, NameBytes(u"Other"), kOwnGuid)),
            EFI_ACCESS_DENIED);
  EXPECT_EQ(gServices.LockList.Pool->Count, 1u);
}

// A defaults image rewritten through the communication SMI: a locked default
// may change until ready-to-lock, an unlocked one afterwards too.
TEST_F(SmiServicesTest, ADefaultsImageKeepsItsLockedValuesAfterReadyToLock) {
  DefaultsImage image = TypicalDefaultsImage();
  ASSERT_NO_FATAL_FAILURE(AddStdDefaults(image.Build()));
  // The lock names a variable inside the image, by that variable's own GUID, and not "StdDefaults"
  // itself.
  EXPECT_EQ(StatusOf(NameBlock(SMI_REQUEST_VARIABLE_LOCK, NameBytes(u"Locked"), kImageOwnGuid)),
            EFI_SUCCESS);
  image.Named(u"Locked").Value = Filler(6, 71);
  EXPECT_EQ(SmiSet(u"StdDefaults", kDefaultsImageGuid, kNvBs, image.Build()), EFI_SUCCESS);

  ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  // The forbidden change goes into a copy, so image still describes what is stored and can be
  // compared after the refusal.
  DefaultsImage locked = image;
  locked.Named(u"Locked").Value = Filler(6, 72);
  // "StdDefaults" is not on the lock list itself, and the status differs from the
  // EFI_WRITE_PROTECTED that a directly locked variable gives.
  EXPECT_EQ(SmiSet(u"StdDefaults", kDefaultsImageGuid, kNvBs, locked.Build()), EFI_ACCESS_DENIED);
  EXPECT_EQ(Get({u"StdDefaults"}, kDefaultsImageGuid), image.Build());
  // The whole image is written again, which is accepted because the locked value in it is still
  // the stored Filler(6, 71).
  image.Named(u"Dflt").Value = Filler(10, 31);
  EXPECT_EQ(SmiSet(u"StdDefaults", kDefaultsImageGuid, kNvBs, image.Build()), EFI_SUCCESS);
  EXPECT_EQ(Get({u"StdDefaults"}, kDefaultsImageGuid), image.Build());
}

TEST_F(SmiServicesTest, RequestVariableLockOfAnEmptyNameIsInvalid) {
  // The block is well formed, with a 2-byte area holding just the terminator. It is the empty name
  // that is refused here, while GetNextVariableName takes one as the start of a walk.
  EXPECT_EQ(StatusOf(NameBlock(SMI_REQUEST_VARIABLE_LOCK, NameBytes(u""), kOwnGuid)),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(gServices.LockList.Pool->Count, 0u);
}

TEST_F(SmiServicesTest, ExitBootServicesEntersTheRuntimePhase) {
  // Both are stored before the switch, because a variable without runtime access cannot be written
  // after it.
  ASSERT_EQ(SmiSet(u"BootOnly", kOwnGuid, kNvBs, Fill(4, 1)), EFI_SUCCESS);
  ASSERT_EQ(SmiSet(u"Runtime", kOwnGuid, kNvBsRt, Fill(4, 2)), EFI_SUCCESS);

  EXPECT_EQ(StatusOf(FunctionOnly(SMI_EXIT_BOOT_SERVICES, 16)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gDriverFlags.AtRuntime, 0) << "16 bytes do not enter the runtime phase";

  EXPECT_EQ(StatusOf(FunctionOnly(SMI_EXIT_BOOT_SERVICES)), EFI_SUCCESS);
  EXPECT_EQ(gDriverFlags.AtRuntime, 1);
  EXPECT_EQ(StatusOf(FunctionOnly(SMI_EXIT_BOOT_SERVICES)), EFI_SUCCESS) << "repeating is harmless";
  EXPECT_EQ(gDriverFlags.AtRuntime, 1);

  // Variables without runtime access are now hidden from the SMI and cannot be written.
  EXPECT_EQ(Send(GetRequest(u"BootOnly", kOwnGuid, 4)).Status(), EFI_NOT_FOUND);
  EXPECT_EQ(Send(GetRequest(u"Runtime", kOwnGuid, 4)).Status(), EFI_SUCCESS);
  // Any failure will do here; the test does not fix which status refuses the write.
  EXPECT_NE(SmiSet(u"BootOnly2", kOwnGuid, kNvBs, Fill(4, 3)), EFI_SUCCESS);
  EXPECT_EQ(SmiSet(u"Runtime", kOwnGuid, kNvBsRt, Fill(4, 4)), EFI_SUCCESS);
}

}  // namespace
}  // namespace nvtest
