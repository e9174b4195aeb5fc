#include "text_output.h"

#include <algorithm>

#include "bit_names.h"
#include "hex_text.h"
#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "tool_error.h"
#include "uefi/firmware_volume.h"

namespace nvramctl {

namespace {

std::string Quoted(const std::optional<std::u16string>& name) {
  return name ? "\"" + host::Ucs2ToUtf8(*name) + "\"" : "<name not terminated in the record>";
}

std::string GuidText(const std::optional<EFI_GUID>& guid) {
  return guid ? host::FormatGuid(*guid) : "<GUID outside the image>";
}

std::string Attributes(std::uint32_t attributes) {
  return Hex(attributes, 8) + " " + JoinNames(AttributeNames(attributes), "|");
}

// Display width of UTF-8 text: one column per character.
std::size_t Columns(const std::string& text) {
  // UTF-8 continuation bytes have the top bits 10 and are not counted. A letter stored as 0xC3
  // 0xA9 takes one column, because 0xA9 & 0xC0 is 0x80.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Revision is converted to int because a byte-wide value would be streamed as a character.
void PrintVolume(std::ostream& out, const VolumeFacts& v) {
  out << "Firmware volume\n"
      << "  FileSystemGuid   " << host::FormatGuid(v.FileSystemGuid) << "\n"
      << "  FvLength         " << Hex(v.FvLength)
      << (v.FvLength == v.FileSize ? " (the file size)"
                                   : " (differs from the file size " + Hex(v.FileSize) + ")")
      << "\n"
      << "  HeaderLength     " << v.HeaderLength << ", checksum " << Hex(v.Checksum, 4)
      << (v.ChecksumOk ? " (holds)" : " (does not hold)") << "\n"
      << "  ExtHeaderOffset  " << Hex(v.ExtHeaderOffset) << "\n"
      << "  Revision         " << int{v.Revision} << "\n"
      << "  Attributes       " << Hex(v.Attributes, 8) << "\n"
      << "  Block map       ";
  // The entries continue the "Block map" line, which stays bare when the map is empty.
  for (const BlockMapEntry& entry : v.BlockMap)
    out << " " << entry.NumBlocks << " x " << Hex(entry.Length);
  out << "\n"
      << "  Header size      " << Hex(v.HeaderSize) << "\n"
      << "FFS file header at " << Hex(v.HeaderSize) << "\n"
      << "  Name             " << host::FormatGuid(v.FileName)
      << (v.IsNvramFile ? " (the NVRAM file)" : " (not the NVRAM file's name)") << "\n"
      << "  Type             " << Hex(v.FileType, 2)
      << (v.FileType == EFI_FV_FILETYPE_RAW ? " (EFI_FV_FILETYPE_RAW)" : "") << ", attributes "
      << Hex(v.FileAttributes, 2) << ", size " << Hex(v.FileLength) << "\n"
      << "  Header checksum  " << (v.FileHeaderChecksumOk ? "holds" : "does not hold") << "\n"
      << "  State            stored " << Hex(v.State.Stored, 2) << ", logical "
      << Hex(v.State.Logical, 2) << ": " << v.State.Meaning << "\n";
  // The bit names get a line of their own, indented to the value column, and no line when no bit
  // is named.
  if (!v.State.Bits.empty()) out << "                   " << JoinNames(v.State.Bits, " | ") << "\n";
  out << "  Records from     " << Hex(v.RecordsOffset) << "\n";
}

void PrintTrailer(std::ostream& out, const TrailerFacts& t) {
  out << "           trailer ExtFlags " << Hex(t.ExtFlags, 2) << ", ExtSize " << t.ExtSize;
  if (t.AuthStamp) out << ", AuthStamp " << Hex(*t.AuthStamp, 16);
  if (t.AuthDigest) out << ", AuthDigest " << HexString(*t.AuthDigest);
  // The verdict appears only for a record that carries a checksum; for others the computed sum
  // says nothing.
  if (t.Checksummed) out << ", checksum " << (t.Checksum == 0 ? "holds" : "does not hold");
  out << "\n";
}

void PrintRecord(std::ostream& out, const RecordFacts& r) {
  out << "  " << Hex(r.Offset, 5) << "  size " << r.Size << "  flags " << Hex(r.Flags, 2) << " "
      << JoinNames(RecordFlagNames(r.Flags), "|") << "  next "
      << (r.Next ? Hex(*r.Next, 6) : std::string("none")) << "  " << RecordKindName(r.Kind);
  // Name, GUID, data size and trailer are not filled in for an invalid record, so its entry ends
  // with the reason.
  if (r.Kind == RecordKind::Invalid) {
    out << ": " << r.InvalidReason << "\n";
    return;
  }
  // A head record always belongs to at least its own chain, so only an update record can end up
  // reached by none. Superseded covers every chain member that is not current, also where the
  // chain has no current record.
  if (r.ChainHead) {
    if (r.Kind == RecordKind::Update) out << " in the chain of " << Hex(*r.ChainHead, 5);
    out << (r.Current ? ", current" : ", superseded");
  } else {
    out << ", reached by no chain";
  }
  out << "\n";
  // Update records have no name or GUID to show; their chain's head carries both.
  if (r.Kind != RecordKind::Update) {
    out << "           name " << Quoted(r.Name) << (r.UcsName ? " (UCS-2)" : "") << "  guid ";
    // A bracketed number is the index into the GUID table printed further down, while "inline"
    // marks a GUID held in the record.
    if (r.GuidIndex)
      out << "[" << int{*r.GuidIndex} << "] ";
    else
      out << "inline ";
    out << GuidText(r.Guid) << "\n";
  }
  // "Not located" means that the name has no terminator or that name and trailer do not fit into
  // the record's size.
  out << "           data " << (r.DataSize ? std::to_string(*r.DataSize) + " bytes" : "not located")
      << "\n";
  if (r.Trailer) PrintTrailer(out, *r.Trailer);
}

void PrintChain(std::ostream& out, const ChainFacts& c) {
  out << "  " << Quoted(c.Name) << " " << GuidText(c.Guid) << (c.Deleted ? " (deleted)" : "")
      << ": ";
  for (std::size_t i = 0; i < c.Records.size(); ++i)
    out << (i ? " -> " : "") << Hex(c.Records[i], 5);
  if (c.DeadLink) {
    out << " -> " << Hex(*c.DeadLink, 5)
        << (c.DeadLinkToOtherVariable ? " (another variable's record)" : " (no valid record)");
  }
  out << "; current " << (c.Current ? Hex(*c.Current, 5) : std::string("none"));
  if (c.PresentDataSize) out << ", value " << *c.PresentDataSize << " bytes";
  out << "\n";
}

void PrintStore(std::ostream& out, const StoreFacts& s) {
  out << "\nStore \"" << s.Name << "\": flags " << Hex(s.Flags, 2) << " "
      << JoinNames(StoreFlagNames(s.Flags), "|") << "\n"
      << "  base " << Hex(s.BaseOffset) << ", size " << Hex(s.Size) << ", header "
      << Hex(s.HeaderSize) << "\n"
      << "  FirstRecord " << Hex(s.FirstRecord) << ", FreeStart " << Hex(s.FreeStart)
      << ", GuidCount " << s.GuidCount << ", LastRecordSize " << s.LastRecordSize << "\n"
      << "Records in physical order (" << s.Records.size() << ")\n";
  for (const RecordFacts& r : s.Records) PrintRecord(out, r);
  // With 0 free bytes nothing is said about erasure, since ReadStoreFacts checks for erased bytes
  // only when there is a gap.
  out << "  end of records at " << Hex(s.RecordsEnd) << ": " << s.EndReason << "\n"
      << "  " << s.FreeBytes << " bytes up to the GUID table"
      << (s.FreeBytes == 0 ? ""
          : s.FreeErased   ? ", all erased"
                           : ", NOT all erased")
      << "\n"
      << "Chains (" << s.Chains.size() << ")\n";
  for (const ChainFacts& c : s.Chains) PrintChain(out, c);
  out << "GUID table (" << s.GuidEntriesInUse << (s.GuidEntriesInUse == 1 ? " entry" : " entries")
      << " in use)\n";
  for (const GuidEntryFacts& g : s.GuidTable) {
    out << "  [" << g.Index << "] at " << Hex(g.Offset, 5) << "  " << host::FormatGuid(g.Guid)
        << "  " << g.Users << (g.Users == 1 ? " record" : " records") << "\n";
  }
}

}  // namespace

void PrintDumpText(std::ostream& out, const DumpFacts& facts) {
  out << "Image " << facts.Path;
  if (facts.RegionOffset) out << ", region at " << Hex(*facts.RegionOffset);
  out << ": " << facts.FileSize << " bytes, "
      << (facts.StoreOnly ? "bare store image" : "firmware volume") << "\n";
  // Regions are listed with both stored and logical state, so that the choice of the loaded one
  // can be followed.
  for (const RegionFacts& r : facts.Regions) {
    out << "  region at " << Hex(r.Offset) << ": state stored " << Hex(r.State.Stored, 2)
        << ", logical " << Hex(r.State.Logical, 2) << ": " << r.State.Meaning
        << (r.Loaded ? " (the one Load takes, shown below)" : "") << "\n";
  }
  // A bare store image has no volume header to print and goes straight to its stores.
  if (facts.Volume) PrintVolume(out, *facts.Volume);
  for (const StoreFacts& store : facts.Stores) PrintStore(out, store);
}

void PrintListText(std::ostream& out, const std::vector<VariableEntry>& entries) {
  // A first pass finds the widest label, so that the attributes line up in the second.
  std::size_t width = 0;
  for (const VariableEntry& e : entries)
    width = std::max(width, Columns(VariableLabel(e.Name, e.Guid)));
  for (const VariableEntry& e : entries) {
    const std::string label = VariableLabel(e.Name, e.Guid);
    // Padding counts columns, not bytes, or names outside ASCII would shift their row. With a
    // width of 50, a label of 42 columns gets 8 + 2 spaces. The subtraction cannot wrap because
    // width is the maximum over these same labels.
    out << label << std::string(width - Columns(label) + 2, ' ');
    // Attributes and size were not filled in for a variable whose query failed, so its status
    // takes their place.
    if (EFI_ERROR(e.Status)) {
      out << StatusName(e.Status) << "\n";
      continue;
    }
    std::string attributes = Attributes(e.Attributes);
    // Pads to 30 characters but never cuts: 25 characters gain 5 spaces, and 40 stay as they are.
    attributes.resize(std::max<std::size_t>(attributes.size(), 30), ' ');
    out << attributes << " " << e.Size << " bytes";
    // The main store goes unmentioned as the usual case, so a store name in a row stands out.
    if (!e.Store.empty() && e.Store != "main") out << "  (" << e.Store << ")";
    out << "\n";
  }
}

void PrintValueText(std::ostream& out, const VariableValue& value) {
  out << VariableLabel(value.Name, value.Guid) << "\n"
      << "  attributes " << Attributes(value.Attributes) << "\n"
      << "  size       " << value.Data.size() << " bytes\n";
  // An empty store name means that the store is not known, and the line is dropped.
  if (!value.Store.empty()) out << "  store      " << value.Store << "\n";
  HexDump(out, value.Data, "  ");
}

}  // namespace nvramctl
