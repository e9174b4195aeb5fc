#include "example_images.h"

#include <cstdio>
#include <cstdlib>

#include "example_values.h"
#include "store/nvram_guids.h"
#include "uefi/guids.h"

namespace nvexample {

namespace {

using nvimage::kAsciiName;
using nvimage::kAuthWrite;
using nvimage::kExtTrailer;
using nvimage::kHwErrorRecord;
using nvimage::kRuntime;
using nvimage::kValid;

// Flags of the records the driver writes for each kind of variable.
constexpr std::uint8_t kNvBs = kValid | kAsciiName;           // NV+BS
constexpr std::uint8_t kNvBsRt = kNvBs | kRuntime;            // NV+BS+RT
constexpr std::uint8_t kUcsNvBsRt = kValid | kRuntime;        // NV+BS+RT, UCS-2 name
constexpr std::uint8_t kNvBsRtHr = kNvBsRt | kHwErrorRecord;  // NV+BS+RT+HR
constexpr std::uint8_t kAuthenticated = kNvBsRt | kExtTrailer | kAuthWrite;
constexpr std::uint8_t kAuthUpdate = kValid | kExtTrailer | kAuthWrite;
constexpr std::uint8_t kUpdate = kValid;

constexpr std::uint8_t kTimeBased =
    0x20;  // ExtFlags: EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS

// GUID table of the main store, in the order the GUIDs were first used.
enum GuidIndex : std::uint8_t {
  kGlobal,
  kSetup,
  kDefaults,
  kBoard,
  kSecurityDatabase,
  kHardwareError,
};
const EFI_GUID kMainGuids[] = {EFI_GLOBAL_VARIABLE,
                               kSetupGuid,
                               DefaultsVariableGuid,
                               kBoardGuid,
                               EFI_IMAGE_SECURITY_DATABASE_GUID,
                               kHardwareErrorGuid};

// Appends an update record to the chain that ends at `last` and links it.
std::size_t Update(nvimage::StoreImageBuilder& store, std::size_t last, std::uint8_t flags,
                   const Bytes& data, const Bytes& trailer = {}) {
  std::size_t at = store.UpdateRecord(flags, data, trailer);
  store.Link(last, at);
  return at;
}

}  // namespace

Bytes BuildDefaultsImage() {
  nvimage::StoreImageBuilder defaults(kDefaultsSize);
  defaults.Guid(0, kSetupGuid);
  defaults.HeadRecord(kNvBsRt, 0, u"Setup", SetupValue(true));
  defaults.HeadRecord(kNvBsRt, 0, u"UsbConfig", UsbConfigDefaults());
  return defaults.Image();
}

Bytes BuildExampleVolume() {
  Bytes image = nvimage::MakeVolumeImage(kVolumeSize, NvramFileGuid);
  nvimage::StoreImageBuilder store(kVolumeSize, nvimage::kVolumeHeaderSize);
  for (std::size_t i = 0; i < std::size(kMainGuids); ++i) store.Guid(i, kMainGuids[i]);

  // First boot: the firmware's own variables.
  store.HeadRecord(kNvBsRt, kGlobal, u"Lang", Ascii("eng"));
  store.HeadRecord(kNvBsRt, kGlobal, u"PlatformLang", Ascii("en-US"));
  store.HeadRecord(kNvBsRt, kGlobal, u"LangCodes", Ascii("engfra"));
  store.HeadRecord(kNvBsRt, kGlobal, u"PlatformLangCodes", Ascii("en-US;fr-FR"));
  const std::size_t timeout = store.HeadRecord(kNvBsRt, kGlobal, u"Timeout", UInt16List({5}));
  store.HeadRecord(kNvBsRt, kGlobal, u"ConOut", ConOutPath());
  store.HeadRecord(kNvBsRt, kGlobal, u"ConIn", ConInPath());
  store.HeadRecord(kNvBsRt, kGlobal, u"ErrOut", ErrOutPath());
  const std::size_t setup = store.HeadRecord(kNvBsRt, kSetup, u"Setup", SetupValue(true));
  store.HeadRecord(kNvBs, kBoard, u"MemoryConfig", MemoryTraining());
  store.HeadRecord(kNvBs, kDefaults, u"StdDefaults", BuildDefaultsImage());
  for (int i = 0; i < 4; ++i) {
    const char16_t name[] = {
        u'B', u'o', u'o', u't', u'0', u'0', u'0', static_cast<char16_t>(u'0' + i), 0};
    store.HeadRecord(kNvBsRt, kGlobal, name, BootOption(i));
  }
  store.HeadRecord(kNvBsRt, kGlobal, u"BootOrder", UInt16List({0x0000, 0x0001, 0x0003, 0x0002}));
  store.HeadRecord(kNvBsRt, kGlobal, u"Key0000", HotKey());
  store.InlineHeadRecord(kNvBsRt, kConsoleGuid, u"ConsoleRedirection", ConsoleRedirection());
  store.HeadRecord(kUcsNvBsRt, kSetup, u"FanΔT", FanCurve());

  // Secure boot provisioning: time-based authenticated variables.
  auto authenticated = [&](std::u16string_view name, std::uint8_t guid, const Bytes& value) {
    return store.HeadRecord(kAuthenticated, guid, name, value,
                            nvimage::AuthHeadTrailer(kTimeBased, kProvisionedAt, 0x00));
  };
  authenticated(u"PK", kGlobal, X509List(320, 31));
  authenticated(u"KEK", kGlobal, X509List(360, 37));
  const std::size_t db = authenticated(u"db", kSecurityDatabase, Sha256List(1, 41));
  authenticated(u"dbx", kSecurityDatabase, Sha256List(3, 43));

  // Later boots.
  store.HeadRecord(kNvBsRt, kGlobal, u"BootCurrent", UInt16List({0x0000}));
  store.HeadRecord(kNvBsRtHr, kHardwareError, u"HwErrRec0000", HardwareErrorRecord());
  const std::size_t bootNext =
      store.HeadRecord(kNvBsRt, kGlobal, u"BootNext", UInt16List({0x0003}));
  store.Delete(bootNext);  // taken by the boot manager
  std::size_t timeoutLast = Update(store, timeout, kUpdate, UInt16List({10}));
  Update(store, setup, kUpdate, SetupValue(false));
  // An append to db: the new signature list follows the old one.
  Bytes appended = Sha256List(1, 41);
  nvexample::Append(appended, Sha256List(1, 47));
  Update(store, db, kAuthUpdate, appended, nvimage::AuthUpdateTrailer(kDbUpdatedAt));
  timeoutLast = Update(store, timeoutLast, kUpdate, UInt16List({3}));
  // A write that a power cut stopped before its signature: readers step over it.
  store.Unsign(store.HeadRecord(kNvBsRt, kGlobal, u"OsIndications", Bytes(8, 0)));

  // Lay the records and the GUID table into the volume, behind its headers.
  const Bytes& records = store.Image();
  if (store.Cursor() + 16 * std::size(kMainGuids) > kVolumeSize) {
    std::fprintf(stderr, "example volume: records overflow the GUID table\n");
    std::abort();
  }
  std::copy(records.begin() + nvimage::kVolumeHeaderSize, records.end(),
            image.begin() + nvimage::kVolumeHeaderSize);
  return image;
}

}  // namespace nvexample
