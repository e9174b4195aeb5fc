// SetVariable's store work on the main (flash) and the volatile store: what
// each kind of call writes, and what it refuses.
#include <gtest/gtest.h>

#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// Checks each kind of SetVariable call by its status, by the value read back and by the records it
// adds to the store. The table-driven test measures the store's free offset before the call and
// inspects whatever was appended from there on; flash counters show whether a refused or redundant
// call touched the device. The tests after it look at the flag bit a delete clears, at the four
// layers a call can enter through, and at how name and GUID together identify a variable. The old
// value has 12 bytes and the new one 20, so a replaced value and an appended one differ in length
// too.
const Bytes kOld = Fill(12, 1);
const Bytes kNew = Fill(20, 2);

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// What a call appends to the store: a head record starts a variable, an update record adds a newer
// value to an existing one. A delete counts as Nothing, because it only changes flags in place.
enum class Written { Nothing, HeadRecord, UpdateRecord };

struct StoreCase {
  const char* Name;
  // When empty, "Var" does not exist before the call under test.
  std::optional<UINT32> Existing;  // attributes "Var" is created with first (value kOld)
  UINT32 Attributes;
  Bytes Data;
  EFI_STATUS Expected;
  // An empty Bytes{} is not the same as no value: the first is a variable that exists with zero
  // bytes, as after an append of nothing to a missing variable.
  std::optional<Bytes> Value;  // what GetVariable reads afterwards; nothing: absent
  Written Records;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.Name; }

// The table copies kOld and kNew, and objects in one file are initialized from top to bottom, so
// both must stay defined above it. A row that expects an error also expects the old value back and
// no record.
const StoreCase kStoreCases[] = {
    {"CreateNonVolatile", {}, kNvBsRt, kNew, EFI_SUCCESS, kNew, Written::HeadRecord},
    {"CreateVolatile", {}, kBsRt, kNew, EFI_SUCCESS, kNew, Written::HeadRecord},
    {"CreateWithoutRuntimeAccess", {}, kNvBs, kNew, EFI_SUCCESS, kNew, Written::HeadRecord},
    {"UpdateNonVolatile", kNvBsRt, kNvBsRt, kNew, EFI_SUCCESS, kNew, Written::UpdateRecord},
    {"UpdateVolatile", kBsRt, kBsRt, kNew, EFI_SUCCESS, kNew, Written::UpdateRecord},
    {"AppendAddsToTheValue", kNvBsRt, kNvBsRt | kAppend, kNew, EFI_SUCCESS, Concat(kOld, kNew),
     Written::UpdateRecord},
    {"AppendOfNothingRewritesTheValue", kNvBsRt, kNvBsRt | kAppend, {}, EFI_SUCCESS, kOld,
     Written::UpdateRecord},
    {"AppendOfNothingCreatesAnEmptyVariable", {}, kNvBsRt | kAppend, {}, EFI_SUCCESS, Bytes{},
     Written::HeadRecord},
    {"AppendCreatesAMissingVariable", {}, kBsRt | kAppend, kNew, EFI_SUCCESS, kNew,
     Written::HeadRecord},
    {"UnchangedValueWritesNothing", kNvBsRt, kNvBsRt, kOld, EFI_SUCCESS, kOld, Written::Nothing},
    {"DeleteWithAttributesZero", kNvBsRt, 0, {}, EFI_SUCCESS, std::nullopt, Written::Nothing},
    {"DeleteWithAttributesZeroIgnoresTheData", kNvBsRt, 0, kNew, EFI_SUCCESS, std::nullopt,
     Written::Nothing},
    {"DeleteWithNonVolatileAlone", kNvBsRt, kNv, kNew, EFI_SUCCESS, std::nullopt,
     Written::Nothing},
    {"DeleteWithNoData", kNvBsRt, kNvBsRt, {}, EFI_SUCCESS, std::nullopt, Written::Nothing},
    {"DeleteVolatile", kBsRt, kBsRt, {}, EFI_SUCCESS, std::nullopt, Written::Nothing},
    {"DeleteOfAMissingVariable", {}, 0, {}, EFI_NOT_FOUND, std::nullopt, Written::Nothing},
    {"DroppingRuntimeAccessIsRefused", kNvBsRt, kNvBs, kNew, EFI_INVALID_PARAMETER, kOld,
     Written::Nothing},
    {"AddingRuntimeAccessIsRefused", kNvBs, kNvBsRt, kNew, EFI_INVALID_PARAMETER, kOld,
     Written::Nothing},
    {"AddingHardwareErrorRecordIsRefused", kNvBsRt, kNvBsRt | kHwErr, kNew,
     EFI_INVALID_PARAMETER, kOld, Written::Nothing},
    {"NonVolatileWriteOverAVolatileVariable", kBsRt, kNvBsRt, kNew, EFI_INVALID_PARAMETER, kOld,
     Written::Nothing},
    {"VolatileWriteOverANonVolatileVariable", kNvBsRt, kBsRt, kNew, EFI_INVALID_PARAMETER, kOld,
     Written::Nothing},
    {"RuntimeAccessWithoutBootServiceAccess", kNvBsRt, kNv | kRt, kNew, EFI_INVALID_PARAMETER,
     kOld, Written::Nothing},
    {"UnknownAttributeBit", kNvBsRt, kNvBsRt | 0x80, kNew, EFI_INVALID_PARAMETER, kOld,
     Written::Nothing},
    {"AuthenticatedWriteWithoutSignatureService", {}, kNvBsRt | 0x20, kNew, EFI_UNSUPPORTED,
     std::nullopt, Written::Nothing},
    {"CountBasedAuthenticatedWrite", {}, kNvBsRt | 0x10, kNew, EFI_UNSUPPORTED, std::nullopt,
     Written::Nothing},
};

class SetVariableStoreTest : public WriteMachineTest,
                             public ::testing::WithParamInterface<StoreCase> {};

TEST_P(SetVariableStoreTest, WritesWhatTheCallAsksFor) {
  const StoreCase& c = GetParam();
  if (c.Existing) {
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, *c.Existing, kOld));
  }
  // An existing variable decides which store to watch, because the call's attributes may point
  // elsewhere. For a delete with attributes 0, 0 & kNv would pick the volatile store although
  // "Var" lies in the main one.
  const UINT32 placed = c.Existing.value_or(c.Attributes);
  VariableStore& store = (placed & kNv) != 0 ? Main() : Volatile();
  const std::size_t before = FreeOffset(store);
  // Reset after the setup write, so creating "Var" is not counted.
  Flash().ResetCounters();

  EXPECT_STATUS(c.Expected, Set(u"Var", kOwnGuid, c.Attributes, c.Data));

  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"Var", kOwnGuid, &attributes), c.Value);
  if (c.Value && c.Expected == EFI_SUCCESS && !c.Existing) {
    // kAppend selects an operation and is not kept with the variable, so it is masked out before
    // comparing.
    EXPECT_EQ(attributes, c.Attributes & ~kAppend) << "a new variable has the attributes written";
  }
  switch (c.Records) {
    case Written::Nothing:
      EXPECT_EQ(FreeOffset(store), before);
      // A successful delete is left out: on the main store it programs a flag byte in flash
      // without moving the free offset. Errors and unchanged values must program nothing at all.
      if (c.Expected != EFI_SUCCESS || c.Value) {
        EXPECT_EQ(Flash().Counters().BytesProgrammed, 0u) << "nothing may reach flash";
      }
      break;
    case Written::HeadRecord:
    case Written::UpdateRecord:
      // Fatal on failure, because the next check reads a record at `before`, which is there only
      // if something was appended.
      ASSERT_EQ(RecordsFrom(store, before), 1u) << "exactly one record is appended";
      EXPECT_EQ(IsHeadRecord(RecordAtOffset(store, before)), c.Records == Written::HeadRecord);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetVariableStoreTest, ::testing::ValuesIn(kStoreCases),
                         CaseName<StoreCase>);

// A delete clears one flag bit: the record stays where it is, only invalid.
TEST_F(WriteMachineTest, DeleteClearsTheValidBitOfTheHeadRecord) {
  // The free offset before the first write is where the head record will land. The second write
  // appends behind it, so the offset stays valid for the check below.
  const std::size_t head = FreeOffset(Main());
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kOld));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, kNew));
  Flash().ResetCounters();
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, 0, {}));
  // One byte is the whole cost: only the head's flags are programmed, and the update record behind
  // it is left alone.
  EXPECT_EQ(Flash().Counters().BytesProgrammed, 1u);
  EXPECT_EQ(RecordAtOffset(Main(), head)->Flags & NVAR_VALID, 0);
  EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt);
  // The invalid record is still in the store but no longer counts as a variable, so a second
  // delete finds nothing.
  EXPECT_STATUS(EFI_NOT_FOUND, Set(u"Var", kOwnGuid, 0, {}));
}

// A store written from outside may hold a variable twice; once the copy a
// lookup finds is deleted, no other copy may take its place.
TEST_F(WriteMachineTest, DeleteLeavesNoCopyOfTheVariableBehind) {
  struct Case {
    const char* Store;
    UINT32 Attributes;
  };
  const Case cases[] = {{"main", kNvBsRt}, {"volatile", kBsRt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Store);
    VariableStore& store = (c.Attributes & kNv) != 0 ? Main() : Volatile();
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, c.Attributes, kOld));
    // The second copy, laid down behind SetVariable's back.
    ASSERT_STATUS(EFI_SUCCESS, WriteHeadRecord(u"Var", &kOwnGuid, c.Attributes, kNew.size(),
                                               kNew.data(), &store, nullptr, nullptr,
                                               nullptr, 0));
    NameCacheRebuild();
    ASSERT_EQ(Get(u"Var", kOwnGuid), kOld) << "the first copy is the variable";
    ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, 0, {}));
    EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt);
  }
  ASSERT_NO_FATAL_FAILURE(Reboot());
  EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt) << "and on flash";
}

// Every layer does the same store work for an ordinary variable.
TEST_F(WriteMachineTest, EveryLayerCreatesUpdatesAndDeletes) {
  // Each pass ends with a delete, so the next layer starts without "Var" and its first write is
  // again a creation.
  for (Layer layer : {Layer::Smm, Layer::Entry, Layer::Dispatch, Layer::Core}) {
    SCOPED_TRACE(LayerName(layer));
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Var", kOwnGuid, kNvBsRt, kOld));
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Var", kOwnGuid, kNvBsRt | kAppend, kNew));
    EXPECT_EQ(Get(u"Var", kOwnGuid), Concat(kOld, kNew));
    EXPECT_STATUS(EFI_SUCCESS, Set(layer, u"Var", kOwnGuid, 0, {}));
    EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt);
  }
}

// The same name under two GUIDs, and two names under one GUID, are four variables.
TEST_F(WriteMachineTest, NameAndGuidTogetherNameAVariable) {
  const EFI_GUID other = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A12");
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, Fill(3, 1)));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", other, kNvBsRt, Fill(3, 2)));
  // Names are case-sensitive: "var" is separate from "Var", and here it even lives in the other
  // store.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"var", kOwnGuid, kBsRt, Fill(3, 3)));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var\u00e9", kOwnGuid, kBsRt, Fill(3, 4)));
  // U+4E00 does not fit one byte, and its low byte is 0. A name cut down to bytes would end after
  // "Var" and collide with the first variable, so this checks that the full characters are kept.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var\u4e00", kOwnGuid, kNvBsRt, Fill(3, 5)));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(3, 1));
  EXPECT_EQ(Get(u"Var", other), Fill(3, 2));
  EXPECT_EQ(Get(u"var", kOwnGuid), Fill(3, 3));
  EXPECT_EQ(Get(u"Var\u00e9", kOwnGuid), Fill(3, 4));
  EXPECT_EQ(Get(u"Var\u4e00", kOwnGuid), Fill(3, 5));
  // Deleting under one GUID must not reach the variable with the same name under the other.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", other, 0, {}));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(3, 1));
}

}  // namespace
}  // namespace nvtest
