// The name cache through start-up and the runtime phase: built at every boot,
// left out when its pool cannot be had (and the driver works all the same),
// dropped by the exit-boot-services call with every answer kept.
#include <gtest/gtest.h>

#include "store/name_cache.h"
#include "store/store_state.h"
#include "tests/variable_smm/startup_fixture.h"

namespace nvtest {
namespace {

using NameCacheStartUpTest = StartUpTest;

// A new variable reads back; a name no store holds is not found.
void ExpectWritesAndReads(host::VariableClient& client) {
  ASSERT_EQ(client.Set(u"Cached", kVendorGuid, kNvBsRtAttributes, {1, 2, 3}), EFI_SUCCESS);
  Bytes data;
  EXPECT_EQ(client.Get(u"Cached", kVendorGuid, nullptr, &data), EFI_SUCCESS);
  EXPECT_EQ(data, Bytes({1, 2, 3}));
  EXPECT_EQ(client.Get(u"Uncached", kVendorGuid, nullptr, &data), EFI_NOT_FOUND);
}

TEST_F(NameCacheStartUpTest, EveryBootBuildsTheCacheAndExitBootServicesDropsIt) {
  Make();
  BootOk();
  EXPECT_TRUE(NameCachePresent());
  ASSERT_NO_FATAL_FAILURE(ExpectWritesAndReads(Client()));
  std::vector<host::VariableClient::Listed> listed;
  ASSERT_EQ(Client().List(&listed), EFI_SUCCESS);
  std::vector<Bytes> before(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    ASSERT_EQ(Client().Get(listed[i].Name, listed[i].Guid, nullptr, &before[i]), EFI_SUCCESS);
  }

  ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);
  EXPECT_FALSE(NameCachePresent());
  // What the runtime phase still shows reads as before; the rest is hidden.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    Bytes data;
    if (Client().Get(listed[i].Name, listed[i].Guid, nullptr, &data) != EFI_SUCCESS) continue;
    ++shown;
    EXPECT_EQ(data, before[i]) << Narrow(listed[i].Name);
  }
  std::vector<host::VariableClient::Listed> after;
  ASSERT_EQ(Client().List(&after), EFI_SUCCESS);
  EXPECT_EQ(after.size(), shown);
  EXPECT_GT(shown, 0u);

  BootOk();  // the next boot has it again
  EXPECT_TRUE(NameCachePresent());
}

TEST_F(NameCacheStartUpTest, WithoutItsPoolTheDriverStartsAndAnswersByScanning) {
  // Fail each page allocation of start-up in turn: the one that is the
  // cache's node pool leaves a working driver without the cache.
  bool found = false;
  for (std::uint64_t nth = 1; nth <= 16 && !found; ++nth) {
    Make();
    Machine().BeforeEntry(
        [nth](host::BootedMachine& m) { m.Platform().Smram().FailPageAllocation(nth); });
    if (Boot() != EFI_SUCCESS || NameCachePresent()) continue;
    found = true;
    Platform().Smram().ClearInjectedFailures();
    ASSERT_NO_FATAL_FAILURE(ExpectWritesAndReads(Client()));
  }
  EXPECT_TRUE(found) << "no failed page allocation left the driver running without the cache";
}

}  // namespace
}  // namespace nvtest
