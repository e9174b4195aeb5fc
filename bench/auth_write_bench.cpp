// The driver's own cost of an authenticated write against the signature
// service's: AuthenticateWrite called directly, as SetVariableCore calls it,
// on a machine booted through the driver's entry point with PK and KEK
// enrolled and the host's OpenSSL signature service installed.
//
// A stored value is limited to 0xFFFF bytes, which holds some 1,360 SHA-256
// entries, so the dbx appends onto 500 to 2,000 entries are given the existing
// dbx in a buffer of the program's, as SetVariableCore would hand over the
// stored value; one case appends onto the largest dbx that the store takes,
// read back from it. Every call gets a fresh copy of the request, since the
// duplicate removal compacts the payload in place.
//
//   bench_auth_write                     Google Benchmark; service_cpu_ns is the
//                                        service's share of each call's CPU time
//   bench_auth_write --calls=N           N calls of each case, for callgrind:
//                                        each case's calls are counted apart
//                                        (see auth_write_instructions.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NVRAM_BENCH_CALLGRIND 1
#endif

#include "auth_payload.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "secureboot/authenticate_write.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_state.h"
#include "signature_list_builder.h"
#include "tests/support/test_pki.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr UINT64 kRegionSize = 0x40000;
constexpr UINT32 kKeyAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                  EFI_VARIABLE_RUNTIME_ACCESS |
                                  EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT32 kAppendAttributes = kKeyAttributes | EFI_VARIABLE_APPEND_WRITE;
constexpr EFI_GUID kOwner = MakeGuid("3C9E2F61-8A4B-4D17-B05E-7F1A2C3D4E5F");
constexpr UINTN kMaxRequestSize = 0xFFFF;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_auth_write: %s\n", what);
    std::exit(1);
  }
}

// Entries numbered from `first`: distinct numbers, distinct hashes.
Bytes HashList(std::uint32_t first, std::uint32_t count) {
  std::vector<nvramctl::Sha256Hash> hashes(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t number = first + i;
    hashes[i].fill(0x6B);
    std::memcpy(hashes[i].data(), &number, sizeof number);
  }
  return nvramctl::Sha256SignatureList(kOwner, hashes);
}

// 2025-06-01, `second` seconds after midnight.
nvramctl::EfiTimeBytes At(std::uint32_t second) {
  return nvramctl::EfiTimeLayout({2025, 6, 1, static_cast<std::uint8_t>(second / 3600),
                                  static_cast<std::uint8_t>(second / 60 % 60),
                                  static_cast<std::uint8_t>(second % 60)});
}

Bytes SignedWrite(const char16_t* name, const EFI_GUID& guid, UINT32 attributes,
                  std::uint32_t second, const Bytes& payload, const test_pki::Identity& signer) {
  const nvramctl::EfiTimeBytes time = At(second);
  const Bytes content = nvramctl::AuthDigestInput(name, guid, attributes, time, payload);
  return nvramctl::TimeBasedAuthPayload(
      time, test_pki::SignDetached(signer, content, {.SignedAttributes = false}), payload);
}

// The signature service as the driver finds it, with the time spent in it
// added up: each member forwards to the host's OpenSSL service.
struct TimedService {
  SignatureServiceProtocol Protocol;  // first: the driver hands this back as This
  SignatureServiceProtocol* Real;
  std::uint64_t Nanoseconds;
};
TimedService gTimed;

// The thread's CPU time, so that the split holds on a loaded machine, as
// Google Benchmark's CPU column does.
std::uint64_t CpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

template <typename Call>
EFI_STATUS Timed(Call call) {
  const std::uint64_t start = CpuNanoseconds();
  const EFI_STATUS status = call();
  gTimed.Nanoseconds += CpuNanoseconds() - start;
  return status;
}

EFI_STATUS EFIAPI TimedPkcs1(SignatureServiceProtocol*, const CryptoHandle* key, const CryptoHandle* hash,
                             const UINT8* signature, UINTN signatureSize, UINT32 flags) {
  return Timed([&] { return gTimed.Real->VerifyPkcs1Signature(gTimed.Real, key, hash, signature, signatureSize, flags); });
}
EFI_STATUS EFIAPI TimedSignedData(SignatureServiceProtocol*, const UINT8* signedData, UINTN signedDataSize,
                                  const UINT8* trusted, UINTN trustedSize, VOID** data, UINT64* dataSize,
                                  UINT8 operation, UINT32 flags) {
  return Timed([&] {
    return gTimed.Real->VerifySignedData(gTimed.Real, signedData, signedDataSize, trusted, trustedSize, data,
                                         dataSize, operation, flags);
  });
}
EFI_STATUS EFIAPI TimedHash(SignatureServiceProtocol*, const EFI_GUID* algorithm, UINTN count,
                            const VOID* const* elements, const UINT64* lengths, UINT8* digest) {
  return Timed([&] { return gTimed.Real->HashData(gTimed.Real, algorithm, count, elements, lengths, digest); });
}

// One call of AuthenticateWrite: a request, the variable's existing value and
// what the record writers know of it.
struct WriteCase {
  std::string Label;
  const char16_t* Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  Bytes Request;
  Bytes Existing;
  VariableAuthInfo AuthInfo;
  UINTN PayloadLeft;  // what the call must leave to be stored
};

EFI_STATUS Call(const WriteCase& write, Bytes& work) {
  work.assign(write.Request.begin(), write.Request.end());
  void* data = work.data();
  UINTN size = work.size();
  VariableAuthInfo info = write.AuthInfo;
  const EFI_STATUS status = AuthenticateWrite(write.Name, &write.Guid, &write.Attributes, &data, &size,
                                              write.Existing.data(), write.Existing.size(), &info);
  Require(status == EFI_SUCCESS && size == write.PayloadLeft, "a write the driver does not accept as expected");
  return status;
}

// The machine with PK and KEK enrolled, and the cases to run on it.
class Platform {
 public:
  Platform() {
    host::BootOptions options;
    options.RegionSize = kRegionSize;
    options.SmramSize = UINTN{16} << 20;
    machine_ = std::make_unique<host::BootedMachine>(flash_, options);
    client_ = std::make_unique<host::VariableClient>(*machine_);
    Require(machine_->Boot() == EFI_SUCCESS, "boot");
    Require(client_->Set(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID,
                         kKeyAttributes & ~EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS,
                         {SECURE_BOOT_SETUP}) == EFI_SUCCESS,
            "Setup mode");
    Require(machine_->Boot() == EFI_SUCCESS, "boot in Setup mode");
    Require(Set(u"KEK", EFI_GLOBAL_VARIABLE, kKeyAttributes, Certificate(kek_), pk_) == EFI_SUCCESS, "KEK");
    Require(Set(u"PK", EFI_GLOBAL_VARIABLE, kKeyAttributes, Certificate(pk_), pk_) == EFI_SUCCESS, "PK");
    Require(machine_->Boot() == EFI_SUCCESS && gSecureBoot.SecureBootState == SECURE_BOOT_USER, "User mode");
  }

  // A dbx append of `added` new entries onto `existing` entries given in a buffer.
  WriteCase DbxAppend(std::uint32_t existing, std::uint32_t added) {
    const Bytes payload = HashList(existing, added);
    return {"dbx_append/" + std::to_string(added) + "_onto_" + std::to_string(existing),
            u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, kAppendAttributes,
            SignedWrite(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, kAppendAttributes, ++clock_, payload, kek_),
            HashList(0, existing), StoredAuthInfo(), payload.size()};
  }

  // A dbx append of `added` entries onto the largest dbx the store takes:
  // one write as large as a request may be, then appends while they fit.
  WriteCase DbxAppendOntoLargestStored(std::uint32_t added) {
    const std::uint32_t descriptor =
        static_cast<std::uint32_t>(SignedWrite(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, kKeyAttributes, 1,
                                               HashList(0, 1), kek_).size() - HashList(0, 1).size());
    std::uint32_t stored = static_cast<std::uint32_t>((kMaxRequestSize - descriptor - 28) / 48);
    Require(Set(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, kKeyAttributes, HashList(0, stored), kek_) == EFI_SUCCESS,
            "the largest single dbx write");
    for (std::uint32_t step = 64; step > 0; step /= 2) {
      while (Set(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, kAppendAttributes, HashList(stored, step), kek_) ==
             EFI_SUCCESS) {
        stored += step;
      }
    }
    Bytes value;
    Require(client_->Get(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, nullptr, &value) == EFI_SUCCESS, "dbx");
    WriteCase write = DbxAppend(stored, added);
    write.Label = "dbx_append/" + std::to_string(added) + "_onto_largest_stored_" + std::to_string(stored) +
                  "_entries_" + std::to_string(value.size()) + "_bytes";
    write.Existing = value;
    return write;
  }

  // A new KEK, signed by the PK, replacing the enrolled one.
  WriteCase KekWrite() {
    const Bytes payload = Certificate(newKek_);
    Bytes existing;
    Require(client_->Get(u"KEK", EFI_GLOBAL_VARIABLE, nullptr, &existing) == EFI_SUCCESS, "KEK");
    return {"kek_write_signed_by_pk", u"KEK", EFI_GLOBAL_VARIABLE, kKeyAttributes,
            SignedWrite(u"KEK", EFI_GLOBAL_VARIABLE, kKeyAttributes, ++clock_, payload, pk_), existing,
            StoredAuthInfo(), payload.size()};
  }

 private:
  static Bytes Certificate(const test_pki::Identity& identity) {
    return nvramctl::X509SignatureList(kOwner, test_pki::CertificateDer(*identity.Certificate));
  }
  // An existing time-based variable, stamped before every request here.
  static VariableAuthInfo StoredAuthInfo() {
    VariableAuthInfo info{};
    info.Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
    return info;
  }
  EFI_STATUS Set(const char16_t* name, const EFI_GUID& guid, UINT32 attributes, const Bytes& payload,
                 const test_pki::Identity& signer) {
    return client_->Set(name, guid, attributes, SignedWrite(name, guid, attributes, ++clock_, payload, signer));
  }

  test_pki::Identity pk_ = test_pki::MakeRoot("bench PK");
  test_pki::Identity kek_ = test_pki::MakeRoot("bench KEK");
  test_pki::Identity newKek_ = test_pki::MakeRoot("bench KEK 2");
  host::NorFlash flash_{2 * kRegionSize};
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
  std::uint32_t clock_ = 0;
};

std::vector<WriteCase> MakeCases(Platform& platform) {
  std::vector<WriteCase> cases;
  for (const std::uint32_t existing : {500u, 1000u, 2000u}) cases.push_back(platform.DbxAppend(existing, 200));
  for (const std::uint32_t added : {50u, 100u}) cases.push_back(platform.DbxAppend(2000, added));
  cases.push_back(platform.DbxAppendOntoLargestStored(200));
  cases.push_back(platform.KekWrite());
  return cases;
}

void RunCase(benchmark::State& state, const WriteCase* write) {
  Bytes work;
  SignatureServiceProtocol* const real = gSecureBoot.SignatureService;
  gTimed = {{TimedPkcs1, TimedSignedData, TimedHash}, real, 0};
  gSecureBoot.SignatureService = &gTimed.Protocol;
  for (auto _ : state) benchmark::DoNotOptimize(Call(*write, work));
  gSecureBoot.SignatureService = real;
  state.counters["service_cpu_ns"] =
      benchmark::Counter(static_cast<double>(gTimed.Nanoseconds), benchmark::Counter::kAvgIterations);
  state.counters["request_bytes"] = static_cast<double>(write->Request.size());
  state.counters["existing_bytes"] = static_cast<double>(write->Existing.size());
}

// `calls` calls of every case; under callgrind the counts of each case are
// dumped apart, named after it.
void RunForCallgrind(const std::vector<WriteCase>& cases, int calls) {
  Bytes work;
  for (const WriteCase& write : cases) {
#ifdef NVRAM_BENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    for (int i = 0; i < calls; ++i) (void)Call(write, work);
#ifdef NVRAM_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(write.Label.c_str());
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  Platform platform;
  const std::vector<WriteCase> cases = MakeCases(platform);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) {
      RunForCallgrind(cases, std::atoi(argv[i] + 8));
      return 0;
    }
  }
  for (const WriteCase& write : cases) {
    benchmark::RegisterBenchmark(("AuthenticateWrite/" + write.Label).c_str(), RunCase, &write)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
