// Builds the PC-like stores byte by byte. Everything is deterministic, so every
// run measures the same bytes.
#include "bench/pc_like_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "store/driver_flags.h"
#include "store/store_header.h"
#include "store/store_navigation.h"
#include "uefi/guids.h"

namespace nvbench {
namespace {

using nvtest::Bytes;

// Vendor GUIDs of the platform's own setup, board and network variables.
constexpr EFI_GUID kSetupGuid = MakeGuid("4C920B84-7F88-4054-9861-B72C72D710BB");
constexpr EFI_GUID kBoardGuid = MakeGuid("CDE1FC30-0958-464D-AB4A-15126A2C65AA");
constexpr EFI_GUID kNetworkGuid = MakeGuid("71BB107B-B2B2-4498-A7BB-AE5029EAD4E9");
constexpr EFI_GUID kLocaleGuid = MakeGuid("08562729-7032-486C-A6BC-286332C1130C");

// GUID table of the main store, in the order the GUIDs were first used.
constexpr EFI_GUID kMainGuids[] = {EFI_GLOBAL_VARIABLE, EFI_IMAGE_SECURITY_DATABASE_GUID,
                                   kSetupGuid, kBoardGuid, kNetworkGuid, kLocaleGuid};

// The index is what a record stores in place of the GUID, so it must match the slot StoreWriter
// gives that GUID. An unknown GUID aborts, as any other index would file the variable under a
// wrong vendor.
std::uint8_t GuidIndexOf(const EFI_GUID& guid) {
  for (std::uint8_t i = 0; i < std::size(kMainGuids); ++i) {
    if (GuidEquals(kMainGuids[i], guid)) return i;
  }
  std::fprintf(stderr, "pc_like_store: GUID missing from the table\n");
  std::abort();
}

using nvtest::Filler;

// Appends the low width bytes, least significant first, and drops higher bits: PutLe(out, 0x0102,
// 2) appends 02 01.
void PutLe(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends the terminator as well, so a text of 17 characters takes 36 bytes.
void PutUcs2(Bytes& out, std::u16string_view text) {
  for (char16_t c : text) PutLe(out, c, 2);
  PutLe(out, 0, 2);
}

// A UEFI device path node: type, subtype, 16-bit length, body. The length counts its own four-byte
// header, hence the + 4.
void PutNode(Bytes& out, std::uint8_t type, std::uint8_t subType, const Bytes& body) {
  out.push_back(type);
  out.push_back(subType);
  PutLe(out, body.size() + 4, 2);
  out.insert(out.end(), body.begin(), body.end());
}

// The node that closes a whole device path, 7F FF 04 00. Readers walk node by node until they meet
// it, so each path builder appends it last.
void PutEnd(Bytes& out) { PutNode(out, 0x7F, 0xFF, {}); }

// Widens each char to one UTF-16 unit, which is right for 7-bit text only.
std::u16string Ascii(std::string_view text) { return {text.begin(), text.end()}; }

// The format sets the digits: Numbered("Boot", 10, "%04X") gives Boot000A. The formatted number
// has room for 15 characters, and snprintf cuts off anything longer.
std::u16string Numbered(std::string_view prefix, unsigned n, const char* format) {
  char digits[16];
  std::snprintf(digits, sizeof digits, format, n);
  return Ascii(prefix) + Ascii(digits);
}

// Device paths of the kinds a PC's boot options point at.
Bytes DiskFilePath(unsigned n) {
  // The drive node is 42 bytes, the file node 48 and the end node 4, so each disk path has 94
  // bytes whatever n is.
  Bytes path;
  Bytes hd;
  PutLe(hd, 1 + n % 4, 4);            // partition number
  PutLe(hd, 2048, 8);                 // start LBA
  PutLe(hd, 204800, 8);               // size in blocks
  Bytes signature = Filler(16, n);    // partition GUID
  hd.insert(hd.end(), signature.begin(), signature.end());
  hd.push_back(0x02);                 // GPT
  hd.push_back(0x02);                 // GUID signature
  PutNode(path, 0x04, 0x01, hd);
  Bytes file;
  PutUcs2(file, u"\\EFI\\BOOT\\BOOTX64.EFI");
  PutNode(path, 0x04, 0x04, file);
  PutEnd(path);
  return path;
}

Bytes NetworkPath(unsigned n) {
  Bytes path;
  // The function number comes before the device number in a PCI node.
  PutNode(path, 0x01, 0x01, {0x00, static_cast<std::uint8_t>(0x1C + n % 4)});  // PCI
  // The node has a fixed 32-byte address field, followed by the interface type.
  Bytes mac = Filler(32, n + 7);
  mac.push_back(0x01);                                   // IfType: Ethernet
  PutNode(path, 0x03, 0x0B, mac);
  PutNode(path, 0x03, 0x0C, Filler(23, n + 11));          // IPv4
  PutEnd(path);
  return path;
}

// Sixteen bytes in all: two nodes of 6 and the end node. ConIn and the volatile ConInDev both use
// UsbPath(1), so they name the same device.
Bytes UsbPath(unsigned n) {
  Bytes path;
  PutNode(path, 0x01, 0x01, {0x00, 0x14});                                       // PCI
  PutNode(path, 0x03, 0x05, {static_cast<std::uint8_t>(n % 8), 0x00});          // USB
  PutEnd(path);
  return path;
}

// Two GUID nodes of 20 bytes and the end node make 44 bytes.
Bytes FirmwareAppPath(unsigned n) {
  Bytes path;
  PutNode(path, 0x04, 0x07, Filler(16, n + 3));  // firmware volume
  PutNode(path, 0x04, 0x06, Filler(16, n + 5));  // file in it
  PutEnd(path);
  return path;
}

// EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, FilePathList, OptionalData.
Bytes LoadOption(std::u16string_view description, const Bytes& path, std::size_t optional) {
  Bytes out;
  PutLe(out, 0x00000001, 4);  // LOAD_OPTION_ACTIVE
  // The path length counts the end node. A reader finds the optional data by this number, since
  // nothing else marks where the path stops.
  PutLe(out, path.size(), 2);
  PutUcs2(out, description);
  out.insert(out.end(), path.begin(), path.end());
  // Seeded by the length of the description, so the tail is the same in each run. For disk option
  // 0 the parts add up to 4 + 2 + 36 + 94 + 0 = 136 bytes.
  Bytes tail = Filler(optional, static_cast<std::uint32_t>(description.size()));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The remainder picks the kind, so the 256 boot options split evenly into 64 of each. That mixes
// record sizes through the store. Firmware applications alone carry optional data.
Bytes BootOption(unsigned n) {
  switch (n % 4) {
    case 0:
      return LoadOption(Numbered("UEFI OS on disk ", n, "%u"), DiskFilePath(n), 0);
    case 1:
      return LoadOption(Numbered("UEFI: Network Boot IPv4 Port ", n, "%u"), NetworkPath(n), 0);
    case 2:
      return LoadOption(Numbered("UEFI: USB Drive ", n, "%u"), UsbPath(n), 0);
    default:
      return LoadOption(Numbered("Firmware Application ", n, "%u"), FirmwareAppPath(n), 16);
  }
}

// EFI_KEY_OPTION: KeyData, BootOptionCrc, BootOption, then the keys.
Bytes KeyOption(unsigned n) {
  Bytes out;
  // Between 1 and 3 keys, which is also the most that the two-bit count below can hold.
  const unsigned keys = 1 + n % 3;
  // The shift binds tighter than the or, so the key count lands in the top two bits. It must agree
  // with the number of keys appended in the loop, 4 bytes each: n = 2 gives 3 keys and 22 bytes.
  PutLe(out, keys << 30 | 0x100, 4);
  PutLe(out, 0x9E3779B9u * (n + 1), 4);
  PutLe(out, n, 2);
  for (unsigned k = 0; k < keys; ++k) {
    PutLe(out, 0x0B + k + n, 2);  // scan code F1..
    PutLe(out, 0, 2);
  }
  return out;
}

// The numbers 0 to count - 1 in two bytes each, so Order(16) is 32 bytes and lists Boot0000 to
// Boot000F.
Bytes Order(unsigned count) {
  Bytes out;
  for (unsigned i = 0; i < count; ++i) PutLe(out, i, 2);
  return out;
}

// One variable to create, and how often it is rewritten afterwards.
struct Plan {
  std::u16string Name;
  EFI_GUID Guid;
  Bytes Value;
  std::uint8_t Flags;  // record flags besides kValid and the name encoding
  // Create queues this many update records for the variable. They are written later, between other
  // variables, and not right behind the head record.
  unsigned Updates = 0;
  bool Authenticated = false;
};

// The record flags tell runtime access apart from boot service access only. That the variables are
// non-volatile comes from the store's own flag, set in InstallStores.
constexpr std::uint8_t kNvRt = nvtest::kRuntime;
constexpr std::uint8_t kNvBs = 0;

Plan Var(std::u16string name, const EFI_GUID& guid, Bytes value, std::uint8_t flags,
         unsigned updates = 0) {
  return Plan{std::move(name), guid, std::move(value), flags, updates, false};
}

// The size also seeds the filler, so two authenticated variables of different size get different
// contents.
Plan AuthVar(std::u16string name, const EFI_GUID& guid, std::size_t size, unsigned updates) {
  Plan p = Var(std::move(name), guid, Filler(size, static_cast<std::uint32_t>(size)), kNvRt,
               updates);
  p.Authenticated = true;
  return p;
}

// A single character above 0xFF makes the whole name UCS-2, because the encoding is one flag per
// record. U+00FF still fits in one byte, U+0100 does not.
bool NeedsUcs2(const std::u16string& name) {
  for (char16_t c : name) {
    if (c >= 0x100) return true;
  }
  return false;
}

// The variables of a first boot, in the order the firmware creates them.
std::vector<Plan> FirstBootPlans() {
  // Returns 45 plans. Their order is the order of the records in the store, so moving one changes
  // how far a scan has to go to reach it.
  std::vector<Plan> p;
  p.push_back(Var(u"Boot0000", EFI_GLOBAL_VARIABLE, BootOption(0), kNvRt));
  p.push_back(Var(u"Setup", kSetupGuid, Filler(1400, 1), kNvBs, 2));
  p.push_back(Var(u"AdvancedSetup", kSetupGuid, Filler(600, 2), kNvBs, 1));
  p.push_back(Var(u"ChipsetSetup", kSetupGuid, Filler(800, 3), kNvBs, 1));
  p.push_back(Var(u"PowerSetup", kSetupGuid, Filler(300, 4), kNvBs));
  p.push_back(Var(u"SecuritySetup", kSetupGuid, Filler(200, 5), kNvBs));
  p.push_back(Var(u"BootSetup", kSetupGuid, Filler(150, 6), kNvBs));
  p.push_back(Var(u"Lang", EFI_GLOBAL_VARIABLE, {'e', 'n', 'g', 0}, kNvRt));
  p.push_back(Var(u"PlatformLang", EFI_GLOBAL_VARIABLE, {'e', 'n', '-', 'U', 'S', 0}, kNvRt));
  p.push_back(Var(u"Timeout", EFI_GLOBAL_VARIABLE, {5, 0}, kNvRt, 1));
  p.push_back(Var(u"ConIn", EFI_GLOBAL_VARIABLE, UsbPath(1), kNvRt));
  p.push_back(Var(u"ConOut", EFI_GLOBAL_VARIABLE, FirmwareAppPath(40), kNvRt));
  p.push_back(Var(u"ErrOut", EFI_GLOBAL_VARIABLE, FirmwareAppPath(40), kNvRt));
  p.push_back(AuthVar(u"PK", EFI_GLOBAL_VARIABLE, 880, 0));
  p.push_back(AuthVar(u"KEK", EFI_GLOBAL_VARIABLE, 1560, 0));
  p.push_back(AuthVar(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, 3140, 0));
  p.push_back(AuthVar(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, 3724, 2));
  p.push_back(Var(u"PlatformInfo", kBoardGuid, Filler(256, 7), kNvBs));
  p.push_back(Var(u"BoardConfig", kBoardGuid, Filler(128, 8), kNvBs));
  // Starts at 32 bytes and gets three updates, each 64 bytes longer than the one before: 96, 160,
  // then 224.
  p.push_back(Var(u"BootOrder", EFI_GLOBAL_VARIABLE, Order(16), kNvRt, 3));
  p.push_back(Var(u"OsIndications", EFI_GLOBAL_VARIABLE, Bytes(8, 0), kNvRt, 2));
  // Starts at 1, as Boot0000 is already the first record. BuildPcLikeStores goes on from 16, and
  // the ranges must not overlap or a name would be created twice.
  for (unsigned n = 1; n < 16; ++n) {
    p.push_back(Var(Numbered("Boot", n, "%04X"), EFI_GLOBAL_VARIABLE, BootOption(n), kNvRt));
  }
  for (unsigned n = 0; n < 4; ++n) {
    p.push_back(Var(Numbered("Driver", n, "%04X"), EFI_GLOBAL_VARIABLE,
                    LoadOption(Numbered("Option ROM driver ", n, "%u"), FirmwareAppPath(n), 0),
                    kNvRt));
  }
  p.push_back(Var(u"DriverOrder", EFI_GLOBAL_VARIABLE, Order(8), kNvRt, 1));
  for (unsigned n = 0; n < 4; ++n) {
    p.push_back(Var(Numbered("Key", n, "%04X"), EFI_GLOBAL_VARIABLE, KeyOption(n), kNvRt));
  }
  return p;
}

// Variables that appear later, as devices, drivers and settings are added.
std::vector<Plan> LaterVendorPlans() {
  // Returns 95 plans, which BuildPcLikeStores tops up with board settings and mixes with the later
  // boot options. The Driver and Key numbers go on from 4, where the first boot stopped.
  std::vector<Plan> p;
  for (unsigned n = 4; n < 8; ++n) {
    p.push_back(Var(Numbered("Driver", n, "%04X"), EFI_GLOBAL_VARIABLE,
                    LoadOption(Numbered("Option ROM driver ", n, "%u"), FirmwareAppPath(n), 0),
                    kNvRt));
    p.push_back(Var(Numbered("Key", n, "%04X"), EFI_GLOBAL_VARIABLE, KeyOption(n), kNvRt));
  }
  for (unsigned n = 0; n < 16; ++n) {
    // The number stands in the middle of the name, as in PciSlot00Config. Numbered with an empty
    // prefix yields just the digits.
    p.push_back(Var(Ascii("PciSlot") + Numbered("", n, "%02u") + u"Config", kSetupGuid,
                    Filler(64, 100 + n), kNvBs));
    p.push_back(Var(Ascii("UsbPort") + Numbered("", n, "%02u") + u"Policy", kSetupGuid,
                    Filler(16, 200 + n), kNvBs));
    // Training data 0, 5, 10 and 15 get one update each, so some update chains start well into the
    // store.
    p.push_back(Var(Numbered("MemTrainData", n, "%02X"), kBoardGuid, Filler(384, 300 + n),
                    kNvBs, n % 5 == 0 ? 1 : 0));
  }
  for (unsigned n = 0; n < 8; ++n) {
    p.push_back(Var(Numbered("ThermalZone", n, "%02u") + u"Limits", kBoardGuid,
                    Filler(24, 400 + n), kNvBs));
    p.push_back(Var(Numbered("NetIfc", n, "%04X"), kNetworkGuid, Filler(56, 500 + n), kNvBs));
    p.push_back(Var(Numbered("IScsiAttempt", n + 1, "%02u"), kNetworkGuid, Filler(300, 600 + n),
                    kNvBs));
  }
  for (unsigned n = 0; n < 4; ++n) {
    p.push_back(Var(Numbered("FanProfile", n, "%u"), kBoardGuid, Filler(40, 700 + n), kNvBs));
  }
  p.push_back(Var(u"HttpBootConfig", kNetworkGuid, Filler(120, 800), kNvBs));
  p.push_back(Var(u"Ip4Config2", kNetworkGuid, Filler(64, 801), kNvBs, 1));
  p.push_back(Var(u"Ip6Config", kNetworkGuid, Filler(96, 802), kNvBs));
  // Names with characters above 0xFF, which the store keeps as UCS-2.
  const std::u16string ucs2Names[] = {
      u"\u8a2d\u5b9a",                                            // "settings"
      u"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0430",  // "settings"
      u"\u03a1\u03cd\u03b8\u03bc\u03b9\u03c3\u03b7",              // "settings"
      u"Profile\u2160",
      u"Profile\u2161",
      u"Profile\u2162",
      u"KeyboardLayout\u2328",
      u"\u30c6\u30fc\u30de",  // "theme"
  };
  for (std::size_t i = 0; i < std::size(ucs2Names); ++i) {
    // Values grow by 8 bytes from 32 to 88, each with a seed of its own.
    p.push_back(Var(ucs2Names[i], kLocaleGuid, Filler(32 + 8 * i, 900 + static_cast<unsigned>(i)),
                    kNvRt));
  }
  return p;
}

// Writes the plans' records in order, with update records and deleted transient
// variables interleaved the way they accumulate between reclaims.
class StoreWriter {
 public:
  StoreWriter()
      : builder_(kMainStoreSize, nvtest::kVolumeHeaderSize) {
    // The whole image is replaced by one that starts with a volume header. This must come before
    // the GUIDs are entered, which would otherwise be lost with the old image.
    builder_.Image() = nvtest::MakeVolumeImage(kMainStoreSize, NvramFileGuid);
    for (std::size_t i = 0; i < std::size(kMainGuids); ++i) builder_.Guid(i, kMainGuids[i]);
  }

  // Appends the head record and notes the variable in MainVariables, then may add an update or a
  // deleted record of other variables. This spreads dead and superseded records through the store,
  // so that a scan meets them between live ones.
  void Create(const Plan& plan, PcLikeStores& out) {
    std::uint8_t flags = static_cast<std::uint8_t>(nvtest::kValid | plan.Flags);
    if (!NeedsUcs2(plan.Name)) flags |= nvtest::kAsciiName;
    Bytes trailer;
    if (plan.Authenticated) {
      flags |= nvtest::kExtTrailer | nvtest::kAuthWrite;
      // The number grows with each variable created, and the one passed for updates starts higher
      // than any used here.
      trailer = nvtest::AuthHeadTrailer(0x20, 0x20260101000000ull + created_, 0x5A);
    }
    std::size_t at = builder_.HeadRecord(flags, GuidIndexOf(plan.Guid), plan.Name, plan.Value,
                                         trailer);
    out.MainVariables.push_back({plan.Name, plan.Guid, plan.Value.size()});
    if (plan.Updates > 0) {
      // The chain begins with the head record as its own tail, so the first update is linked to
      // the head.
      chains_.push_back({out.MainVariables.size() - 1, at, plan.Updates, flags,
                         plan.Value.size(), plan.Authenticated});
    }
    // One update after every twelfth variable. A deleted record follows variables 30, 90, 150 and
    // so on, which makes seven for 400 variables.
    if (++created_ % 12 == 0) UpdateOne(out);
    if (created_ % 60 == 30) DeletedTransient(out);
  }

  // Writes every update still pending.
  void Flush(PcLikeStores& out) {
    // Call it after the last Create, since a later one could queue new updates. UpdateOne returns
    // false only when no chain has updates left.
    while (UpdateOne(out)) {
    }
  }

  // Gives access to the builder's own image. BuildPcLikeStores moves it out, after which the
  // writer must not be used.
  Bytes& Image() { return builder_.Image(); }

 private:
  struct Chain {
    // An index and not a pointer, because MainVariables grows with each Create and may move its
    // elements.
    std::size_t Variable;  // index into MainVariables
    std::size_t Tail;      // offset of the chain's current record
    unsigned Left;
    std::uint8_t HeadFlags;
    // The size of the latest value, not the first one, so that growth adds up from update to
    // update.
    std::size_t Size;
    bool Authenticated;
  };

  // One more update of the next chain that still has updates left.
  bool UpdateOne(PcLikeStores& out) {
    // Looks at each chain at most once, so it ends even when all are used up. With no chains the
    // body does not run, and the remainder by zero is never computed.
    for (std::size_t tries = 0; tries < chains_.size(); ++tries) {
      // next_ keeps its place between calls, so chains take turns and the updates of one variable
      // lie apart in the store.
      Chain& c = chains_[next_++ % chains_.size()];
      if (c.Left == 0) continue;
      --c.Left;
      // Order variables grow as options are added; other values keep their size.
      std::size_t size = c.Size + (out.MainVariables[c.Variable].Name == u"BootOrder" ? 64 : 0);
      // Of the head's flags only runtime, trailer and authenticated write carry over. The name
      // encoding flag is left out because an update record holds no name.
      std::uint8_t flags = static_cast<std::uint8_t>(
          nvtest::kValid |
          (c.HeadFlags & (nvtest::kRuntime | nvtest::kExtTrailer | nvtest::kAuthWrite)));
      Bytes trailer;
      if (c.Authenticated) trailer = nvtest::AuthUpdateTrailer(0x20270101000000ull + c.Left);
      // at_ counts updates and serves as the filler's seed, so successive updates have different
      // contents. The local at is the offset of the new record.
      std::size_t at =
          builder_.UpdateRecord(flags, Filler(size, static_cast<std::uint32_t>(at_++)), trailer);
      // Link needs the old tail, so it must run before Tail is moved on. The other way round the
      // new record would be linked to itself and the chain cut.
      builder_.Link(c.Tail, at);
      c.Tail = at;
      c.Size = size;
      // Keeps the expected size in step with the record a lookup ends at.
      out.MainVariables[c.Variable].ValueSize = size;
      ++out.UpdateRecords;
      return true;
    }
    return false;
  }

  // BootNext is consumed on the boot after it is set, capsule data once applied.
  void DeletedTransient(PcLikeStores& out) {
    // Alternates between the two names, starting with BootNext. The counter has already advanced
    // when the capsule's filler seed is computed, so the first capsule uses 1002.
    const bool bootNext = (deleted_++ % 2) == 0;
    std::size_t at = bootNext
                         ? builder_.HeadRecord(nvtest::kValid | nvtest::kAsciiName | kNvRt,
                                               GuidIndexOf(EFI_GLOBAL_VARIABLE), u"BootNext",
                                               {0x03, 0x00})
                         : builder_.HeadRecord(nvtest::kValid | nvtest::kAsciiName,
                                               GuidIndexOf(kBoardGuid), u"CapsuleUpdateData",
                                               Filler(24, static_cast<std::uint32_t>(1000 + deleted_)));
    // Deleted as soon as it is written, so the same name can come back later without two live
    // records of it. The variable is not entered in MainVariables and does not count toward the
    // total.
    builder_.Delete(at);
    ++out.DeletedRecords;
  }

  nvtest::StoreImageBuilder builder_;
  std::vector<Chain> chains_;
  std::size_t next_ = 0;
  std::size_t created_ = 0;
  std::size_t deleted_ = 0;
  std::size_t at_ = 0;
};

Bytes BuildVolatileImage(PcLikeStores& out) {
  // Built without a volume header: the records start at the front of the image, which is why
  // InstallStores sets this store's HeaderSize to 0.
  nvtest::StoreImageBuilder b(kVolatileStoreSize);
  b.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kSetupGuid);
  // Adds a head record that is never updated or deleted. The name must contain no character above
  // 0xFF, as the ASCII flag is set without a check, and guidIndex must be 0 or 1.
  auto add = [&](std::u16string name, std::uint8_t guidIndex, Bytes value) {
    b.HeadRecord(nvtest::kValid | nvtest::kAsciiName | nvtest::kRuntime, guidIndex, name, value);
    out.VolatileVariables.push_back(
        {std::move(name), guidIndex == 0 ? EFI_GLOBAL_VARIABLE : kSetupGuid, value.size()});
  };
  add(u"BootCurrent", 0, {0x00, 0x00});
  add(u"BootOptionSupport", 0, {0x01, 0x03, 0x00, 0x00});
  add(u"ConInDev", 0, UsbPath(1));
  add(u"ConOutDev", 0, FirmwareAppPath(40));
  add(u"ErrOutDev", 0, FirmwareAppPath(40));
  add(u"LangCodes", 0, {'e', 'n', 'g', 'f', 'r', 'a', 0});
  add(u"PlatformLangCodes", 0, {'e', 'n', '-', 'U', 'S', ';', 'f', 'r', '-', 'F', 'R', 0});
  add(u"OsIndicationsSupported", 0, Bytes(8, 0x41));
  add(u"SecureBoot", 0, {1});
  add(u"SetupMode", 0, {0});
  add(u"AuditMode", 0, {0});
  add(u"DeployedMode", 0, {0});
  add(u"VendorKeys", 0, {0});
  // With the next one this makes 15 variables. The name cache bench reads the first ten, so their
  // order and number matter to it.
  add(u"SignatureSupport", 0, Filler(80, 1100));
  add(u"SetupVolatileData", 1, Filler(48, 1101));
  return b.Image();
}

}  // namespace

PcLikeStores BuildPcLikeStores() {
  PcLikeStores out;
  std::vector<Plan> early = FirstBootPlans();
  std::vector<Plan> vendor = LaterVendorPlans();
  std::vector<Plan> boot;
  // Boot options 16 to 255, or 240 plans. Those below 16 are part of the first boot.
  for (unsigned n = 16; n < 256; ++n) {
    boot.push_back(Var(Numbered("Boot", n, "%04X"), EFI_GLOBAL_VARIABLE, BootOption(n), kNvRt));
  }
  // Board settings fill the rest up to the store's variable count.
  const std::size_t total = early.size() + vendor.size() + boot.size();
  // The plans come to 45 + 95 + 240 = 380. Beyond the fixed count the loop below would add nothing
  // and the store would hold too many variables, so this stops the program.
  if (total > kMainVariableCount) {
    std::fprintf(stderr, "pc_like_store: %zu variables planned\n", total);
    std::abort();
  }
  for (std::size_t n = 0; total + n < kMainVariableCount; ++n) {
    // Fills the gap, 20 settings for a count of 400. Sizes step by 37 and wrap at 200: setting 5
    // has 193 bytes, setting 6 has 30.
    vendor.push_back(Var(Numbered("OemSetting", static_cast<unsigned>(n), "%03u"), kBoardGuid,
                         Filler(8 + (n * 37) % 200, 1200 + static_cast<unsigned>(n)), kNvBs));
  }

  StoreWriter writer;
  for (const Plan& plan : early) writer.Create(plan, out);
  // Boot options and vendor variables arrive interleaved, evenly spread.
  std::size_t b = 0, v = 0;
  while (b < boot.size() || v < vendor.size()) {
    // Compares the shares b / boot and v / vendor without dividing, and takes from the list that
    // is behind. With 240 boot options and 115 vendor plans it starts boot, vendor, boot, boot,
    // vendor. Once one list is empty, the other supplies the rest.
    const bool takeBoot =
        v == vendor.size() || (b < boot.size() && b * vendor.size() <= v * boot.size());
    writer.Create(takeBoot ? boot[b++] : vendor[v++], out);
  }
  // Must come before the image is moved out below, as it still appends records to it.
  writer.Flush(out);
  out.MainImage = std::move(writer.Image());
  out.VolatileImage = BuildVolatileImage(out);
  return out;
}

void InstallStores(PcLikeStores& stores) {
  // Clears all earlier state, so callers set access routines and scratch memory after this call.
  // The block only borrows the images: stores must outlive its use, and its vectors must not be
  // resized.
  gStateBlock = {};
  gDriverFlags = kInitialDriverFlags;

  VariableStore& main = gStateBlock.StoreList[0];
  main.Base = stores.MainImage.data();
  main.Size = stores.MainImage.size();
  main.HeaderSize = GetStoreHeaderSize(main.Base, main.Size) + 24;  // + raw FFS file header
  // The header size worked out from the image has to equal the offset at which the builder placed
  // the records, or the scan would start in the wrong place.
  if (main.HeaderSize != nvtest::kVolumeHeaderSize) {
    std::fprintf(stderr, "pc_like_store: volume header not recognised\n");
    std::abort();
  }
  main.Flags = STORE_NON_VOLATILE;
  // Base, size, header size and flags are all in place before the two calls that find the records.
  // The volatile store below follows the same order.
  InitStoreNavigation(&main);
  FinishStoreScan(&main);

  VariableStore& vol = gStateBlock.StoreList[1];
  vol.Base = stores.VolatileImage.data();
  vol.Size = stores.VolatileImage.size();
  vol.HeaderSize = 0;
  vol.Flags = 0;
  InitStoreNavigation(&vol);
  FinishStoreScan(&vol);

  gStateBlock.StoreCount = 2;
  gStateBlock.EnumStoreIndex = 0;
  // Both pointers lead into gStateBlock itself. A saved copy of the block is therefore right only
  // once it is copied back to gStateBlock, as the name cache bench does.
  gStateBlock.MainStore = &main;
  gStateBlock.VolatileStore = &vol;
}

std::string Printable(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace nvbench
