// The update check walks the two images side by side instead of looking every
// variable up by name; on seeded random pairs of images (repeated names, other
// orders, both name encodings, deleted and unnamed records, locked variables)
// it must answer exactly what the lookup-by-name comparison below answers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "services/defaults_image_check.h"
#include "services/services_state.h"
#include "services/set_variable_parameters.h"
#include "services/variable_lock_list.h"
#include "store/driver_flags.h"
#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"
#include "tests/services/support/defaults_images.h"
#include "tests/support/memory_store_test.h"

namespace nvtest {
namespace {

// Both name and GUID must match: the random images also hold this name under another GUID, which
// gets no exception.
bool IsPlatformLang(const std::u16string& name, const EFI_GUID& guid) {
  return name == u"PlatformLang" && GuidEquals(guid, EFI_GLOBAL_VARIABLE);
}

std::vector<std::pair<std::u16string, EFI_GUID>> Names(VariableStore* store, UINTN room) {
  std::vector<std::pair<std::u16string, EFI_GUID>> names;
  // The zero fill matters, because an empty name starts the enumeration. The extra element leaves
  // room when the byte count is odd.
  std::vector<CHAR16> name(room / 2 + 1, 0);
  EFI_GUID guid{};
  for (;;) {
    // Reset for each call, since the enumeration replaces it with the length of the name it
    // returns.
    UINTN size = room;
    const EFI_STATUS status = GetNextVariableInStore(&size, name.data(), &guid, store);
    if (status != EFI_SUCCESS) {
      if (status != EFI_NOT_FOUND) names.push_back({u"", guid});  // stands for the error
      return names;
    }
    names.push_back({name.data(), guid});
  }
}

// Every variable of the new image looked up by name in both images, then every
// variable of the present image looked up in the new one.
EFI_STATUS ReferenceCheck(VariableStore current, Bytes image) {
  VariableStore next = DescribeStore(image, kDefaultsStoreFlags);
  const UINTN room = image.size();
  // Unsigned on purpose: a smaller image wraps, and so does the value difference it is compared
  // with. An image 16 bytes shorter gives 2^64 - 16, as does a value going from 20 bytes to 4.
  UINT64 sizeDifference = image.size() - current.Size;
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<CHAR16> name(room / 2 + 1, 0);
  EFI_GUID guid{};
  Bytes newValue(room), currentValue(room);
  for (;;) {
    UINTN nameSize = room;
    status = GetNextVariableInStore(&nameSize, name.data(), &guid, &next);
    if (status == EFI_NOT_FOUND) {
      status = EFI_SUCCESS;
      break;
    }
    if (EFI_ERROR(status)) break;
    UINT32 a1 = 0, a0 = 0;
    // Both sizes go in as capacities and come back as lengths, so they are set again for each
    // variable.
    UINTN s1 = room, s0 = room;
    status = GetVariableFromStore(name.data(), &guid, &a1, &s1, newValue.data(), &next, nullptr);
    // A name that is enumerated but cannot be looked up is a refusal, not the normal end of the
    // list, which uses the same status.
    if (status == EFI_NOT_FOUND) status = EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) break;
    if (EFI_ERROR(CheckSetVariableParameters(name.data(), &guid, a1, s1, newValue.data()))) {
      status = EFI_ACCESS_DENIED;
      break;
    }
    const bool locked = IsVariableLocked(name.data(), &guid) == EFI_WRITE_PROTECTED;
    status =
        GetVariableFromStore(name.data(), &guid, &a0, &s0, currentValue.data(), &current, nullptr);
    if (status == EFI_NOT_FOUND) status = EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) break;
    // Refusal is the default from here on: each bare break below leaves with it, and only a
    // variable that passes every comparison sets success again.
    status = EFI_ACCESS_DENIED;
    if (s0 != s1) {
      // PlatformLang may change length only if that accounts for the whole change in image size:
      // 0x100 to 0x104 allows a value to go from 5 bytes to 9.
      if (!IsPlatformLang(name.data(), guid) || sizeDifference != UINT64{s1} - s0) break;
      // The difference is now used up. A second variable of another length would be compared with
      // 0 and refused.
      sizeDifference = 0;
    }
    if (a0 != a1) break;
    // A locked variable may only grow, with its old bytes kept in front. The length test comes
    // first so that memcmp compares s0 bytes only when the new value has at least that many.
    if (locked && (s0 > s1 || std::memcmp(currentValue.data(), newValue.data(), s0) != 0)) break;
    status = EFI_SUCCESS;
  }
  // Tested before status, so an unexplained size change gives EFI_ACCESS_DENIED even if the loop
  // ended with another error.
  if (sizeDifference != 0) return EFI_ACCESS_DENIED;
  if (EFI_ERROR(status)) return status;
  for (const auto& [held, heldGuid] : Names(&current, room)) {
    // The loop above cannot see a variable that the new image dropped; this pass does. An empty
    // name is the error marker from Names and is refused too.
    if (held.empty() || FindVariableInStore(held.c_str(), &heldGuid, nullptr, &next) == nullptr) {
      return EFI_ACCESS_DENIED;
    }
  }
  return EFI_SUCCESS;
}

// Kept short so that up to six random variables often repeat a name.
const std::u16string kNames[] = {u"A", u"B", u"Ab", u"Dflt", u"PlatformLang", u"Lang"};

DefaultVariable RandomVariable(std::mt19937& random) {
  const std::u16string& name = kNames[random() % std::size(kNames)];
  // Index 0 comes up in 5 of 8 draws, 1/4 outright and half of the other 3/4, and index 1 in the
  // rest.
  const std::uint8_t guidIndex = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random() % 2);
  std::uint8_t flags = random() % 4 == 0 ? 0 : kAsciiName;
  if (random() % 3 != 0) flags |= kRuntime;
  return {name, guidIndex, flags, Filler(1 + random() % 6, static_cast<std::uint32_t>(random()))};
}

// One change of a kind the check must notice, or none.
void Mutate(DefaultsImage& image, std::mt19937& random) {
  auto& vars = image.Variables;
  // Avoids a modulo by zero. Position 0 is still valid for the insertion into an empty list.
  const std::size_t at = vars.empty() ? 0 : random() % vars.size();
  switch (random() % 9) {
    case 0: break;
    case 1: if (!vars.empty()) vars[at].Value = Filler(vars[at].Value.size(), static_cast<std::uint32_t>(random())); break;
    case 2: std::shuffle(vars.begin(), vars.end(), random); break;
    case 3: if (!vars.empty()) vars.erase(vars.begin() + at); break;
    case 4: vars.insert(vars.begin() + at, RandomVariable(random)); break;
    // Repeats a record under the same name and GUID, so a lookup by name and a walk through the
    // records can meet different copies.
    case 5: if (!vars.empty()) vars.insert(vars.begin() + at, vars[at]); break;
    case 6: if (!vars.empty()) vars[at].Flags ^= kRuntime; break;
    case 7: if (!vars.empty()) vars[at].Flags ^= kAsciiName; break;
    case 8:
      if (!vars.empty()) {
        // The value grows by 0 to 2 bytes. Half the time the image grows by the same amount, which
        // PlatformLang is allowed, and otherwise by 0 to 3, which may not match.
        const std::size_t grown = random() % 3;
        vars[at].Value.resize(vars[at].Value.size() + grown, 0x20);
        image.Size += random() % 2 == 0 ? grown : random() % 4;
      }
      break;
  }
}

class DefaultsImageEquivalenceTest : public MemoryStoreTest {
 protected:
  // The main store: one record holding `present` as "StdDefaults".
  VariableStore* InstallMainStore(const Bytes& present) {
    StoreImageBuilder main(0x1000);
    main.Guid(0, kDefaultsImageGuid);
    main.HeadRecord(kValid | kAsciiName, 0, u"StdDefaults", present);
    mainImage_ = main.Image();
    gStateBlock.StoreCount = 0;
    VariableStore* store = Install(WritableStore(mainImage_));
    gStateBlock.MainStore = store;
    return store;
  }

  void LockRandomNames(std::mt19937& random) {
    // Backed by 64-bit elements for alignment, hence the division by 8. It is zeroed each time so
    // that no lock from the previous seed remains.
    lockPool_.assign(VARIABLE_LOCK_POOL_SIZE / 8, 0);
    ASSERT_STATUS(EFI_SUCCESS, InstallVariableLockPool(lockPool_.data(), VARIABLE_LOCK_POOL_SIZE));
    for (const std::u16string& name : kNames) {
      // The GUID is drawn apart from the images, so a lock can also fall on a name that an image
      // holds only under the other GUID.
      const EFI_GUID& guid = random() % 2 == 0 ? kImageOwnGuid : EFI_GLOBAL_VARIABLE;
      if (random() % 3 == 0) {
        ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(name.c_str(), &guid));
      }
    }
    // Drawn after the requests, so they are all made under the initial flags.
    gDriverFlags.ReadyToLockReached = static_cast<BOOLEAN>(random() % 2);
  }

  void TearDown() override {
    gServices = {};
    MemoryStoreTest::TearDown();
  }

  Bytes mainImage_;
  std::vector<UINT64> lockPool_;
};

TEST_F(DefaultsImageEquivalenceTest, SameAnswerAsLookingEveryVariableUpByName) {
  std::size_t allowed = 0;
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Globals start afresh for each seed, so a failure can be repeated from the seed in the trace
    // alone.
    gServices = {};
    gDriverFlags = kInitialDriverFlags;
    ASSERT_NO_FATAL_FAILURE(LockRandomNames(random));

    DefaultsImage present;
    present.Size = 0x100 + random() % 0x80;
    for (std::size_t n = random() % 7; n > 0; --n) present.Variables.push_back(RandomVariable(random));
    DefaultsImage next = present;
    // Zero to two changes. With none, the images differ at most by a deleted record, which keeps
    // the allowed answer common.
    for (std::size_t n = random() % 3; n > 0; --n) Mutate(next, random);

    Bytes presentBytes = present.Build();
    if (random() % 5 == 0 && !present.Variables.empty()) {
      presentBytes[9] &= static_cast<std::uint8_t>(~kValid);  // the first record deleted
    }
    Bytes nextBytes = next.Build();
    // The new image can lose its first record independently of the present one, so a deletion may
    // be on either side, both or neither.
    if (random() % 8 == 0 && !next.Variables.empty()) nextBytes[9] &= static_cast<std::uint8_t>(~kValid);

    VariableStore* main = InstallMainStore(presentBytes);
    VariableStore current{};
    ASSERT_NE(OpenNestedStore(u"StdDefaults", main, &current), nullptr);
    // Works on its own copies of the store description and the image, so the real check afterwards
    // gets the same input.
    const EFI_STATUS expected = ReferenceCheck(current, nextBytes);
    const EFI_STATUS actual =
        CheckDefaultsImageUpdate(u"StdDefaults", nextBytes.size(), nextBytes.data());
    // Compares the exact status, not merely success or failure, and stops at the first seed that
    // disagrees.
    ASSERT_STATUS(expected, actual);
    ASSERT_EQ(mainImage_[0], 'N') << "the main store image is not written";
    allowed += actual == EFI_SUCCESS;
  }
  // Without this the comparison could pass with both sides refusing nearly everything. More than
  // 300 of the 3000 seeds, over a tenth, must be allowed.
  EXPECT_GT(allowed, 300u) << "the random images exercise the allowed path too";
}

}  // namespace
}  // namespace nvtest
