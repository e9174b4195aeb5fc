// Fixture for the life of a machine's secure boot keys as a platform engineer
// lives it with nvramctl: keys made with the openssl command when the suite
// starts (none is kept in the tree), signature lists of them, payloads signed
// by nvramctl sign, writes through set and append, and the state read back
// with secure-boot, each a run of the tool on the same flash file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "booted_tool_fixture.h"
#include "example_variables.h"
#include "test_keys.h"

namespace nvramctl_test {

inline constexpr char kDatabaseGuidText[] = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F";
inline constexpr char kKeyOwner[] = "11111111-2222-3333-4444-555555555555";
// Attributes of every key variable write.
inline constexpr char kKeyAttributes[] = "NV,BS,RT,AT";

struct SignOptions {
  bool Append = false;
  std::string Cert;  // the certificate file carried; empty: the signer's own
};

class KeyLifeTest : public BootedToolTest {
 protected:
  using Json = nlohmann::json;

  // Keys: "pk", "kek", "dbr" and "other" self-signed; "kekleaf" issued by
  // kek, "dbrleaf" by dbr. Lists: NAME.esl, one X.509 list of NAME.crt.
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static std::string KeyFile(const std::string& file);
  // A fresh directory for the suite's keys, where KeyFile looks: the start of
  // a suite that makes keys of its own.
  static void MakeKeyDirectory();
  static const std::filesystem::path& KeyDirectory() { return keys_; }

  // "2025-01-01 HH:MM:SS", `second` seconds into the day.
  static std::string Time(int second);

  // nvramctl sign NAME GUID at Time(`second`) by `signer` over `data` (a path);
  // returns the payload's path.
  std::string Sign(const std::string& name, const std::string& guid, int second,
                   const std::string& signer, const std::string& data,
                   const SignOptions& options = {});
  // An empty file, the data of a signed delete.
  std::string Empty() const;

  // set (append) NAME GUID --attrs kKeyAttributes --file PAYLOAD.
  ToolRun Write(const std::string& name, const std::string& guid, const std::string& payload,
                bool append = false) const;
  // The write succeeds, saying EFI_SUCCESS.
  void ExpectAccepted(const std::string& name, const std::string& guid, const std::string& payload,
                      bool append = false) const;
  // The write fails with `status` named on stderr in one line, exit 1, and the
  // flash file stays byte for byte as it was.
  void ExpectRefused(const std::string& name, const std::string& guid, const std::string& payload,
                     const char* status, bool append = false) const;

  // The batch line of that write.
  static std::string WriteLine(const std::string& name, const std::string& guid,
                               const std::string& payload, bool append = false);
  // Runs `lines` in one boot (`batch --json`), which must exit `exitCode`;
  // the document of each line. Volatile variables, such as the "SetupMode"
  // a mode change writes, live only that long.
  std::vector<Json> Batch(const std::vector<std::string>& lines, int exitCode = 0) const;
  // The write, accepted, then secure-boot in the same boot.
  Json AcceptedThenState(const std::string& name, const std::string& guid,
                         const std::string& payload, bool append = false) const;

  // secure-boot --json.
  Json State() const;
  // The entry of `section` ("variables" or "keys") named `name`.
  static Json Entry(const Json& state, const char* section, const std::string& name);

  std::string FlashBytes() const;

 private:
  static inline std::filesystem::path keys_;
  int payloads_ = 0;
};

}  // namespace nvramctl_test
