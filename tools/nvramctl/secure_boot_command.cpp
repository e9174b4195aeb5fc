#include "secure_boot_command.h"

#include <iomanip>
#include <sstream>

#include "bit_names.h"
#include "hex_text.h"
#include "host/guid_text.h"
#include "secure_boot_facts.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Pads but does not cut: the longest labels now, such as "SecureBoot" with 10 characters, leave
// two spaces before the value. A label of 12 or more would touch it.
constexpr int kLabelWidth = 12;

Json VariableJson(const ReadVariableFacts& read) {
  Json json = {{"name", read.Name},
               {"guid", host::FormatGuid(read.Guid)},
               {"present", read.Present()},
               {"status", StatusName(read.Status)}};
  // The value's fields are left out for an absent or unreadable variable, so consumers should test
  // "present" first. A variable that is present but empty still has them, with size 0.
  if (read.Present()) {
    json["attributes"] = read.Attributes;
    json["attribute_names"] = AttributeNames(read.Attributes);
    json["size"] = read.Data.size();
    json["data"] = HexString(read.Data);
  }
  return json;
}

Json StateVariableJson(const ReadVariableFacts& read) {
  Json json = VariableJson(read);
  const std::optional<std::uint8_t> value = read.Byte();
  // Null covers an absent variable, a failed read and a value that is not exactly one byte long;
  // "present" and "size" tell these apart.
  json["value"] = value ? Json(*value) : Json(nullptr);
  return json;
}

Json KeyJson(const KeyVariableFacts& key) {
  Json json = VariableJson(key.Variable);
  json.erase("data");  // the lists say what it holds
  // Starts as an array so that a key variable without lists gives [] and not null.
  Json lists = Json::array();
  for (const SignatureListFacts& list : key.Lists.Lists) {
    const char* typeName = SignatureTypeName(list.Type);
    lists.push_back({{"offset", list.Offset},
                     {"type", host::FormatGuid(list.Type)},
                     {"type_name", typeName ? Json(typeName) : Json(nullptr)},
                     {"list_size", list.ListSize},
                     {"header_size", list.HeaderSize},
                     {"signature_size", list.SignatureSize},
                     {"entries", list.Entries}});
  }
  json["lists"] = lists;
  json["entries"] = key.Lists.Entries;
  // A fault does not discard the lists before it: they stay in "lists" and "entries", and this
  // says where the walk stopped and why.
  json["malformed"] = key.Lists.Fault ? Json{{"offset", key.Lists.Fault->Offset},
                                             {"reason", key.Lists.Fault->Reason}}
                                      : Json(nullptr);
  return json;
}

Json FactsJson(const SecureBootFacts& facts) {
  const char* mode = SecureBootModeName(facts.Mode);
  Json json = {{"mode",
                {{"name", mode ? Json(mode) : Json(nullptr)},
                 {"value", facts.Mode},
                 {"stored", facts.DeploymentMode.Present()}}},
               {"deployment_mode_nv", StateVariableJson(facts.DeploymentMode)}};
  for (const ReadVariableFacts& read : facts.StateVariables) {
    json["variables"].push_back(StateVariableJson(read));
  }
  for (const KeyVariableFacts& key : facts.Keys) json["keys"].push_back(KeyJson(key));
  json["min_rsa_bits"] = facts.MinRsaBits;
  return json;
}

std::string Count(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The mode is named even when nothing was read, because facts.Mode then keeps its default: an
// absent variable gives "User mode (DeploymentModeNv absent)". A stored 7 gives "unknown mode
// (DeploymentModeNv 7)".
std::string ModeLine(const SecureBootFacts& facts) {
  const char* mode = SecureBootModeName(facts.Mode);
  std::string line = std::string("secure-boot: ") + (mode ? mode : "unknown") + " mode";
  if (!facts.DeploymentMode.Present()) {
    return line + " (DeploymentModeNv " +
           (facts.DeploymentMode.Status == EFI_NOT_FOUND
                ? std::string("absent")
                : StatusName(facts.DeploymentMode.Status)) +
           ")\n";
  }
  if (facts.DeploymentMode.Data.empty()) return line + " (DeploymentModeNv holds no byte)\n";
  return line + " (DeploymentModeNv " + std::to_string(facts.Mode) + ")\n";
}

// "absent", the status of a failed read, or what `present` says of the value.
template <typename Describe>
std::string ReadText(const ReadVariableFacts& read, Describe present) {
  // Has to precede the Present() test, which is false for EFI_NOT_FOUND too and would print it as
  // a failed read.
  if (read.Status == EFI_NOT_FOUND) return "absent";
  if (!read.Present()) return StatusName(read.Status);
  // The callback runs only for a successful read, so it may use the attributes and data without
  // testing the status.
  return present();
}

std::string StateVariableText(const ReadVariableFacts& read) {
  return ReadText(read, [&] {
    const std::optional<std::uint8_t> value = read.Byte();
    // A one-byte value shows as its decimal number. A two-byte value shows as "2 bytes" and its
    // hex, an empty one as "0 bytes" alone.
    const std::string shown = value ? std::to_string(*value)
                                    : Count(read.Data.size(), "byte", "bytes") +
                                          (read.Data.empty() ? "" : " " + HexString(read.Data));
    return shown + " (" + AttributesText(read.Attributes) + ")";
  });
}

std::string ListTypes(const SignatureListWalk& walk) {
  std::vector<std::string> types;
  for (const SignatureListFacts& list : walk.Lists) {
    const char* name = SignatureTypeName(list.Type);
    const std::string type = name ? name : host::FormatGuid(list.Type);
    // Compares with the previous name only, so runs collapse but the order of the lists stays
    // visible: X509, X509, SHA256, X509 becomes "X509, SHA256, X509".
    if (types.empty() || types.back() != type) types.push_back(type);
  }
  return types.empty() ? "" : " (" + JoinNames(types, ", ") + ")";
}

std::string KeyText(const KeyVariableFacts& key) {
  return ReadText(key.Variable, [&] {
    const SignatureListWalk& walk = key.Lists;
    // The byte count is that of the whole variable, while the entry and list counts stop at a
    // malformed list, so the two need not add up when a fault follows.
    std::string text = AttributesText(key.Variable.Attributes) + ", " +
                       Count(key.Variable.Data.size(), "byte", "bytes") + ": " +
                       Count(walk.Entries, "entry", "entries") + " in " +
                       Count(walk.Lists.size(), "list", "lists") + ListTypes(walk);
    if (walk.Fault) {
      text += "; malformed list at byte " + std::to_string(walk.Fault->Offset) + ": " +
              walk.Fault->Reason;
    }
    return text;
  });
}

std::string FactsText(const SecureBootFacts& facts) {
  std::ostringstream text;
  text << ModeLine(facts);
  const auto line = [&text](const char* label, const std::string& value) {
    text << "  " << std::left << std::setw(kLabelWidth) << label << value << "\n";
  };
  for (const ReadVariableFacts& read : facts.StateVariables)
    line(read.Name, StateVariableText(read));
  for (const KeyVariableFacts& key : facts.Keys) line(key.Variable.Name, KeyText(key));
  line("signers", "RSA keys of " + std::to_string(facts.MinRsaBits) +
                      " bits or more (--min-rsa-bits)");
  return text.str();
}

}  // namespace

CommandOutcome RunSecureBoot(const Request& request, BootSession& session) {
  SecureBootFacts facts = GatherSecureBootFacts(session.Client());
  facts.MinRsaBits = session.Machine().Platform().SignatureService().MinSignerKeyBits();
  const ReadVariableFacts* failed = FirstFailedRead(facts);
  CommandOutcome outcome;
  outcome.Failed = failed != nullptr;
  outcome.Text = FactsText(facts);
  outcome.Document = {{"command", CommandName(request.Which)},
                      {"status", StatusName(failed ? failed->Status : EFI_SUCCESS)}};
  outcome.Document.update(FactsJson(facts));
  if (failed) {
    outcome.Failure = StatusError(std::string("secure-boot: ") + failed->Name + "-" +
                                      host::FormatGuid(failed->Guid),
                                  failed->Status)
                          .what();
  }
  return outcome;
}

}  // namespace nvramctl
