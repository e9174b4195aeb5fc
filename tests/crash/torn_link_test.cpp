// A cut inside the three link bytes of an update record: the record that was
// current stays valid with its chain ending there, and the next update of the
// variable is refused in place, so that a rewrite copies its present value.
#include <gtest/gtest.h>

#include "maintenance/store_rewrite.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/write_update_record.h"
#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

struct LinkCut {
  std::uint64_t FromEnd;  // 3: the link's first byte ... 1: its last byte
  host::CutDamage Damage;
  bool Torn;     // Next left neither erased nor complete
  bool Linked;   // the new record became current
};

void PrintTo(const LinkCut& cut, std::ostream* os) {
  *os << "link byte " << 4 - cut.FromEnd << (cut.Damage == host::CutDamage::AllBits ? " completed" : " untouched");
}

class TornLink : public ::testing::TestWithParam<LinkCut> {};

TEST_P(TornLink, OldValueStaysCurrentAndTheNextUpdateGoesThroughARewrite) {
  const LinkCut& cut = GetParam();
  const Scenario scenario = RecordWriteScenarios(Layout::PrimaryOnly)[3];
  ASSERT_STREQ("UpdateRecordChain", scenario.Name);
  CrashRig rig(scenario);
  const std::uint64_t bytes = ProgrammedBytesOf(rig);
  WriteWithCut(rig, {host::PowerCutTrigger::AfterProgrammedBytes, bytes - cut.FromEnd, cut.Damage, 1});

  const StoreModel after = rig.BootAndRead("after the cut");
  EXPECT_TRUE(after == (cut.Linked ? rig.NewModel() : rig.OldModel()))
      << Describe(after, rig.OldModel(), rig.NewModel());

  // The record the chain ends at is valid whatever its Next holds.
  VariableStore* store = rig.Machine().Store();
  const CHAR16* name = reinterpret_cast<const CHAR16*>(scenario.Write.Name.c_str());
  UINTN nameSize = 0;
  NvarRecord* head = FindVariableInStore(name, &scenario.Write.Guid, &nameSize, store);
  ASSERT_NE(nullptr, head);
  NvarRecord* current = FindCurrentRecord(head, store);
  ASSERT_NE(nullptr, current);
  EXPECT_TRUE(IsValidRecord(current, store));
  EXPECT_EQ(cut.Torn, RecordNext(current) != NVAR_NEXT_NONE);
  EXPECT_TRUE(IsReadyForAppend(store)) << "the new record is complete; only the link is torn";

  // A torn chain takes no further record, and nothing is programmed.
  const Bytes value{0x55, 0};
  const std::uint64_t programmed = rig.Flash().Counters().BytesProgrammed;
  VariableAuthInfo info{};
  const EFI_STATUS inPlace = WriteUpdateRecord(head, nameSize, scenario.Write.Attributes, value.size(),
                                               value.data(), current, &info, store, store->Ops);
  EXPECT_EQ(cut.Torn ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS, inPlace);
  if (cut.Torn) {
    EXPECT_EQ(programmed, rig.Flash().Counters().BytesProgrammed);
  }

  // Through the SetVariable double the following write succeeds; with a torn
  // link only after a rewrite (the erase of the other region).
  rig.Machine().Boot();
  const std::uint64_t erases = rig.Flash().Counters().BlockEraseCalls;
  EXPECT_TRUE(rig.FollowWrite("following write", cut.Linked ? rig.NewModel() : rig.OldModel()));
  EXPECT_EQ(cut.Torn, rig.Flash().Counters().BlockEraseCalls > erases);
}

INSTANTIATE_TEST_SUITE_P(
    LinkBytes, TornLink,
    ::testing::Values(LinkCut{3, host::CutDamage::NoBits, false, false},
                      LinkCut{3, host::CutDamage::AllBits, true, false},
                      LinkCut{2, host::CutDamage::NoBits, true, false},
                      LinkCut{2, host::CutDamage::AllBits, true, false},
                      LinkCut{1, host::CutDamage::NoBits, true, false},
                      LinkCut{1, host::CutDamage::AllBits, false, true}),
    [](const auto& param) {
      return "Byte" + std::to_string(4 - param.param.FromEnd) +
             (param.param.Damage == host::CutDamage::AllBits ? "Completed" : "Untouched");
    });

}  // namespace
}  // namespace crash
