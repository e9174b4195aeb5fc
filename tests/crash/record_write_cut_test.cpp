// Power cut at every programmed byte of the in-place writers: head records,
// update records, APPEND_WRITE and deletes, on two regions and on one, with
// the byte being programmed when power fails left untouched, completed, or
// partly programmed.
#include <gtest/gtest.h>

#include "tests/crash/cut_sweep.h"
#include "tests/crash/scenarios.h"

namespace crash {
namespace {

using host::CutDamage;

const char* DamageName(CutDamage damage) {
  switch (damage) {
    case CutDamage::RandomBits: return "PartlyProgrammed";
    case CutDamage::NoBits: return "ByteUntouched";
    case CutDamage::AllBits: return "ByteCompleted";
  }
  return "?";
}

struct WriteCut {
  Scenario Write;
  CutDamage Damage;  // what the cut leaves of the byte it hits
};

std::string WriteCutLabel(const WriteCut& cut) {
  return ScenarioLabel(cut.Write) + "_" + DamageName(cut.Damage);
}

void PrintTo(const WriteCut& cut, std::ostream* os) { *os << WriteCutLabel(cut); }

class RecordWriteCut : public ::testing::TestWithParam<WriteCut> {};

TEST_P(RecordWriteCut, EveryCutLeavesOldOrNewStateAndTakesTheNextWrite) {
  const Scenario& scenario = GetParam().Write;
  const CutDamage damage = GetParam().Damage;
  CrashRig rig(scenario);
  const SweepResult result = SweepScenario(rig, damage);
  ReportSweep(WriteCutLabel(GetParam()), result);
  ASSERT_GT(result.Size.ProgrammedBytes, 0u);
  EXPECT_EQ(result.Size.Erases, 0u) << "an in-place write erases nothing";
  EXPECT_EQ(result.Counts.Old + result.Counts.New, result.Size.ProgrammedBytes);
  // The write becomes visible with its very last byte (the signature's last
  // byte, the link's last byte, or the flag of a delete), never earlier.
  switch (damage) {
    case CutDamage::NoBits: EXPECT_EQ(result.Counts.New, 0u); break;
    case CutDamage::AllBits: EXPECT_EQ(result.Counts.New, 1u); break;
    case CutDamage::RandomBits: EXPECT_LE(result.Counts.New, 1u); break;
  }
}

std::vector<WriteCut> AllRecordWriteCuts() {
  std::vector<WriteCut> all;
  for (Layout layout : {Layout::PrimaryOnly, Layout::OneRegion}) {
    for (const Scenario& s : RecordWriteScenarios(layout)) {
      for (CutDamage damage : {CutDamage::RandomBits, CutDamage::NoBits, CutDamage::AllBits}) {
        all.push_back({s, damage});
      }
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Writers, RecordWriteCut, ::testing::ValuesIn(AllRecordWriteCuts()),
                         [](const auto& param) { return WriteCutLabel(param.param); });

}  // namespace
}  // namespace crash
