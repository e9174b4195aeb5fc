// The platform key enrolled and deleted after exit-boot-services in a batch,
// as an operating system does it: each write answers EFI_SUCCESS and the mode
// and "SetupMode" follow it, while a caller's own volatile write is still
// refused in that phase.
#include "key_life_fixture.h"
#include "secureboot/secure_boot_state.h"
#include "stored_variables_flash.h"

namespace nvramctl_test {
namespace {

constexpr char kPk[] = "PK";

// A caller's write that the runtime phase refuses: a new volatile variable.
std::string VolatileLine() {
  return std::string("set Volatile ") + kTestGuid + " --attrs BS,RT --data 01";
}

struct RuntimePkCase {
  const char* What;
  const char* ModeAfter;
  int SetupModeAfter;
  int PkEntriesAfter;
};

using RuntimeKeyEnrolmentTest = KeyLifeTest;

TEST_F(RuntimeKeyEnrolmentTest, APkEnrolledThenDeletedAfterExitBootServicesAnswersSuccessAndTheModeFollows) {
  WriteFlashHolding(FlashFile(),
                    {{u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {1}}});
  const RuntimePkCase cases[] = {
      {"a PK enrolled in Setup mode", "User", 0, 1},
      {"the PK deleted in User mode", "Setup", 1, 0},
  };
  int second = 0;
  for (const RuntimePkCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string data = c.PkEntriesAfter != 0 ? KeyFile("pk.esl") : Empty();
    const std::string payload = Sign(kPk, kGlobalGuidText, ++second, "pk", data);
    const std::vector<Json> documents =
        Batch({"exit-boot-services", WriteLine(kPk, kGlobalGuidText, payload), "secure-boot",
               VolatileLine()},
              1);
    ASSERT_EQ(documents.size(), 4u);
    EXPECT_EQ(documents[1]["status"], "EFI_SUCCESS") << documents[1];
    const Json& state = documents[2];
    EXPECT_EQ(state["mode"]["name"], c.ModeAfter);
    EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], c.SetupModeAfter);
    EXPECT_EQ(Entry(state, "keys", kPk)["entries"], c.PkEntriesAfter);
    EXPECT_EQ(documents[3]["status"], "EFI_INVALID_PARAMETER")
        << "a caller still creates no volatile variable at runtime";

    const Json next = State();
    EXPECT_EQ(next["mode"]["name"], c.ModeAfter) << "after a new boot";
    EXPECT_EQ(Entry(next, "keys", kPk)["entries"], c.PkEntriesAfter) << "after a new boot";
  }
}

}  // namespace
}  // namespace nvramctl_test
