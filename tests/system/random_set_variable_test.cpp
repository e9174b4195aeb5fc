// SetVariable driven by a seeded random sequence of calls and checked against
// a plain model after every call: creates, updates, appends, deletes,
// attribute mistakes, values too large for the room left (which make the
// service reclaim the store), reboots on what flash holds, and power cuts
// after a random programmed byte of a write. The non-SMM store copies are
// kept too: after every refresh each copy must equal its whole image.
//
// The one thing the model cannot predict exactly is the second pass of a
// reclaim, which keeps only the variables the platform cannot do without. The
// variables here use two GUIDs: kOwnGuid (neither essential nor defaults
// backed: a second pass drops them) and the essential vendor GUID (always
// kept). The model detects a second pass from what the driver reports: one of
// the target store's droppable variables (other than the one written) is gone.
// It then requires that
//   - every droppable variable of that store is gone (a second pass keeps none),
//   - the write was one that may try a second pass (new value below 1024
//     bytes, or growing by less than 512, or essential),
//   - the store could not have held everything: an upper bound of the
//     compacted size with the new value exceeds the room of an empty store,
//   - for the main store, the call erased flash (it rewrote the store),
// and follows: the dropped variables leave the model.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/system/system_support.h"

namespace nvtest::system {
namespace {

constexpr EFI_GUID kEssentialVendorGuid = MakeGuid("01368881-C4AD-4B1D-B631-D57A8EC8DB6B");
constexpr int kSteps = 500;

struct Slot {
  std::u16string Name;
  EFI_GUID Guid;
  bool NonVolatile;
  bool Essential;
};

const std::vector<Slot>& Slots() {
  static const std::vector<Slot> slots = [] {
    std::vector<Slot> all;
    for (int i = 0; i < 8; ++i)
      all.push_back({u"Nv" + std::u16string(1, char16_t(u'0' + i)), kOwnGuid, true, false});
    for (int i = 0; i < 3; ++i)
      all.push_back({u"Keep" + std::u16string(1, char16_t(u'0' + i)), kEssentialVendorGuid, true, true});
    for (int i = 0; i < 3; ++i)
      all.push_back({u"Vol" + std::u16string(1, char16_t(u'0' + i)), kOwnGuid, false, false});
    return all;
  }();
  return slots;
}

// Upper bound, in bytes, of the records a compacted store needs for `model`'s
// variables of one store with `key` holding `newSize` bytes: a head record
// with a UCS-2 name and an inline GUID for each, a GUID table entry for each.
std::size_t CompactedUpperBound(const Model& model, bool nonVolatile, const VarKey& key,
                                std::size_t newSize) {
  std::size_t total = 0;
  auto record = [](const VarKey& k, std::size_t size) {
    return NVAR_HEADER_SIZE + 16 + 2 * (k.Name.size() + 1) + size + GUID_TABLE_ENTRY_SIZE;
  };
  for (const auto& [k, v] : model) {
    if (((v.Attributes & kNv) != 0) != nonVolatile || k == key) continue;
    total += record(k, v.Data.size());
  }
  return total + record(key, newSize) + NVAR_HEADER_SIZE + 64;
}

class RandomSetVariableTest : public WriteMachineTest,
                              public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  RandomSetVariableTest() : WriteMachineTest({.MainSize = 0x3000, .VolatileSize = 0x2000}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WriteMachineTest::SetUp());
    EnableMirror();
  }

  // A refreshed copy must hold what a whole copy would: its image byte for byte.
  std::string MirrorProblems() {
    std::string problems;
    const UINT8 refreshed = syncFlags_[1];
    if ((refreshed & MIRROR_MAIN_REFRESHED) != 0 && mainCopy_ != MainImage())
      problems += "the non-SMM main copy differs from the main image\n";
    if ((refreshed & MIRROR_VOLATILE_REFRESHED) != 0 && volatileCopy_ != VolatileImage())
      problems += "the non-SMM volatile copy differs from the volatile image\n";
    if (refreshed != 0) ++refreshes_;
    if (syncFlags_[0] != 0) problems += "the non-SMM copies were given up\n";
    syncFlags_[1] = 0;
    return problems;
  }

  // One planned call and what the model expects of it.
  struct Call {
    std::string What;
    const Slot* Target;
    UINT32 Attributes;
    Bytes Data;
    bool Mistake = false;        // must be refused with Refusal, nothing changes
    EFI_STATUS Refusal = EFI_SUCCESS;
    bool MayRunOutOfRoom = false;
  };

  std::u16string Name(const Slot& slot) { return slot.Name; }
  VarKey KeyOf(const Slot& slot) { return {slot.Name, slot.Guid}; }
  const VarValue* InModel(const Slot& slot) {
    const auto found = model_.find(KeyOf(slot));
    return found == model_.end() ? nullptr : &found->second;
  }

  // The model after `call` succeeded (nullopt: the variable is gone).
  std::optional<VarValue> AfterSuccess(const Call& call) {
    const VarValue* old = InModel(*call.Target);
    const bool append = (call.Attributes & kAppend) != 0;
    const bool deletes = (!append && call.Data.empty()) || (call.Attributes & kBs) == 0;
    if (deletes) return std::nullopt;
    VarValue value{call.Attributes & ~kAppend, {}};
    if (append && old != nullptr) value.Data = old->Data;
    value.Data.insert(value.Data.end(), call.Data.begin(), call.Data.end());
    return value;
  }

  Bytes RandomData(std::size_t size) {
    Bytes data(size);
    for (auto& byte : data) byte = static_cast<UINT8>(rng_());
    return data;
  }

  Call Plan() {
    const auto& slots = Slots();
    const Slot& slot = slots[rng_() % slots.size()];
    const VarValue* old = InModel(slot);
    const UINT32 own = old != nullptr ? old->Attributes
                                      : (slot.NonVolatile ? kNv : 0) | kBs | (rng_() % 2 ? kRt : 0);
    const auto pick = rng_() % 100;
    Call call{"", &slot, own, {}};
    if (pick < 38) {
      call.What = old ? "update" : "create";
      call.Data = RandomData(1 + rng_() % 300);
    } else if (pick < 56) {
      call.What = "large write";
      call.Data = RandomData(1000 + rng_() % 2000);
      call.MayRunOutOfRoom = true;
    } else if (pick < 68) {
      call.What = "append";
      call.Attributes |= kAppend;
      call.Data = RandomData(rng_() % 200);
      if (old != nullptr && old->Data.size() + call.Data.size() > 3500) call.Data.clear();
      call.MayRunOutOfRoom = true;
    } else if (pick < 77) {
      call.What = "delete";
      switch (rng_() % 3) {
        case 0: break;                                                     // no data
        case 1: call.Attributes = 0; call.Data = RandomData(8); break;     // attributes 0
        case 2: call.Attributes = kNv; call.Data = RandomData(8); break;   // no BOOTSERVICE_ACCESS
      }
      if (old == nullptr) {
        call.Mistake = true;
        call.Refusal = EFI_NOT_FOUND;
      }
    } else {
      call.Mistake = true;
      call.Refusal = EFI_INVALID_PARAMETER;
      call.Data = RandomData(1 + rng_() % 64);
      switch (rng_() % 4) {
        case 0:
          call.What = "runtime access without boot-service access";
          call.Attributes = (own & kNv) | kRt;
          break;
        case 1:
          call.What = "attribute bit above 0x7F";
          call.Attributes = own | 0x100;
          break;
        case 2:
          if (old == nullptr) {
            call.What = "runtime access without boot-service access";
            call.Attributes = kRt;
          } else {
            call.What = "runtime access changed";
            call.Attributes = own ^ kRt;
          }
          break;
        case 3:
          call.What = "moved between the stores";
          call.Attributes = own ^ kNv;
          if (old == nullptr) call.Attributes = kRt;
          break;
      }
    }
    return call;
  }

  EFI_STATUS Issue(const Call& call) {
    Bytes data = call.Data;
    return Set(Name(*call.Target), call.Target->Guid, call.Attributes, data);
  }

  // Compares the driver with `expected`, applying the second-pass rule for a
  // call on `store`'s variables (nullptr: no variable may vanish). Returns the
  // problems; on success the model becomes what the driver holds.
  std::string Settle(Model expected, const Call* call, bool erased) {
    std::string problems;
    Model actual = ReadDriver(problems);
    if (call != nullptr) {
      const bool nonVolatile = (call->Target->NonVolatile);
      std::vector<VarKey> droppable;
      std::size_t gone = 0;
      for (const auto& [key, value] : expected) {
        if (((value.Attributes & kNv) != 0) != nonVolatile) continue;
        if (key == KeyOf(*call->Target) || std::memcmp(&key.Guid, &kOwnGuid, sizeof kOwnGuid) != 0)
          continue;
        droppable.push_back(key);
        if (actual.count(key) == 0) ++gone;
      }
      if (gone > 0) {
        ++secondPasses_;
        const VarValue* old = InModel(*call->Target);
        const UINT64 oldSize = old ? old->Data.size() : 0;
        const auto after = AfterSuccess(*call);
        const UINT64 newSize = after ? after->Data.size() : 0;
        const bool mayDrop = newSize < 1024 || newSize - oldSize < 512 || call->Target->Essential;
        const VariableStore& store = nonVolatile ? Main() : Volatile();
        const std::size_t room = store.GuidTableTop - store.Base - store.HeaderSize;
        const std::size_t bound = CompactedUpperBound(model_, nonVolatile, KeyOf(*call->Target), newSize);
        if (gone != droppable.size())
          problems += "a second pass dropped " + std::to_string(gone) + " of " +
                      std::to_string(droppable.size()) + " droppable variables\n";
        if (!mayDrop) problems += "variables were dropped for a write that may not drop any\n";
        if (bound <= room)
          problems += "variables were dropped although everything fits (" + std::to_string(bound) +
                      " of " + std::to_string(room) + " bytes)\n";
        if (nonVolatile && !erased) problems += "variables vanished without a rewrite\n";
        for (const VarKey& key : droppable) expected.erase(key);
      }
    }
    problems += Differences(actual, expected);
    problems += DirectReadProblems(expected);
    problems += MirrorProblems();
    if (!host::NoFlashViolations(Flash())) problems += "flash violations\n";
    if (gStateBlock.ScratchSlotsTaken != 0) problems += "a scratch slot is still taken\n";
    model_ = std::move(expected);
    return problems;
  }

  void RebootAndForgetVolatile() {
    ASSERT_NO_FATAL_FAILURE(Reboot());
    EnableMirror();
    for (auto it = model_.begin(); it != model_.end();)
      it = (it->second.Attributes & kNv) == 0 ? model_.erase(it) : std::next(it);
  }

  // One step; false (with a failure naming seed and step) when the driver and
  // the model disagree.
  bool Step(int step) {
    const std::string where = "seed " + std::to_string(GetParam()) + " step " + std::to_string(step);
    const auto kind = rng_() % 100;
    if (kind < 6) {
      RebootAndForgetVolatile();
      if (HasFatalFailure()) return false;
      const std::string problems = Settle(model_, nullptr, false);
      EXPECT_EQ(problems, "") << where << ": reboot";
      return problems.empty();
    }
    const Call call = Plan();
    const std::string what = where + ": " + call.What + " of " + Narrow(call.Target->Name) +
                             " attributes 0x" + std::to_string(call.Attributes) + " size " +
                             std::to_string(call.Data.size());
    const std::uint64_t erasesBefore = Flash().Counters().BlockEraseCalls;
    const bool cut = kind < 24 && !call.Mistake && call.Target->NonVolatile;
    if (cut) {
      // Mostly within the record written in place, sometimes deep into a reclaim.
      const std::uint64_t bytes =
          rng_() % 4 == 0 ? rng_() % 0x6000 : rng_() % (2 * call.Data.size() + 64);
      Flash().ArmPowerCutAfterBytes(bytes, GetParam() * 1000 + step);
      const EFI_STATUS status = Issue(call);
      Flash().DisarmPowerCut();
      if (Flash().PowerCutHappened()) {
        ++cuts_;
        const bool erased = Flash().Counters().BlockEraseCalls != erasesBefore;
        RebootAndForgetVolatile();
        if (HasFatalFailure()) return false;
        // The touched variable holds its old or its new value.
        std::string problems;
        const Model actual = ReadDriver(problems);
        const VarKey key = KeyOf(*call.Target);
        Model expected = model_;
        const auto found = actual.find(key);
        if (found == actual.end()) {
          expected.erase(key);
        } else {
          expected[key] = found->second;
        }
        const VarValue* old = InModel(*call.Target);
        const auto updated = AfterSuccess(call);
        const bool isOld = old ? (found != actual.end() && found->second == *old) : found == actual.end();
        const bool isNew = updated ? (found != actual.end() && found->second == *updated)
                                   : found == actual.end();
        if (!isOld && !isNew) problems += "the variable holds neither its old nor its new value\n";
        problems += Settle(std::move(expected), &call, erased);
        EXPECT_EQ(problems, "") << what << ", power cut after " << bytes << " bytes";
        return problems.empty();
      }
      // The call finished before the cut point: an ordinary call.
      return Check(call, status, what, erasesBefore);
    }
    return Check(call, Issue(call), what, erasesBefore);
  }

  bool Check(const Call& call, EFI_STATUS status, const std::string& what, std::uint64_t erasesBefore) {
    const bool erased = Flash().Counters().BlockEraseCalls != erasesBefore;
    if (erased) ++rewrites_;
    std::string problems;
    Model expected = model_;
    if (call.Mistake) {
      if (status != call.Refusal)
        problems += "status " + StatusText(status) + ", expected " + StatusText(call.Refusal) + "\n";
      problems += Settle(std::move(expected), nullptr, erased);
    } else if (status == EFI_OUT_OF_RESOURCES && call.MayRunOutOfRoom) {
      ++outOfRoom_;
      const auto after = AfterSuccess(call);
      const bool nonVolatile = call.Target->NonVolatile;
      const VariableStore& store = nonVolatile ? Main() : Volatile();
      const std::size_t room = store.GuidTableTop - store.Base - store.HeaderSize;
      const std::size_t bound = CompactedUpperBound(model_, nonVolatile, KeyOf(*call.Target),
                                                    after ? after->Data.size() : 0);
      if (bound <= room)
        problems += "out of resources although everything fits (" + std::to_string(bound) + " of " +
                    std::to_string(room) + " bytes)\n";
      problems += Settle(std::move(expected), nullptr, erased);
    } else {
      if (status != EFI_SUCCESS) problems += "status " + StatusText(status) + "\n";
      const auto after = AfterSuccess(call);
      if (after) {
        expected[KeyOf(*call.Target)] = *after;
      } else {
        expected.erase(KeyOf(*call.Target));
      }
      problems += Settle(std::move(expected), &call, erased);
    }
    EXPECT_EQ(problems, "") << what << ": " << StatusText(status);
    return problems.empty();
  }

  std::mt19937_64 rng_{GetParam()};
  Model model_;
  int cuts_ = 0;
  int secondPasses_ = 0;
  int outOfRoom_ = 0;
  int rewrites_ = 0;
  int refreshes_ = 0;
};

TEST_P(RandomSetVariableTest, AgreesWithTheModel) {
  for (int step = 0; step < kSteps; ++step) {
    if (!Step(step) || HasFatalFailure()) {
      ADD_FAILURE() << "reproduce with seed " << GetParam() << " (failed at step " << step << ")";
      return;
    }
  }
  std::printf("[ random ] seed %llu: %d steps, %d power cuts, %d rewrites, %d second passes, %d out of room, %d refreshes\n",
              static_cast<unsigned long long>(GetParam()), kSteps, cuts_, rewrites_, secondPasses_,
              outOfRoom_, refreshes_);
  RecordProperty("power_cuts", cuts_);
  RecordProperty("second_passes", secondPasses_);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSetVariableTest,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0x5EEDu, 20240611u, 987654321u));

}  // namespace
}  // namespace nvtest::system
