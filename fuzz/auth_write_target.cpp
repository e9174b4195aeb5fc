// libFuzzer target: whole authenticated SetVariable requests, delivered as
// communication SMIs to one platform with PK, KEK, db and dbx enrolled and
// the host's OpenSSL signature service installed (input format in
// auth_write_input.h).
//
// The platform is made once: a first boot in Setup mode, then the enrolment
// requests of auth_write_platform.bin (the PK last), written by the seed
// generator with keys it made and threw away; only certificates and
// signatures are kept. Every input starts from a power-on on that flash.
//
// Checked around every request: a refused write changes no variable the
// driver serves; an accepted one leaves its variable old, deleted or as its
// payload says (CheckAcceptedWrite). After the last request every store walks
// cleanly, every variable reads back, no scratch slot is held and the flash
// part saw no misuse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/little_endian.h"
#include "fuzz/auth_write_checks.h"
#include "fuzz/auth_write_input.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/store_image_readers.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/flash/nor_flash.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_state.h"
#include "store/state_block.h"

namespace {

constexpr UINT64 kRegionSize = 0x10000;
constexpr EFI_GUID kSystemAccessGuid = MakeGuid("E770BB69-BCB4-4D04-9E97-23FF9456FEAC");

struct Request {
  const nvfuzz::FuzzVariable* Variable;
  UINT32 Attributes;
  std::span<const std::uint8_t> Data;
};

// Splits the requests after the configuration byte; a head cut short ends them.
std::vector<Request> RequestsOf(std::span<const std::uint8_t> input) {
  std::vector<Request> requests;
  std::size_t at = 1;
  while (requests.size() < nvfuzz::kMaxRequests && input.size() - at >= nvfuzz::kRequestHeadSize) {
    const std::uint8_t* head = input.data() + at;
    at += nvfuzz::kRequestHeadSize;
    std::size_t length = ReadLe16(head + 2);
    if (length > input.size() - at) length = input.size() - at;
    requests.push_back({&nvfuzz::kFuzzVariables[head[0] % 8], nvfuzz::AttributesOf(head[1]),
                        input.subspan(at, length)});
    at += length;
  }
  return requests;
}

EFI_STATUS Send(host::VariableClient& client, const Request& request) {
  return client.Set(request.Variable->Name, request.Variable->Guid, request.Attributes,
                    std::vector<std::uint8_t>(request.Data.begin(), request.Data.end()));
}

struct EnrolledPlatform {
  host::NorFlash Flash{2 * kRegionSize};
  host::BootedMachine Machine{Flash, nvfuzz::SmallMachine(kRegionSize)};
  host::VariableClient Client{Machine};
  std::vector<std::uint8_t> Enrolled;  // the flash contents every input starts from
};

EnrolledPlatform* MakePlatform() {
  std::ifstream file(NVRAM_FUZZ_AUTH_WRITE_PLATFORM, std::ios::binary);
  const std::vector<std::uint8_t> enrolment((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
  FUZZ_CHECK(!enrolment.empty());
  auto* platform = new EnrolledPlatform;
  FUZZ_CHECK(platform->Machine.Boot() == EFI_SUCCESS);
  FUZZ_CHECK(platform->Client.Set(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID,
                                  EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                      EFI_VARIABLE_RUNTIME_ACCESS,
                                  {SECURE_BOOT_SETUP}) == EFI_SUCCESS);
  FUZZ_CHECK(platform->Machine.Boot() == EFI_SUCCESS);
  for (const Request& request : RequestsOf(enrolment)) {
    FUZZ_CHECK(Send(platform->Client, request) == EFI_SUCCESS);
  }
  FUZZ_CHECK(platform->Machine.Boot() == EFI_SUCCESS);
  FUZZ_CHECK(gSecureBoot.SecureBootState == SECURE_BOOT_USER);
  platform->Enrolled = platform->Flash.Snapshot();
  return platform;
}

EnrolledPlatform& Platform() {
  static EnrolledPlatform* const platform = MakePlatform();
  return *platform;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  EnrolledPlatform& platform = Platform();
  platform.Flash.Restore(platform.Enrolled);
  platform.Flash.Reboot();
  FUZZ_CHECK(platform.Machine.Boot() == EFI_SUCCESS);
  host::VariableClient& client = platform.Client;
  if ((data[0] & nvfuzz::kGrantSetupAccess) != 0) {
    FUZZ_CHECK(client.Set(u"SystemAccess", kSystemAccessGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, {0}) ==
               EFI_SUCCESS);
  }
  if ((data[0] & nvfuzz::kExitBootServicesFirst) != 0) FUZZ_CHECK(client.ExitBootServices() == EFI_SUCCESS);

  // FUZZ_AUTH_WRITE_TRACE=1 prints each request's outcome, to see how deep a seed goes.
  static const bool trace = std::getenv("FUZZ_AUTH_WRITE_TRACE") != nullptr;
  nvfuzz::ServedVariables served = nvfuzz::ReadServedVariables(client);
  for (const Request& request : RequestsOf({data, size})) {
    const EFI_STATUS status = Send(client, request);
    if (trace) {
      std::fprintf(stderr, "request %zu %04x %zu bytes: status 0x%llx\n",
                   static_cast<std::size_t>(request.Variable - nvfuzz::kFuzzVariables),
                   request.Attributes, request.Data.size(), static_cast<unsigned long long>(status));
    }
    nvfuzz::ServedVariables now = nvfuzz::ReadServedVariables(client);
    if (EFI_ERROR(status)) {
      FUZZ_CHECK(now == served);
    } else {
      nvfuzz::CheckAcceptedWrite({request.Variable, request.Attributes, request.Data}, served, now);
    }
    served = std::move(now);
  }

  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) nvfuzz::WalkStore(gStateBlock.StoreList[i]);
  nvfuzz::ReadEveryName(nvfuzz::WalkAllNames());
  FUZZ_CHECK(gStateBlock.ScratchSlotsTaken == 0);
  FUZZ_CHECK(platform.Flash.Violations().empty());
  return 0;
}
