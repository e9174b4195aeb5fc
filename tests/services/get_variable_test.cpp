// GetVariable and GetVariableCore over StoreList.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/get_variable.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace nvtest {
namespace {

// Reads variables back from a main store and a defaults store and checks the status, attributes,
// size and data for each outcome. SetUp only builds the two images; each test installs them in the
// order it needs, because the first store that holds a name decides the answer. The helper Get
// prefills its outputs with marker values, so a test can tell a field that was written from one
// that was left alone.
class GetVariableTest : public StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    main_.Guid(0, kVendorA);
    // "Timeout": authenticated head record, then three updates.
    const UINT8 head = kValid | kAsciiName | kRuntime | kExtTrailer | kAuthWrite;
    // The attributes come from this head record, while its value 5 is superseded by the updates
    // and must not be returned.
    std::size_t at = main_.HeadRecord(head, 0, u"Timeout", {0x05, 0x00}, AuthHeadTrailer(0x20, 1, 0x11));
    for (UINT8 v = 1; v <= 3; ++v) {
      const std::size_t update = main_.UpdateRecord(kValid | kExtTrailer, {v, 0x00}, AuthUpdateTrailer(1u + v));
      // Each update is linked from the one before it, so the newest value, 3, is reached by
      // following the whole chain: head, 1, 2, 3.
      main_.Link(at, update);
      at = update;
    }
    main_.HeadRecord(kValid | kAsciiName, 0, u"BootOnly", {0xB0});
    main_.HeadRecord(kValid | kRuntime, 0, u"Ucs\u0141", {0xC0, 0xC1, 0xC2});
    main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Empty", {});
    main_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {0x51});
    main_.HeadRecord(kValid | kAsciiName | kRuntime | kHwErrorRecord, 0, u"HwErr", {0xEE});

    defaults_.Guid(0, kVendorA);
    // The same name and GUID as in the main store with another value, so the data shows which
    // store answered.
    defaults_.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Shared", {0xD1});
    defaults_.HeadRecord(kValid | kAsciiName, 0, u"DefaultsOnly", {0xD2, 0xD3});
  }
  void InstallMainThenDefaults() {
    Install(DescribeStore(main_.Image(), kMainStoreFlags));
    Install(DescribeStore(defaults_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  }

  struct Result {
    EFI_STATUS status;
    UINT32 attributes;
    UINTN size;
    Bytes data;
  };
  // GetVariable with a buffer of `bufferSize` bytes, prefilled with 0xEE.
  static Result Get(const char16_t* name, const EFI_GUID& vendor, UINTN bufferSize = 16) {
    std::u16string n = name;
    EFI_GUID guid = vendor;
    Result r{EFI_SUCCESS, 0xDEAD, bufferSize, Bytes(bufferSize, 0xEE)};
    // A size of 0 goes with a null data pointer, which is how a caller asks for the size needed.
    r.status = GetVariable(n.data(), &guid, &r.attributes, &r.size, bufferSize != 0 ? r.data.data() : nullptr);
    // Trimmed on success alone. After an error the full buffer stays, and its 0xEE bytes show
    // whether it was touched.
    if (!EFI_ERROR(r.status)) r.data.resize(r.size);
    return r;
  }

  StoreImageBuilder main_{1024};
  StoreImageBuilder defaults_{256};
};

TEST_F(GetVariableTest, ArgumentErrors) {
  InstallMainThenDefaults();
  std::u16string name = u"Timeout";
  EFI_GUID guid = kVendorA;
  UINT8 buffer[8];
  UINTN size = sizeof buffer;
  UINT32 attributes = 0xDEAD;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable(nullptr, &guid, &attributes, &size, buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable(name.data(), nullptr, &attributes, &size, buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable(name.data(), &guid, &attributes, nullptr, buffer));
  size = 4;
  // A null buffer is an error when the size claims room for data; with size 0 it is a valid size
  // query.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariable(name.data(), &guid, &attributes, &size, nullptr));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(attributes, 0xDEADu);
  // The core checks the same, for hooks and policies that call it directly.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariableCore(nullptr, &guid, &attributes, &size, buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariableCore(name.data(), nullptr, &attributes, &size, buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariableCore(name.data(), &guid, &attributes, nullptr, buffer));
  // `size` is still 4 from above, so the null data pointer is again the reason for the error.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, GetVariableCore(name.data(), &guid, &attributes, &size, nullptr));
}

TEST_F(GetVariableTest, NullDataWithSizeZeroReportsTheSize) {
  InstallMainThenDefaults();
  const Result r = Get(u"Timeout", kVendorA, 0);
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, r.status);
  EXPECT_EQ(r.size, 2u);
  // 0x27 is non-volatile (1), boot service (2), runtime (4) and time-based authenticated write
  // (0x20).
  EXPECT_EQ(r.attributes, 0x27u) << "attributes are filled with EFI_BUFFER_TOO_SMALL";
}

TEST_F(GetVariableTest, ThreeUpdatesGiveTheLastValueAndTheHeadsAttributes) {
  InstallMainThenDefaults();
  const Result r = Get(u"Timeout", kVendorA);
  ASSERT_STATUS(EFI_SUCCESS, r.status);
  // The data has the 2 bytes of the last update; including its trailer would give a longer value.
  EXPECT_EQ(r.data, (Bytes{0x03, 0x00})) << "update trailers are not data";
  EXPECT_EQ(r.attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                              EFI_VARIABLE_RUNTIME_ACCESS |
                              EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS);
}

TEST_F(GetVariableTest, BufferTooSmallLeavesTheBufferUntouched) {
  InstallMainThenDefaults();
  const Result r = Get(u"Ucs\u0141", kVendorA, 2);
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, r.status);
  EXPECT_EQ(r.size, 3u);
  // Three bytes do not fit into two, and no part of the value may be copied.
  EXPECT_EQ(r.data, (Bytes{0xEE, 0xEE}));
  EXPECT_EQ(r.attributes, 0x07u);

  // A buffer of exactly the needed size must be accepted.
  const Result exact = Get(u"Ucs\u0141", kVendorA, 3);
  ASSERT_STATUS(EFI_SUCCESS, exact.status);
  EXPECT_EQ(exact.data, (Bytes{0xC0, 0xC1, 0xC2}));
}

TEST_F(GetVariableTest, ResultsTable) {
  InstallMainThenDefaults();
  struct Case {
    const char16_t* name;
    const EFI_GUID* guid;
    EFI_STATUS status;
    Bytes data;
    UINT32 attributes;
  };
  // Failures keep the marker 0xDEAD as their attributes. "timeout" shows that case counts, and the
  // empty name is treated as not found, not as a bad argument.
  const Case cases[] = {
      {u"BootOnly", &kVendorA, EFI_SUCCESS, {0xB0}, 0x03},
      {u"Shared", &kVendorA, EFI_SUCCESS, {0x51}, 0x07},  // the main store's, listed first
      {u"DefaultsOnly", &kVendorA, EFI_SUCCESS, {0xD2, 0xD3}, 0x03},
      {u"HwErr", &kVendorA, EFI_SUCCESS, {0xEE}, 0x0F},
      {u"Empty", &kVendorA, EFI_SUCCESS, {}, 0x07},
      {u"Timeout", &kVendorB, EFI_NOT_FOUND, {}, 0xDEAD},
      {u"Missing", &kVendorA, EFI_NOT_FOUND, {}, 0xDEAD},
      {u"timeout", &kVendorA, EFI_NOT_FOUND, {}, 0xDEAD},
      {u"", &kVendorA, EFI_NOT_FOUND, {}, 0xDEAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const Result r = Get(c.name, *c.guid);
    EXPECT_STATUS(c.status, r.status);
    EXPECT_EQ(r.attributes, c.attributes);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(r.data, c.data);
    } else {
      // 16 is the buffer size that Get passes by default.
      EXPECT_EQ(r.size, 16u) << "size untouched when not found";
    }
  }
}

TEST_F(GetVariableTest, AttributesAreOptional) {
  InstallMainThenDefaults();
  std::u16string name = u"Shared";
  EFI_GUID guid = kVendorA;
  UINT8 value = 0;
  UINTN size = 1;
  // The optional pointer is the attributes alone; a null size is refused with
  // EFI_INVALID_PARAMETER.
  ASSERT_STATUS(EFI_SUCCESS, GetVariable(name.data(), &guid, nullptr, &size, &value));
  EXPECT_EQ(value, 0x51);
}

TEST_F(GetVariableTest, ZeroSizedValueWithNullData) {
  InstallMainThenDefaults();
  std::u16string name = u"Empty";
  EFI_GUID guid = kVendorA;
  UINTN size = 0;
  UINT32 attributes = 0;
  // Zero bytes fit into a buffer of zero bytes, so the size query already succeeds. For "Timeout"
  // the same call gives EFI_BUFFER_TOO_SMALL.
  EXPECT_STATUS(EFI_SUCCESS, GetVariable(name.data(), &guid, &attributes, &size, nullptr));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(attributes, 0x07u);
}

TEST_F(GetVariableTest, DefaultsFirstOverrideTheMainStore) {
  // The reverse of InstallMainThenDefaults: the value changes from 0x51 to 0xD1, so the list order
  // decides and not the kind of store.
  Install(DescribeStore(defaults_.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  Install(DescribeStore(main_.Image(), kMainStoreFlags | STORE_CHECK_EARLIER));
  const Result r = Get(u"Shared", kVendorA);
  ASSERT_STATUS(EFI_SUCCESS, r.status);
  EXPECT_EQ(r.data, (Bytes{0xD1}));
  // A name missing from the first store is still found in the second, with its updates applied.
  EXPECT_EQ(Get(u"Timeout", kVendorA).data, (Bytes{0x03, 0x00}));
}

TEST_F(GetVariableTest, RuntimeFilter) {
  InstallMainThenDefaults();
  struct Case {
    bool atRuntime;
    bool check;
    const char16_t* name;
    EFI_STATUS status;
  };
  // A boot-only variable is hidden when both flags are set. With one of them off it stays visible,
  // and runtime variables can be read in all listed combinations.
  const Case cases[] = {
      {false, true, u"BootOnly", EFI_SUCCESS},      {false, true, u"Timeout", EFI_SUCCESS},
      {true, true, u"BootOnly", EFI_NOT_FOUND},     {true, true, u"Timeout", EFI_SUCCESS},
      {true, true, u"DefaultsOnly", EFI_NOT_FOUND}, {true, true, u"Shared", EFI_SUCCESS},
      {true, false, u"BootOnly", EFI_SUCCESS},      {true, false, u"DefaultsOnly", EFI_SUCCESS},
      {false, false, u"BootOnly", EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + (c.atRuntime ? " at runtime" : " at boot") +
                 (c.check ? ", check on" : ", check off"));
    gDriverFlags.AtRuntime = c.atRuntime ? 1 : 0;
    gDriverFlags.RuntimeAccessCheck = c.check ? 1 : 0;
    const Result r = Get(c.name, kVendorA);
    EXPECT_STATUS(c.status, r.status);
    if (c.status == EFI_NOT_FOUND) {
      // A hidden variable must look like a missing one; a changed size or attribute would reveal
      // that it exists.
      EXPECT_EQ(r.attributes, 0xDEADu);
      EXPECT_EQ(r.size, 16u);
    }
  }
}

TEST_F(GetVariableTest, RuntimeFilterLooksAtTheFirstOccurrenceOnly) {
  // "Shared" is hidden in the defaults store listed first; the main store's
  // runtime copy behind it is not consulted.
  StoreImageBuilder d(256);
  d.Guid(0, kVendorA);
  // Without kRuntime this copy is hidden once EnterRuntime has been called.
  d.HeadRecord(kValid | kAsciiName, 0, u"Shared", {0xD1});
  Install(DescribeStore(d.Image(), kDefaultsStoreFlags, 0, Scan::kReadOnly));
  Install(DescribeStore(main_.Image(), kMainStoreFlags | STORE_CHECK_EARLIER));
  EnterRuntime();
  EXPECT_STATUS(EFI_NOT_FOUND, Get(u"Shared", kVendorA).status);
}

TEST_F(GetVariableTest, ValueThatCannotBeLocatedIsAborted) {
  // Trailer of Size - 10 bytes: valid, but it covers the name, so no data.
  StoreImageBuilder b(256);
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName | kRuntime | kExtTrailer, 0, u"Odd", {0x01}, {0x00, 0x00, 0x00});
  const std::size_t size = b.Cursor();
  // The record is the first in its image, so the cursor after it equals its size. Taking 10 off
  // leaves too little in front of the trailer for the name, and no value can be found.
  b.At(size - 2) = static_cast<UINT8>(size - 10);
  Install(DescribeStore(b.Image(), kMainStoreFlags));
  const Result r = Get(u"Odd", kVendorA);
  EXPECT_STATUS(EFI_ABORTED, r.status);
  EXPECT_EQ(r.attributes, 0xDEADu) << "attributes are not written on other errors";
}

TEST_F(GetVariableTest, EmptyStoreList) {
  // No store means not found here, whereas GetNextVariableName answers an empty list with
  // EFI_INVALID_PARAMETER.
  EXPECT_STATUS(EFI_NOT_FOUND, Get(u"Timeout", kVendorA).status);
}

}  // namespace
}  // namespace nvtest
