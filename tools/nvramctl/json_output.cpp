#include "json_output.h"

#include "bit_names.h"
#include "hex_text.h"
#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

template <typename T>
Json Optional(const std::optional<T>& value) {
  // The test is for presence and not for the value, so a stored 0 comes out as 0 and only an empty
  // optional as null.
  return value ? Json(*value) : Json(nullptr);
}

Json NameJson(const std::optional<std::u16string>& name) {
  return name ? Json(host::Ucs2ToUtf8(*name)) : Json(nullptr);
}

Json GuidJson(const std::optional<EFI_GUID>& guid) {
  return guid ? Json(host::FormatGuid(*guid)) : Json(nullptr);
}

Json StateJson(const FfsStateFacts& state) {
  return {
      {"stored", state.Stored},   {"logical", state.Logical}, {"bits", state.Bits},
      {"valid", state.Valid},     {"meaning", state.Meaning},
  };
}

Json VolumeJson(const VolumeFacts& v) {
  Json blocks = Json::array();
  for (const BlockMapEntry& e : v.BlockMap)
    blocks.push_back({{"num_blocks", e.NumBlocks}, {"length", e.Length}});
  return {
      {"file_system_guid", host::FormatGuid(v.FileSystemGuid)},
      {"fv_length", v.FvLength},
      {"fv_length_is_file_size", v.FvLength == v.FileSize},
      {"attributes", v.Attributes},
      {"header_length", v.HeaderLength},
      {"checksum", v.Checksum},
      {"checksum_ok", v.ChecksumOk},
      {"ext_header_offset", v.ExtHeaderOffset},
      {"revision", v.Revision},
      {"block_map", blocks},
      {"header_size", v.HeaderSize},
      {"file",
       {
           {"offset", v.HeaderSize},
           {"name", host::FormatGuid(v.FileName)},
           {"is_nvram_file", v.IsNvramFile},
           {"type", v.FileType},
           {"attributes", v.FileAttributes},
           {"size", v.FileLength},
           {"header_checksum_ok", v.FileHeaderChecksumOk},
           {"state", StateJson(v.State)},
       }},
      {"records_offset", v.RecordsOffset},
  };
}

Json TrailerJson(const TrailerFacts& t) {
  Json j = {
      {"ext_flags", t.ExtFlags}, {"ext_size", t.ExtSize}, {"auth_stamp", Optional(t.AuthStamp)}};
  // The digest is raw bytes, written as a hex string with two digits per byte; null means the
  // trailer has none.
  j["auth_digest"] = t.AuthDigest ? Json(HexString(*t.AuthDigest)) : Json(nullptr);
  j["checksummed"] = t.Checksummed;
  // Zero is the passing value. A trailer without a checksum gets no `checksum_ok` at all, since
  // false would read as a damaged record.
  if (t.Checksummed) j["checksum_ok"] = t.Checksum == 0;
  return j;
}

Json RecordJson(const RecordFacts& r) {
  Json j = {
      {"offset", r.Offset},
      {"size", r.Size},
      {"signature", r.Signature},
      {"flags", r.Flags},
      {"flag_names", RecordFlagNames(r.Flags)},
      {"next", Optional(r.Next)},
      {"kind", RecordKindName(r.Kind)},
      {"valid", r.Kind != RecordKind::Invalid},
  };
  // An invalid record ends here with its reason. The keys below are absent, not null, so a reader
  // should look at `valid` before using them.
  if (r.Kind == RecordKind::Invalid) {
    j["invalid_reason"] = r.InvalidReason;
    return j;
  }
  // An update record gets no name or GUID keys. In the other kinds these keys are present, and
  // null when the fact is not known.
  if (r.Kind != RecordKind::Update) {
    j["name"] = NameJson(r.Name);
    j["ucs2_name"] = r.UcsName;
    j["guid_index"] = Optional(r.GuidIndex);
    j["guid"] = GuidJson(r.Guid);
  }
  j["data_size"] = Optional(r.DataSize);
  j["trailer"] = r.Trailer ? TrailerJson(*r.Trailer) : Json(nullptr);
  j["chain_head"] = Optional(r.ChainHead);
  j["current"] = r.Current;
  return j;
}

Json ChainJson(const ChainFacts& c) {
  return {
      {"head", c.Head},
      {"name", NameJson(c.Name)},
      {"guid", GuidJson(c.Guid)},
      {"deleted", c.Deleted},
      {"records", c.Records},
      {"dead_link", Optional(c.DeadLink)},
      {"dead_link_to_other_variable", c.DeadLinkToOtherVariable},
      {"current", Optional(c.Current)},
      {"present_data_size", Optional(c.PresentDataSize)},
  };
}

Json StoreJson(const StoreFacts& s) {
  Json records = Json::array();
  for (const RecordFacts& r : s.Records) records.push_back(RecordJson(r));
  Json chains = Json::array();
  for (const ChainFacts& c : s.Chains) chains.push_back(ChainJson(c));
  Json table = Json::array();
  for (const GuidEntryFacts& g : s.GuidTable) {
    // Each entry carries its index because records refer to GUIDs by `guid_index`.
    table.push_back({{"index", g.Index},
                     {"offset", g.Offset},
                     {"guid", host::FormatGuid(g.Guid)},
                     {"records", g.Users}});
  }
  return {
      {"name", s.Name},
      {"flags", s.Flags},
      {"flag_names", StoreFlagNames(s.Flags)},
      {"base_offset", s.BaseOffset},
      {"size", s.Size},
      {"header_size", s.HeaderSize},
      {"first_record", s.FirstRecord},
      {"free_start", s.FreeStart},
      {"guid_count", s.GuidCount},
      {"last_record_size", s.LastRecordSize},
      {"records", records},
      {"records_end", s.RecordsEnd},
      {"end_reason", s.EndReason},
      {"free_bytes", s.FreeBytes},
      {"free_erased", s.FreeErased},
      {"chains", chains},
      {"guid_entries_in_use", s.GuidEntriesInUse},
      {"guid_table", table},
  };
}

}  // namespace

Json DumpJson(const DumpFacts& facts) {
  Json stores = Json::array();
  for (const StoreFacts& s : facts.Stores) stores.push_back(StoreJson(s));
  Json dump = {{"image", facts.Path}, {"file_size", facts.FileSize}};
  // `region_offset` and `regions` appear only when the facts carry them, so their absence is not
  // an error. Offset 0 is still written, because the optional is tested and not its value.
  if (facts.RegionOffset) dump["region_offset"] = *facts.RegionOffset;
  if (!facts.Regions.empty()) {
    Json regions = Json::array();
    for (const RegionFacts& r : facts.Regions) {
      regions.push_back({{"offset", r.Offset}, {"state", StateJson(r.State)}, {"loaded", r.Loaded}});
    }
    dump["regions"] = regions;
  }
  dump["layout"] = facts.StoreOnly ? "store-only" : "volume";
  // The key stays even without volume facts, with null as its value.
  dump["volume"] = facts.Volume ? VolumeJson(*facts.Volume) : Json(nullptr);
  dump["stores"] = stores;
  return dump;
}

Json RegionJson(const RegionChoice& choice) {
  // `regions` is the number of region states, not a list as in DumpJson.
  return {{"offset", choice.LoadedOffset()},
          {"size", choice.RegionSize},
          {"regions", choice.States.size()}};
}

Json ListJson(const std::vector<VariableEntry>& entries) {
  Json variables = Json::array();
  for (const VariableEntry& e : entries) {
    Json j = {
        {"name", host::Ucs2ToUtf8(e.Name)},
        {"guid", host::FormatGuid(e.Guid)},
        {"status", StatusName(e.Status)},
    };
    // EFI_ERROR looks at the top bit of the status, so a warning still gets its attributes and
    // size. A variable that failed is listed with name, GUID and status only.
    if (!EFI_ERROR(e.Status)) {
      j["attributes"] = e.Attributes;
      j["attribute_names"] = AttributeNames(e.Attributes);
      j["size"] = e.Size;
    }
    if (!e.Store.empty()) j["store"] = e.Store;  // unknown to a caller of the booted driver
    variables.push_back(j);
  }
  // The double braces make an object with one key; a single pair would make an array of two
  // elements.
  return {{"variables", variables}};
}

Json ValueJson(const VariableValue& value) {
  Json j = {
      {"name", host::Ucs2ToUtf8(value.Name)},
      {"guid", host::FormatGuid(value.Guid)},
      {"attributes", value.Attributes},
      {"attribute_names", AttributeNames(value.Attributes)},
      {"size", value.Data.size()},
  };
  if (!value.Store.empty()) j["store"] = value.Store;
  // `size` counts bytes, not digits: the bytes 0x01 0xAB give size 2 and "01ab". An empty value
  // gives size 0 and an empty string.
  j["data"] = HexString(value.Data);
  return j;
}

}  // namespace nvramctl
