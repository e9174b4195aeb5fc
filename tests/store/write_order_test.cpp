// The order in which the record writers program a record: header with an
// erased signature first, then the GUID table entry before the index, the name
// one character per write, prefix, data and trailer field by field, the
// signature last, and the link from the older record only after that. A power
// cut between any two writes then leaves a store that readers understand.
#include <gtest/gtest.h>

#include <functional>

#include "store/delete_record.h"
#include "store/variable_auth_info.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

constexpr std::size_t kImageSize = 512;
// 10 header bytes, 1 index byte, 2 name bytes and 1 data byte; the next record therefore starts at
// offset 14.
constexpr std::size_t kFree = 14;  // the store's one record "A" ends here

LoggedCall W(std::ptrdiff_t offset, Bytes bytes) {
  // Read before bytes is moved into the call, which may leave the vector empty.
  const std::size_t size = bytes.size();
  return {AccessCall::WriteRange, offset, size, std::move(bytes)};
}
// The writers bracket a whole record operation with the full store range, while a deletion
// brackets one byte.
LoggedCall Begin() { return {AccessCall::BeginWrite, 0, kImageSize, {}}; }
LoggedCall End() { return {AccessCall::EndWrite, 0, kImageSize, {}}; }

// The header as first programmed: the signature is still erased, so readers do not take it for a
// record, and the three link bytes at offset 6 stay at 0xFF for a later update to fill in. The
// size is stored low byte first.
Bytes Unsigned(std::uint16_t size, std::uint8_t flags) {
  return {0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(size >> 8), 0xFF, 0xFF, 0xFF, flags};
}
const Bytes kSignature = {'N', 'V', 'A', 'R'};

// Each field is filled with one repeated value, so it can be recognized in the expected writes.
VariableAuthInfo Auth(std::uint8_t stamp, std::uint8_t digest) {
  VariableAuthInfo info{};
  for (auto& b : info.AuthStamp) b = stamp;
  for (auto& b : info.AuthDigest) b = digest;
  return info;
}

// One writer call with the exact sequence of store accesses that it must produce.
struct OrderCase {
  const char* What;
  bool AuthenticatedStore;  // "A" is an authenticated variable
  std::function<EFI_STATUS(VariableStore&)> Write;
  std::vector<LoggedCall> Expected;
};

class WriteOrderTest : public MemoryStoreTest {
 protected:
  // Rebuilds the store with "A" as its only record. The ops and the store are attached after the
  // image is copied, because they refer to the buffer in image_.
  void Open(bool authenticated) {
    StoreImageBuilder b(kImageSize);
    b.Guid(0, kVendorA);
    if (authenticated) {
      // 10 + 1 + 2 + 1 + 43 = 57 bytes: the store's records then end at 57.
      b.HeadRecord(kValid | kAsciiName | kRuntime | kAuthWrite | kExtTrailer, 0, u"A", {0x11},
                   AuthHeadTrailer(0x20, 5, 0xDD));
    } else {
      b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"A", {0x11});
    }
    image_ = b.Image();
    ops_.SetBase(image_.data());
    store_ = WritableStore(image_, ops_.Ops());
  }

  Bytes image_;
  RecordingStoreAccess ops_;
  VariableStore store_{};
};

// The full logs are compared, so an extra, missing, merged or reordered write fails just as a
// wrong byte does.
TEST_F(WriteOrderTest, EveryWriterProgramsInTheCrashSafeOrder) {
  const VariableAuthInfo auth = Auth(0x5A, 0xDD);
  const Bytes guidB = GuidBytes(kVendorB);
  // "A" with its 43-byte trailer: 14 + 43.
  const std::size_t authFree = 57;
  const OrderCase cases[] = {
      {"head record, new GUID, 8-bit name",
       false,
       [](VariableStore& s) {
         // Size 10 + 1 + 3 + 3 = 17. kVendorB becomes entry 1, at 512 - 32 = 480, and is
         // programmed before index 1 is, so the index never names an empty entry.
         const UINT8 data[] = {1, 2, 3};
         return WriteHeadRecord(u"Ab", &kVendorB, kNvBsRt, 3, data, &s, nullptr, nullptr, nullptr,
                                0);
       },
       {Begin(), W(kFree, Unsigned(17, 0x83)), W(kImageSize - 32, guidB), W(kFree + 10, {0x01}),
        W(kFree + 11, {'A'}), W(kFree + 12, {'b'}), W(kFree + 13, {0x00}),
        W(kFree + 14, {1, 2, 3}), W(kFree, kSignature), End()}},
      {"head record, known GUID, UCS-2 name",
       false,
       [](VariableStore& s) {
         // Size 10 + 1 + 6 + 1 = 18. The GUID is already entry 0, so no table write appears. Each
         // character, the terminator included, is one two-byte write, and flags 0x80 show neither
         // runtime access nor an 8-bit name.
         const UINT8 data[] = {9};
         return WriteHeadRecord(u"\u0100x", &kVendorA, EFI_VARIABLE_NON_VOLATILE |
                                                           EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                1, data, &s, nullptr, nullptr, nullptr, 0);
       },
       {Begin(), W(kFree, Unsigned(18, 0x80)), W(kFree + 10, {0x00}), W(kFree + 11, {0x00, 0x01}),
        W(kFree + 13, {'x', 0x00}), W(kFree + 15, {0x00, 0x00}), W(kFree + 17, {9}),
        W(kFree, kSignature), End()}},
      {"authenticated head record with an appended prefix",
       false,
       [&auth](VariableStore& s) {
         // Size 10 + 1 + 2 + 2 + 1 + 43 = 59. Prefix and data are separate writes, and the trailer
         // begins 16 bytes into the record with 0x20, the time-based attribute.
         const UINT8 prefix[] = {0xA0, 0xA1};
         const UINT8 data[] = {0xB0};
         return WriteHeadRecord(u"K", &kVendorA,
                                kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_APPEND_WRITE,
                                1, data, &s, nullptr, &auth, prefix, 2);
       },
       {Begin(), W(kFree, Unsigned(59, 0xD3)), W(kFree + 10, {0x00}), W(kFree + 11, {'K'}),
        W(kFree + 12, {0x00}), W(kFree + 13, {0xA0, 0xA1}), W(kFree + 15, {0xB0}),
        W(kFree + 16, {0x20}), W(kFree + 17, Bytes(8, 0x5A)), W(kFree + 25, Bytes(32, 0xDD)),
        W(kFree + 57, {0x2B, 0x00}), W(kFree, kSignature), End()}},
      {"update record: signature, then the link",
       false,
       [](VariableStore& s) {
         // An update carries no GUID or name, so its size is 10 + 2 = 12. The link goes into bytes
         // 6 to 8 of "A", which lies at offset 0, so its value is simply 14. Until that write the
         // old value stays the current one, even though the new record is already signed.
         const UINT8 data[] = {0x22, 0x23};
         NvarRecord* head = RecordAt(s, 0);
         return WriteUpdateRecord(head, 2, kNvBsRt, 2, data, head, nullptr, &s, s.Ops);
       },
       {Begin(), W(kFree, Unsigned(12, 0x88)), W(kFree + 10, {0x22, 0x23}), W(kFree, kSignature),
        W(6, {kFree, 0, 0}), End()}},
      {"authenticated update record appending to the old value",
       true,
       [&auth](VariableStore& s) {
         // The old value 0x11 is copied in front of the new byte. The trailer of an update has no
         // digest: 1 + 8 + 2 = 11 bytes (0x0B), which gives a size of 10 + 2 + 11 = 23.
         const UINT8 data[] = {0x22};
         NvarRecord* head = RecordAt(s, 0);
         return WriteUpdateRecord(head, 2,
                                  kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_APPEND_WRITE,
                                  1, data, head, &auth, &s, s.Ops);
       },
       {Begin(), W(authFree, Unsigned(23, 0xD8)), W(authFree + 10, {0x11}),
        W(authFree + 11, {0x22}), W(authFree + 12, {0x00}), W(authFree + 13, Bytes(8, 0x5A)),
        W(authFree + 21, {0x0B, 0x00}), W(authFree, kSignature),
        W(6, {static_cast<std::uint8_t>(authFree), 0, 0}), End()}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new image for each case, since the expected offsets assume that "A" is the only record.
    Open(c.AuthenticatedStore);
    ops_.ClearLog();
    ASSERT_STATUS(EFI_SUCCESS, c.Write(store_));
    EXPECT_EQ(ops_.Calls(), c.Expected) << "programmed:\n"
                                        << Describe(ops_.Calls()) << "expected:\n"
                                        << Describe(c.Expected);
    // Programming can turn ones into zeros but not back, so the signature and the link can be
    // filled in later only because they were left at 0xFF.
    EXPECT_EQ(ops_.BitsSetViolations(), 0u);
    // The record is complete and reachable: FreeStart moved past it.
    const auto* last = reinterpret_cast<NvarRecord*>(store_.FreeStart - store_.LastRecordSize);
    EXPECT_TRUE(IsValidRecord(last, &store_));
  }
}

// Deleting programs one byte, bracketed on that byte alone.
TEST_F(WriteOrderTest, DeleteClearsOneFlagBit) {
  // The flags of "A" go from 0x83 to 0x03: only the valid bit 0x80 is cleared. Name, data and size
  // stay in place, so the records after a deleted one can still be reached.
  Open(false);
  ops_.ClearLog();
  ASSERT_STATUS(EFI_SUCCESS, DeleteRecord(RecordAt(store_, 0), &store_));
  const std::vector<LoggedCall> expected = {
      {AccessCall::BeginWrite, 9, 1, {}}, W(9, {0x03}), {AccessCall::EndWrite, 9, 1, {}}};
  EXPECT_EQ(ops_.Calls(), expected) << Describe(ops_.Calls());
  EXPECT_EQ(ops_.BitsSetViolations(), 0u);
}

}  // namespace
}  // namespace nvtest
