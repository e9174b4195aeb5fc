/*
 * Turns the gathered facts of a firmware file system volume into a text report or a JSON object.
 * Both forms walk the same tree, from the volume through its files to their sections, and share no
 * state. Neither looks at the image again: they show what the facts hold, so a walk that stopped
 * early still yields the entries found before the stop, followed by the reason. A new fact has to
 * be added to the text path and the JSON path separately.
 */
#include "firmware_files_output.h"

#include "bit_names.h"
#include "hex_text.h"
#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"

namespace nvramctl {

namespace {

// The name tables give "" for a type they don't know, so the first character decides the wording
// and `name` must not be null. The number is printed either way: an unknown 0xEE becomes "unknown
// type (0xEE)".
std::string TypeText(const char* name, std::uint8_t type) {
  return (*name != 0 ? std::string(name) + " " : std::string("unknown type ")) + "(" + Hex(type, 2) + ")";
}

// Whatever is not the file system 2 GUID is labelled 3. That holds only for volumes that
// IsFirmwareFileVolume accepts, so a further revision needs its own case here.
std::string FileSystemName(const FirmwareVolumeFacts& v) {
  return GuidEquals(v.FileSystemGuid, EFI_FIRMWARE_FILE_SYSTEM2_GUID) ? " (firmware file system 2)"
                                                                        : " (firmware file system 3)";
}

void PrintSection(std::ostream& out, const FirmwareSectionFacts& s) {
  out << "  section at " << Hex(s.Offset) << ": " << TypeText(FfsSectionTypeName(s.Type), s.Type) << ", "
      << s.Size << " bytes";
  // A missing UiName means an unterminated name only in a section of this type; in other sections
  // it is normal and prints nothing.
  if (s.Type == EFI_SECTION_USER_INTERFACE) {
    out << ": " << (s.UiName ? "\"" + host::Ucs2ToUtf8(*s.UiName) + "\"" : "<name not terminated>");
  }
  if (s.Dependencies) out << ": " << *s.Dependencies;
  out << "\n";
}

void PrintFile(std::ostream& out, std::size_t index, const FirmwareFileFacts& f) {
  out << "File " << index << " at " << Hex(f.Offset) << ": " << host::FormatGuid(f.Name) << "\n"
      << "  type " << TypeText(FfsFileTypeName(f.Type), f.Type) << ", " << f.Size << " bytes, attributes "
      << Hex(f.Attributes, 2) << "\n"
      << "  header checksum " << (f.HeaderChecksumOk ? "holds" : "does not hold") << ", data checksum "
      << DataChecksumText(f.Data) << "\n"
      << "  state stored " << Hex(f.State.Stored, 2) << ", logical " << Hex(f.State.Logical, 2) << ": "
      << (f.State.Bits.empty() ? std::string("no bits set") : JoinNames(f.State.Bits, " | ")) << "\n";
  for (const FirmwareSectionFacts& s : f.Sections) PrintSection(out, s);
  // Comes after the sections that were read, so the reason stands at the point where the walk
  // ended.
  if (!f.SectionsMalformed.empty()) out << "  sections stop: " << f.SectionsMalformed << "\n";
}

Json SectionJson(const FirmwareSectionFacts& s) {
  Json section = {{"offset", s.Offset}, {"size", s.Size}, {"type", s.Type},
                  {"type_name", FfsSectionTypeName(s.Type)}};
  // The key exists only for a user-interface section, where null means the name has no terminator.
  // Readers must tell a null from an absent key.
  if (s.Type == EFI_SECTION_USER_INTERFACE) section["ui_name"] = s.UiName ? Json(host::Ucs2ToUtf8(*s.UiName)) : Json(nullptr);
  if (s.Dependencies) section["dependencies"] = *s.Dependencies;
  return section;
}

Json FileJson(const FirmwareFileFacts& f) {
  Json sections = Json::array();
  Json uiName = nullptr;
  for (const FirmwareSectionFacts& s : f.Sections) {
    sections.push_back(SectionJson(s));
    // The first readable name becomes the file's own `ui_name`. With names "A" and "B" in two
    // sections the file gets "A", while "B" appears only in its section; without any name it stays
    // null.
    if (s.UiName && uiName.is_null()) uiName = host::Ucs2ToUtf8(*s.UiName);
  }
  return {
      {"offset", f.Offset},
      {"name", host::FormatGuid(f.Name)},
      {"type", f.Type},
      {"type_name", FfsFileTypeName(f.Type)},
      {"attributes", f.Attributes},
      {"size", f.Size},
      {"header_checksum_ok", f.HeaderChecksumOk},
      {"data_checksum", DataChecksumText(f.Data)},
      {"state", {{"stored", f.State.Stored}, {"logical", f.State.Logical}, {"bits", f.State.Bits}}},
      {"ui_name", uiName},
      {"sections", sections},
      {"sections_malformed", f.SectionsMalformed.empty() ? Json(nullptr) : Json(f.SectionsMalformed)},
  };
}

}  // namespace

// The revision is a one-byte integer that a stream would print as a character, hence the
// conversion to int. Files are numbered from 1 here, while the JSON array carries no numbers.
void PrintFirmwareVolumeText(std::ostream& out, const FirmwareVolumeFacts& v) {
  out << "Image " << v.Path << ": " << v.FileSize << " bytes, firmware volume of FFS files\n"
      << "Firmware volume\n"
      << "  FileSystemGuid   " << host::FormatGuid(v.FileSystemGuid) << FileSystemName(v) << "\n"
      << "  FvLength         " << Hex(v.FvLength)
      << (v.FvLength == v.FileSize ? " (the file size)" : " (differs from the file size " + Hex(v.FileSize) + ")")
      << "\n"
      << "  HeaderLength     " << v.HeaderLength << ", checksum " << (v.ChecksumOk ? "holds" : "does not hold")
      << "\n"
      << "  ExtHeaderOffset  " << Hex(v.ExtHeaderOffset) << "\n"
      << "  Revision         " << int{v.Revision} << "\n"
      << "  Attributes       " << Hex(v.Attributes, 8) << "\n"
      << "  Block map       ";
  for (const BlockMapEntry& entry : v.BlockMap) out << " " << entry.NumBlocks << " x " << Hex(entry.Length);
  out << "\n";
  for (std::size_t i = 0; i < v.Files.size(); ++i) PrintFile(out, i + 1, v.Files[i]);
  if (!v.Malformed.empty()) out << "Files stop: " << v.Malformed << "\n";
  // Capping the offset at FvLength keeps the unsigned subtraction from wrapping. With FvLength
  // 0x1000, an offset of 0xE00 gives 512 bytes and one of 0x1200 gives 0.
  out << "Free space from " << Hex(v.FreeSpaceOffset) << ": " << v.FvLength - std::min(v.FvLength, v.FreeSpaceOffset)
      << " bytes, " << (v.FreeSpaceErased ? "erased" : "not all erased") << "\n";
}

Json FirmwareVolumeJson(const FirmwareVolumeFacts& v) {
  Json blocks = Json::array();
  for (const BlockMapEntry& e : v.BlockMap) blocks.push_back({{"num_blocks", e.NumBlocks}, {"length", e.Length}});
  Json files = Json::array();
  for (const FirmwareFileFacts& f : v.Files) files.push_back(FileJson(f));
  return {
      {"image", v.Path},
      {"file_size", v.FileSize},
      {"layout", "firmware-files"},
      {"volume",
       {
           {"file_system_guid", host::FormatGuid(v.FileSystemGuid)},
           {"fv_length", v.FvLength},
           {"attributes", v.Attributes},
           {"header_length", v.HeaderLength},
           {"checksum_ok", v.ChecksumOk},
           {"ext_header_offset", v.ExtHeaderOffset},
           {"revision", v.Revision},
           {"block_map", blocks},
       }},
      {"files", files},
      {"files_malformed", v.Malformed.empty() ? Json(nullptr) : Json(v.Malformed)},
      {"free_space", {{"offset", v.FreeSpaceOffset}, {"erased", v.FreeSpaceErased}}},
  };
}

}  // namespace nvramctl
