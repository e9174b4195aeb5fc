/*
 * Builds one region image record by record and, with the same calls, the StoreModel of what it
 * holds. MakeSampleStore drives SampleBuilder, whose Add, Update and Delete each change both image
 * and model, so the two cannot drift apart. Offsets kept per variable tie the calls together,
 * which is why a variable has to be added before it is updated or deleted. The State byte goes in
 * last, as the pair is handed out.
 */
#include "tests/crash/sample_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace crash {

const EFI_GUID kSetupGuid = MakeGuid("5A1F2C3E-4B6D-4E8F-9A0B-1C2D3E4F5A6B");
const EFI_GUID kBoardGuid = MakeGuid("C0FFEE11-2233-4455-8899-AABBCCDDEEF0");
const EFI_GUID kInlineVendorGuid = MakeGuid("9E3779B9-7F4A-4C15-8E1D-0123456789AB");
const EFI_GUID kHwErrorGuid = MakeGuid("414E6BDD-E47B-47CC-B244-BB61020CF516");
const EFI_GUID kUnusedGuid = MakeGuid("1B2C3D4E-5F60-4718-92A3-B4C5D6E7F809");

// An xorshift generator whose start state comes from the seed; each output is the low byte of the
// next state. A shorter run is a prefix of a longer one with the same seed, so change the seed to
// get unrelated values.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

namespace {

constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 NV_BS_RT = NV_BS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 TIME_AUTH = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr EFI_GUID kFileName = MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C");

// Little-endian into the first eight bytes: 0x1003 becomes 03 10 and then zeros.
Stamp StampOf(std::uint64_t value) {
  Stamp stamp{};
  for (int i = 0; i < 8; ++i) stamp[i] = static_cast<UINT8>(value >> (8 * i));
  return stamp;
}

// Lays records down with the image builder and keeps the model in step.
class SampleBuilder {
 public:
  // The State byte is located from the file header, so it moves with `ext`; a file header at 72
  // puts it at 95, which is kStateByteOffset.
  explicit SampleBuilder(const nvimage::ExtendedHeader& ext)
      : builder_(kRegionSize, nvimage::RecordsOffset(ext)),
        stateAt_(nvimage::FileHeaderOffset(ext) + 23) {
    const Bytes volume = nvtest::MakeVolumeImage(kRegionSize, kFileName, ext);
    std::copy_n(volume.begin(), nvimage::RecordsOffset(ext), builder_.Image().begin());
  }

  void Add(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes, const Bytes& data,
           bool inlineGuid = false, std::uint64_t stamp = 0) {
    // The limit takes in all of Latin-1, not just ASCII: U+00FC passes, U+03A9 leaves the flag
    // off.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x100; });
    std::uint8_t flags = nvtest::kValid | (ascii ? nvtest::kAsciiName : 0);
    if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) flags |= nvtest::kRuntime;
    if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) flags |= nvtest::kHwErrorRecord;
    const bool auth = (attributes & 0x30) != 0;
    Bytes trailer;
    VariableValue value{attributes, data};
    if (auth) {
      flags |= nvtest::kAuthWrite | nvtest::kExtTrailer;
      // This variable is not in chains_ yet, so the fill counts those added before it: `db`
      // follows 16 others and gets 0x50, `dbx` gets 0x51.
      const std::uint8_t digestFill = static_cast<std::uint8_t>(0x40 + chains_.size());
      trailer = nvtest::AuthHeadTrailer(static_cast<std::uint8_t>(attributes & 0x30), stamp, digestFill);
      value.AuthStamp = StampOf(stamp);
      value.AuthDigest.fill(digestFill);
    }
    // An inline GUID bypasses GuidIndex, so it takes no table entry and FreeBytes counts none for
    // it.
    const std::size_t at = inlineGuid ? builder_.InlineHeadRecord(flags, guid, name, data, trailer)
                                      : builder_.HeadRecord(flags, GuidIndex(guid), name, data, trailer);
    chains_[Key(name, guid)] = Chain{at, at, auth};
    model_.Set(name, guid, value);
  }

  // The variable must have been added and still be live. Attributes and digest carry over from the
  // model; only the data and, if authenticated, the stamp change.
  void Update(const std::u16string& name, const EFI_GUID& guid, const Bytes& data,
              std::uint64_t stamp = 0) {
    Chain& chain = chains_.at(Key(name, guid));
    VariableValue value = *model_.Find(name, guid);
    Bytes trailer;
    std::uint8_t flags = nvtest::kValid;
    if (chain.Auth) {
      flags |= nvtest::kAuthWrite | nvtest::kExtTrailer;
      trailer = nvtest::AuthUpdateTrailer(stamp);
      value.AuthStamp = StampOf(stamp);
    }
    // The new record hangs on the old tail, so Link has to run before Tail moves. With history,
    // Timeout becomes a chain of four records, 5, 3, 10 and 1, the last one current.
    const std::size_t at = builder_.UpdateRecord(flags, data, trailer);
    builder_.Link(chain.Tail, at);
    chain.Tail = at;
    value.Data = data;
    model_.Set(name, guid, value);
  }

  void Delete(const std::u16string& name, const EFI_GUID& guid) {
    builder_.Delete(chains_.at(Key(name, guid)).Head);
    model_.Erase(name, guid);
  }

  // Room the writers' rule leaves for records.
  std::int64_t FreeBytes() const {
    // Records grow up towards a GUID table that grows down. With the sample's five table GUIDs the
    // limit is 12272 - 80 - 10 = 12182, less the cursor. The sum is signed because it can drop
    // below zero; Finish clamps it, as a cast to UINT64 would wrap.
    const std::int64_t guidTableTop = static_cast<std::int64_t>(kRegionSize) - 16;
    return guidTableTop - 16 * static_cast<std::int64_t>(guids_.size()) - 10 -
           static_cast<std::int64_t>(builder_.Cursor());
  }

  SampleStore Finish(UINT8 stateByte) {
    Bytes image = builder_.Image();
    image[stateAt_] = stateByte;
    return SampleStore{image, model_, static_cast<UINT64>(std::max<std::int64_t>(FreeBytes(), 0))};
  }

 private:
  struct Chain {
    std::size_t Head;
    std::size_t Tail;
    bool Auth;
  };
  // The GUID comes first with its fixed 16 bytes, so two different pairs of GUID and name cannot
  // give the same key.
  static std::string Key(const std::u16string& name, const EFI_GUID& guid) {
    std::string key(reinterpret_cast<const char*>(&guid), sizeof guid);
    key.append(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    return key;
  }
  // Entries are added in order of first use, so a position in guids_ is also the table index. It
  // is stored in one byte, which limits the table to 256 GUIDs.
  std::uint8_t GuidIndex(const EFI_GUID& guid) {
    for (std::size_t i = 0; i < guids_.size(); ++i) {
      if (std::memcmp(&guids_[i], &guid, sizeof guid) == 0) return static_cast<std::uint8_t>(i);
    }
    builder_.Guid(guids_.size(), guid);
    guids_.push_back(guid);
    return static_cast<std::uint8_t>(guids_.size() - 1);
  }

  nvtest::StoreImageBuilder builder_;
  std::size_t stateAt_;
  StoreModel model_;
  std::vector<EFI_GUID> guids_;
  std::map<std::string, Chain> chains_;
};

Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text) + 1);
}

}  // namespace

SampleStore MakeSampleStore(Fill fill, UINT8 stateByte, const nvimage::ExtendedHeader& ext) {
  SampleBuilder b(ext);
  // Older skips the updates and deletes below, so OldOption and StaleSetting are still live in it.
  const bool history = fill != Fill::Older;
  const EFI_GUID& global = EFI_GLOBAL_VARIABLE;
  const EFI_GUID& security = EFI_IMAGE_SECURITY_DATABASE_GUID;

  for (int i = 0; i < 6; ++i) {
    std::u16string name = u"Boot000";
    name.push_back(static_cast<char16_t>(u'0' + i));
    b.Add(name, global, NV_BS_RT, Pattern(30 + 3 * i, 100 + i));
  }
  b.Add(u"BootOrder", global, NV_BS_RT, Pattern(12, 1));
  b.Add(u"OldOption", global, NV_BS_RT, Pattern(30, 2));  // deleted since the older copy
  b.Add(u"Timeout", global, NV_BS_RT, Bytes{5, 0});
  b.Add(u"Lang", global, NV_BS_RT, Text("eng"));
  b.Add(u"PlatformLang", global, NV_BS_RT, Text("en-US"));
  b.Add(u"ConIn", global, NV_BS_RT, Pattern(30, 3));
  b.Add(u"ConOut", global, NV_BS_RT, Pattern(30, 4));
  b.Add(u"ErrOut", global, NV_BS_RT, Pattern(30, 5));
  b.Add(u"Key0000", global, NV_BS_RT, Pattern(20, 6));
  b.Add(u"Key0001", global, NV_BS_RT, Pattern(20, 7));
  b.Add(u"db", security, NV_BS_RT | TIME_AUTH, Pattern(80, 8), false, 0x1001);
  b.Add(u"dbx", security, NV_BS_RT | TIME_AUTH, Pattern(40, 9), false, 0x1002);
  b.Add(u"Setup", kSetupGuid, NV_BS, Pattern(100, 10));
  b.Add(u"\u03A9-Config", kSetupGuid, NV_BS, Pattern(24, 11));
  b.Add(u"\u65E5\u672C\u8A9E", kBoardGuid, NV_BS_RT, Pattern(16, 12));
  b.Add(u"Zeit\u00FCberschreitung", kBoardGuid, NV_BS, Bytes{0x1E, 0, 0, 0});
  b.Add(u"InlineVendorVar", kInlineVendorGuid, NV_BS, Pattern(30, 13), true);
  b.Add(u"HwErrRec0001", kHwErrorGuid, NV_BS_RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD,
        Pattern(40, 14));
  b.Add(u"ErrorLog", kBoardGuid, NV_BS_RT, Pattern(24, 15));
  b.Add(u"MemoryConfig", kBoardGuid, NV_BS, Pattern(60, 16));
  b.Add(u"StaleSetting", kBoardGuid, NV_BS, Pattern(12, 17));  // deleted since the older copy
  const char16_t* policies[] = {u"FanProfile", u"ThermalLimit", u"LedPattern",
                                u"PciePolicy", u"UsbPolicy",    u"AudioPolicy",
                                u"NetBootPolicy", u"TpmState",  u"CpuSetup"};
  // Sizes run from 6 to 46 bytes. For example, i = 3 is PciePolicy under kSetupGuid, with runtime
  // access and 21 bytes.
  for (int i = 0; i < 9; ++i) {
    b.Add(policies[i], i % 2 == 0 ? kBoardGuid : kSetupGuid, i % 3 == 0 ? NV_BS_RT : NV_BS,
          Pattern(6 + 5 * i, 200 + i));
  }

  if (history) {
    b.Update(u"BootOrder", global, Pattern(12, 20));
    b.Update(u"Timeout", global, Bytes{3, 0});
    b.Delete(u"OldOption", global);
    b.Update(u"MemoryConfig", kBoardGuid, Pattern(60, 21));
    b.Update(u"Timeout", global, Bytes{10, 0});
    b.Update(u"db", security, Pattern(96, 22), 0x1003);
    b.Update(u"ConOut", global, Pattern(34, 23));
    b.Update(u"StaleSetting", kBoardGuid, Pattern(12, 24));
    b.Delete(u"StaleSetting", kBoardGuid);
    b.Update(u"Setup", kSetupGuid, Pattern(100, 25));
    b.Update(u"BootOrder", global, Pattern(14, 26));
    b.Update(u"MemoryConfig", kBoardGuid, Pattern(60, 27));
    b.Update(u"Timeout", global, Bytes{1, 0});
  }
  if (fill == Fill::Full) {
    // A log rewritten many times: only its last value is live.
    b.Add(u"LogBuffer", kBoardGuid, NV_BS, Pattern(120, 30));
    // Stops as soon as fewer than 430 bytes are free, so an update that takes up to 130 bytes
    // leaves at least 300.
    for (std::uint32_t i = 0; b.FreeBytes() >= 130 + 300; ++i) {
      b.Update(u"LogBuffer", kBoardGuid, Pattern(120, 31 + i));
    }
  }
  return b.Finish(stateByte);
}

}  // namespace crash
