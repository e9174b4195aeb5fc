// Fixture for the Linux variable tools (efivar, efibootmgr, sbkeysync) run
// against `nvramctl mount`: they find the mount through EFIVARFS_PATH, or the
// option that names it, and every run is bounded in time, so that a file
// system that stops answering fails the test instead of hanging it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "booted_tool_fixture.h"
#include "example_variables.h"
#include "mount_fixture.h"

namespace nvramctl_test {

// The global variable GUID as efivarfs file names carry it.
inline constexpr char kGlobalGuidFile[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

class LinuxToolsTest : public MountedToolTest {
 protected:
  using Json = nlohmann::json;

  // Skips the test, naming the program, when one of `programs` is not installed.
  void RequirePrograms(std::initializer_list<const char*> programs);

  // `program args` with EFIVARFS_PATH naming the mount; killed after a minute.
  ToolRun RunOnMount(const std::string& program, const std::vector<std::string>& args) const;

  // `nvramctl --json batch` of `lines` in one boot of the flash file (the
  // mount must be gone): the document of each line.
  std::vector<Json> BatchOnFlash(const std::vector<std::string>& lines) const;
};

// The bytes of the hex dump behind "Value:" in what `efivar -p` prints.
std::string EfivarValue(const std::string& printed);

// Lower-case hex of `bytes`, as nvramctl's --data takes them and its JSON prints them.
std::string Hex(const std::vector<std::uint8_t>& bytes);
std::string Hex(const std::string& bytes);

}  // namespace nvramctl_test
