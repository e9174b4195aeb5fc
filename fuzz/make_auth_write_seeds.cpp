// Writes the platform file and the seed corpus of fuzz_auth_write:
//
//   make_auth_write_seeds PLATFORM_FILE CORPUS_DIR
//
// Keys are made afresh with OpenSSL on every run and thrown away: the
// platform file holds the enrolment (the certificate lists of KEK, db, dbx
// and PK, each write signed as a key tool signs it) and the seeds hold signed
// requests against that enrolment, so nothing private is kept. Run it again
// and both change together; they must be committed together.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "auth_payload.h"
#include "fuzz/auth_write_input.h"
#include "signature_list_builder.h"
#include "tests/support/test_pki.h"

namespace {

using nvfuzz::AppendRequest;
using Bytes = std::vector<std::uint8_t>;

// Owner of every signature list built here. Being fixed, it lets two lists carrying the same hash
// number hold identical entries.
constexpr EFI_GUID kOwner = MakeGuid("0B5E6E1C-7D2A-4E38-9C41-5F6A7B8C9D0E");

// A made-up digest: byte 0 is the number and the rest are 0xC3, so equal numbers give duplicates
// on purpose. HashNumber(5) is 05 C3 C3 and so on.
nvramctl::Sha256Hash HashNumber(std::uint8_t n) {
  nvramctl::Sha256Hash hash{};
  hash.fill(0xC3);
  hash[0] = n;
  return hash;
}

Bytes Hashes(std::initializer_list<std::uint8_t> numbers) {
  std::vector<nvramctl::Sha256Hash> hashes;
  for (const std::uint8_t n : numbers) hashes.push_back(HashNumber(n));
  return nvramctl::Sha256SignatureList(kOwner, hashes);
}

Bytes CertList(const test_pki::Identity& identity) {
  return nvramctl::X509SignatureList(kOwner, test_pki::CertificateDer(*identity.Certificate));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// 2025-03-01, `second` seconds after midnight.
nvramctl::EfiTimeBytes At(std::uint32_t second) {
  // Splits the second count into hour, minute and second: 100 becomes 0:01:40. Counts must stay
  // below 86400, since the day never advances.
  return nvramctl::EfiTimeLayout({2025, 3, 1, static_cast<std::uint8_t>(second / 3600),
                                  static_cast<std::uint8_t>(second / 60 % 60),
                                  static_cast<std::uint8_t>(second % 60)});
}

// The data of a time-based write of kFuzzVariables[variable], signed by `signer`.
Bytes Signed(std::uint8_t variable, std::uint8_t bits, std::uint32_t second, const Bytes& payload,
             const test_pki::Identity& signer) {
  const nvfuzz::FuzzVariable& target = nvfuzz::kFuzzVariables[variable];
  const nvramctl::EfiTimeBytes time = At(second);
  // The signature covers name, GUID, attributes, time and payload. The same variable and bits must
  // therefore also go to AppendRequest, or the request no longer matches what was signed.
  const Bytes content = nvramctl::AuthDigestInput(target.Name, target.Guid, nvfuzz::AttributesOf(bits),
                                                  time, payload);
  return nvramctl::TimeBasedAuthPayload(
      time, test_pki::SignDetached(signer, content, {.SignedAttributes = false}), payload);
}

// A descriptor whose CertData is no signature at all: enough where the driver
// checks none (Setup mode, setup key management).
Bytes Unsigned(std::uint32_t second, const Bytes& payload) {
  // Parentheses matter: this is 40 bytes of 0x30, while braces would give a two-byte vector.
  return nvramctl::TimeBasedAuthPayload(At(second), Bytes(40, 0x30), payload);
}

// A count-based descriptor of 560 bytes with nothing valid in its key or signature.
Bytes CountBased(std::uint64_t count) {
  // Layout: 8 bytes of count, low byte first, then a 4-byte length of 552, which is 560 less the
  // count. Two 2-byte fields and the GUID bring it to 32 bytes, and the resize fills the other 528
  // with 0x11.
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  nvramctl::AppendLittleEndian(out, 552, 4);
  nvramctl::AppendLittleEndian(out, 0x0200, 2);
  nvramctl::AppendLittleEndian(out, 0x0EF1, 2);
  nvramctl::AppendGuid(out, MakeGuid("A7717414-C616-4977-9420-844712A735BF"));
  out.resize(560, 0x11);
  return out;
}

// Input is the configuration byte followed by the requests; Name becomes the file name after
// "seed_".
struct Seed {
  const char* Name;
  Bytes Input;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, because writing to a failed stream leaves it failed. Exiting
  // stops the run before later files are written.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_auth_write_seeds PLATFORM_FILE CORPUS_DIR\n");
    return 2;
  }
  using namespace nvfuzz;
  const test_pki::Identity pk = test_pki::MakeRoot("fuzz PK");
  const test_pki::Identity kek = test_pki::MakeRoot("fuzz KEK");
  const test_pki::Identity db = test_pki::MakeRoot("fuzz db");
  const test_pki::Identity newKek = test_pki::MakeRoot("fuzz KEK 2");
  const test_pki::Identity newPk = test_pki::MakeRoot("fuzz PK 2");
  // Never enrolled by the platform file, so its signatures stand for a signer the platform does
  // not know.
  const test_pki::Identity stranger = test_pki::MakeRoot("fuzz stranger");

  // Enrolled in Setup mode in this order, the PK last; stamps 1 to 4.
  const Bytes dbValue = Join({CertList(db), Hashes({0, 1, 2})});
  // The leading zero takes the place of the configuration byte. RequestsOf starts reading at
  // offset 1, so without it the first request head would lose a byte.
  Bytes platform{0};
  AppendRequest(platform, kVariableKek, kSignedWriteBits, Signed(kVariableKek, kSignedWriteBits, 1, CertList(kek), pk));
  AppendRequest(platform, kVariableDb, kSignedWriteBits, Signed(kVariableDb, kSignedWriteBits, 2, dbValue, kek));
  AppendRequest(platform, kVariableDbx, kSignedWriteBits,
                Signed(kVariableDbx, kSignedWriteBits, 3, Hashes({100, 101}), kek));
  // Self-signed: the certificate being enrolled is also the signer's. It comes last because the
  // platform leaves Setup mode with it.
  AppendRequest(platform, kVariablePk, kSignedWriteBits, Signed(kVariablePk, kSignedWriteBits, 4, CertList(pk), pk));
  WriteFile(argv[1], platform);

  const std::uint8_t w = kSignedWriteBits;
  const std::uint8_t a = kSignedAppendBits;
  std::vector<Seed> seeds;
  // The returned reference points into the vector and dies when the next seed is added, so each
  // input must be finished before seed is called again.
  auto seed = [&](const char* name, std::uint8_t configuration) -> Bytes& {
    seeds.push_back({name, Bytes{configuration}});
    return seeds.back().Input;
  };
  // Hash 1 is already enrolled in db; hash 3 and the certificate are new.
  AppendRequest(seed("db_append_certificate_and_hashes", 0), kVariableDb, a,
                Signed(kVariableDb, a, 100, Join({CertList(stranger), Hashes({1, 3})}), kek));
  AppendRequest(seed("dbx_append_hashes", 0), kVariableDbx, a,
                Signed(kVariableDbx, a, 100, Hashes({101, 102, 103, 104}), kek));
  // Stamp 2 is older than the enrolled dbx's 3, and both hashes are already present.
  AppendRequest(seed("dbx_append_known_hashes_older_stamp", 0), kVariableDbx, a,
                Signed(kVariableDbx, a, 2, Hashes({100, 101}), kek));
  AppendRequest(seed("kek_replaced_by_pk", 0), kVariableKek, w,
                Signed(kVariableKek, w, 100, Join({CertList(kek), CertList(newKek)}), pk));
  {
    Bytes& input = seed("pk_rotated_then_kek_by_new_pk", 0);
    AppendRequest(input, kVariablePk, w, Signed(kVariablePk, w, 100, CertList(newPk), pk));
    // Signed by the new PK, so it depends on the rotation before it having been accepted.
    AppendRequest(input, kVariableKek, w, Signed(kVariableKek, w, 101, CertList(newKek), newPk));
  }
  {
    Bytes& input = seed("pk_deleted_then_db_in_setup_mode", 0);
    // An empty payload without the append bit is a deletion. With the PK gone, the next request
    // needs no valid signature.
    AppendRequest(input, kVariablePk, w, Signed(kVariablePk, w, 100, {}, pk));
    AppendRequest(input, kVariableDb, w, Unsigned(101, Hashes({7, 8})));
  }
  AppendRequest(seed("db_written_by_pk", 0), kVariableDb, w,
                Signed(kVariableDb, w, 100, Hashes({9}), pk));
  {
    Bytes& input = seed("private_created_appended_other_signer", 0);
    AppendRequest(input, kVariablePrivate, w, Signed(kVariablePrivate, w, 100, {'a', 'b', 'c'}, db));
    AppendRequest(input, kVariablePrivate, a, Signed(kVariablePrivate, a, 101, {'d', 'e'}, db));
    // The stamp is still newer than the last one, so the signer is what sets this write apart.
    AppendRequest(input, kVariablePrivate, w, Signed(kVariablePrivate, w, 102, {'x'}, stranger));
  }
  // Only hash 5 is new; hashes 0, 2 and 1 and the db certificate are enrolled already. The
  // duplicates are spread over three lists.
  AppendRequest(seed("unlocked_db_append_unsigned_duplicates", kGrantSetupAccess), kVariableDb, a,
                Unsigned(100, Join({Hashes({0, 5, 2}), CertList(db), Hashes({1})})));
  {
    Bytes& input = seed("unlocked_private_bare_descriptor_delete", kGrantSetupAccess);
    AppendRequest(input, kVariablePrivate, w, Signed(kVariablePrivate, w, 100, {'p'}, db));
    // Stamp 0 is older than the variable's 100, and the descriptor has no payload after it.
    AppendRequest(input, kVariablePrivate, w, Unsigned(0, {}));
  }
  AppendRequest(seed("dbt_created_by_kek", 0), kVariableDbt, w,
                Signed(kVariableDbt, w, 100, Hashes({20, 21}), kek));
  AppendRequest(seed("os_recovery_by_kek", 0), kVariableOsRecovery, w,
                Signed(kVariableOsRecovery, w, 100, {1, 2, 3, 4}, kek));
  {
    Bytes& input = seed("count_based_delete_of_private", 0);
    // Creates the variable first, so that the count-based request meets an existing one.
    AppendRequest(input, kVariablePrivate, w, Signed(kVariablePrivate, w, 100, {'q'}, db));
    AppendRequest(input, kVariablePrivate, 0x20, CountBased(5));
  }
  {
    Bytes broken = CertList(stranger);
    // Skips the 28-byte list header, the 16-byte owner GUID and 4 bytes of the certificate. The
    // damage comes before signing, so the signature matches the broken payload.
    broken[28 + 16 + 4] ^= 0xFF;  // inside the certificate's first element
    AppendRequest(seed("db_append_malformed_first_certificate", 0), kVariableDb, a,
                  Signed(kVariableDb, a, 100, broken, kek));
  }
  AppendRequest(seed("runtime_db_append", kExitBootServicesFirst), kVariableDb, a,
                Signed(kVariableDb, a, 100, Hashes({30}), kek));
  AppendRequest(seed("private_named_kek", 0), kVariableOwnKek, w,
                Signed(kVariableOwnKek, w, 100, {'k'}, stranger));
  // The 10 trailing bytes are too few for another 28-byte list header.
  AppendRequest(seed("unlocked_kek_with_short_tail", kGrantSetupAccess), kVariableKek, w,
                Unsigned(100, Join({CertList(kek), Bytes(10, 0xEE)})));

  const std::filesystem::path corpus(argv[2]);
  // Creates missing parents and accepts an existing directory. Files of the same name are
  // overwritten, but seeds under other names stay.
  std::filesystem::create_directories(corpus);
  for (const Seed& s : seeds) WriteFile(corpus / (std::string("seed_") + s.Name), s.Input);
  std::printf("wrote %s and %zu seeds to %s\n", argv[1], seeds.size(), argv[2]);
  return 0;
}
