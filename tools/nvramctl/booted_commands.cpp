#include "booted_commands.h"

#include <sstream>

#include "auth_payload.h"
#include "bit_names.h"
#include "command_outcome.h"
#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "reclaim_drop_watch.h"
#include "secure_boot_command.h"
#include "settings_command.h"
#include "services/set_variable_parameters.h"
#include "smi_command.h"
#include "text_output.h"
#include "time_stamp_fault.h"
#include "tool_error.h"
#include "update_commands.h"
#include "uefi/variable_attributes.h"
#include "whole_value.h"

namespace nvramctl {

namespace {

// What query asks about when --attrs is absent. The help text of the query subcommand names the
// same default (NV,BS,RT), so the two have to change together.
constexpr std::uint32_t kQueryDefaultAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// "set Name-GUID", or the command alone for those without a variable.
std::string Subject(const Request& request) {
  const std::string command = CommandName(request.Which);
  return !request.NamesVariable ? command
                                : command + " " + VariableLabel(request.Name, request.Guid);
}

// The outcome of a request that answered `status`: "<subject>: <STATUS>" in
// text, and a document with the command, the status and `fields`.
CommandOutcome Answered(const Request& request, EFI_STATUS status,
                        const Json& fields = Json::object(), const std::string& detail = "") {
  // The document gets its fields whether or not the status is an error, while the text line and
  // `detail` appear on success alone. A caller that passes measured values must therefore give
  // them a defined content on failure too.
  CommandOutcome outcome;
  outcome.Failed = EFI_ERROR(status);
  outcome.Document = {{"command", CommandName(request.Which)}, {"status", StatusName(status)}};
  if (request.NamesVariable) {
    outcome.Document["name"] = host::Ucs2ToUtf8(request.Name);
    outcome.Document["guid"] = host::FormatGuid(request.Guid);
  }
  // Merged after the common keys, so a field called "command", "status", "name" or "guid" would
  // replace the one set above.
  outcome.Document.update(fields);
  // Either Failure or Text is filled here, not both: a failed request leaves the text output empty
  // and speaks on stderr.
  if (outcome.Failed) {
    outcome.Failure = StatusError(Subject(request), status).what();
  } else {
    outcome.Text = Subject(request) + ": " + StatusName(status) + detail + "\n";
  }
  return outcome;
}

// `size` is what the caller passes, here the length of the request's data. An append of 4 bytes
// reports 4, not the size the variable has afterwards.
Json AttributeFields(std::uint32_t attributes, std::size_t size) {
  return {
      {"attributes", attributes}, {"attribute_names", AttributeNames(attributes)}, {"size", size}};
}

std::string AttributeDetail(std::uint32_t attributes, std::size_t size) {
  return " (" + AttributesText(attributes) + ", " + std::to_string(size) + " bytes)";
}

// Lists the names first, then asks for each variable's attributes and size in a request of its
// own. A failed name listing ends the command.
CommandOutcome RunList(const Request& request, BootSession& session) {
  std::vector<host::VariableClient::Listed> names;
  const EFI_STATUS status = session.Client().List(&names);
  if (EFI_ERROR(status)) return Answered(request, status);
  std::vector<VariableEntry> entries;
  for (const host::VariableClient::Listed& listed : names) {
    VariableEntry entry;
    entry.Name = listed.Name;
    entry.Guid = listed.Guid;
    // No room: the size comes back with EFI_BUFFER_TOO_SMALL, as a caller asks for it.
    UINT64 size = 0;
    const EFI_STATUS got =
        session.Client().Get(listed.Name, listed.Guid, &entry.Attributes, nullptr, 0, &size);
    // Too small a buffer is the expected answer to the question about size, so it counts as
    // success. Any other error stays in the entry, and the remaining variables are still listed.
    entry.Status = got == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : got;
    entry.Size = EFI_ERROR(entry.Status) ? 0 : size;
    // Cleared along with the size, so an entry that failed shows zeros and not whatever the call
    // left behind.
    if (EFI_ERROR(entry.Status)) entry.Attributes = 0;
    entries.push_back(std::move(entry));
  }
  // The command succeeds once the names are read, even if single entries carry an error status.
  // The one-line text from Answered is then replaced by the table.
  CommandOutcome outcome = Answered(request, EFI_SUCCESS, ListJson(entries));
  std::ostringstream text;
  PrintListText(text, entries);
  outcome.Text = text.str();
  return outcome;
}

CommandOutcome RunGet(const Request& request, BootSession& session) {
  VariableValue value;
  value.Name = request.Name;
  value.Guid = request.Guid;
  const EFI_STATUS status =
      GetWholeValue(session.Client(), request.Name, request.Guid, &value.Attributes, &value.Data);
  if (EFI_ERROR(status)) return Answered(request, status);
  CommandOutcome outcome = Answered(request, status, ValueJson(value));
  // Raw output is the value byte for byte, with no heading and no newline added. The string is
  // assigned by range, so zero bytes in the value survive.
  if (request.Raw) {
    outcome.Text.assign(value.Data.begin(), value.Data.end());
  } else {
    std::ostringstream text;
    PrintValueText(text, value);
    outcome.Text = text.str();
  }
  return outcome;
}

// Why a refused time-based write (an append takes any time) may have been
// refused for its TimeStamp; empty when its time can be one.
std::string TimeStampHint(std::uint32_t attributes, std::span<const std::uint8_t> data) {
  if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) == 0 ||
      (attributes & EFI_VARIABLE_APPEND_WRITE) != 0) {
    return "";
  }
  const std::optional<std::string> fault = TimeStampFault(data);
  if (!fault) return "";
  return "; the payload's TimeStamp cannot be a time: " + *fault +
         ". sbvarsign writes the month counted from 0, so its payloads made in January carry "
         "month 0: sign with sign-efi-sig-list -t or nvramctl sign instead";
}

// SetVariable with `attributes` and the request's value. A request the
// driver takes as a delete (no value without append, no boot-services
// access, or a signed delete: a time-based descriptor alone) says so, since
// the variable is gone afterwards.
CommandOutcome WriteValue(const Request& request, BootSession& session, std::uint32_t attributes) {
  const EFI_STATUS status =
      session.Client().Set(request.Name, request.Guid, attributes, request.Data);
  const bool deletes = !EFI_ERROR(status) && (IsDeleteRequest(attributes, request.Data.size()) ||
                                              IsSignedDelete(attributes, request.Data));
  Json fields = AttributeFields(attributes, request.Data.size());
  fields["deleted"] = deletes;
  CommandOutcome outcome =
      Answered(request, status, fields,
               deletes ? AttributeDetail(attributes, request.Data.size()) +
                             ": the variable was deleted"
                       : AttributeDetail(attributes, request.Data.size()));
  if (status == EFI_SECURITY_VIOLATION) outcome.Failure += TimeStampHint(attributes, request.Data);
  return outcome;
}

CommandOutcome RunSet(const Request& request, BootSession& session) {
  // The optional is dereferenced without a test, so a set request has to carry attributes by the
  // time it gets here.
  return WriteValue(request, session, *request.Attributes);
}

CommandOutcome RunDelete(const Request& request, BootSession& session) {
  // Zero attributes with no data is how SetVariable expresses a delete.
  return Answered(request, session.Client().Set(request.Name, request.Guid, 0, {}));
}

CommandOutcome RunAppend(const Request& request, BootSession& session) {
  std::uint32_t attributes = 0;
  // Attributes given by the user are taken as they are, without asking the driver first. This is
  // also the way to append when the variable does not exist yet and has no attributes to copy.
  if (request.Attributes) {
    attributes = *request.Attributes;
  } else {
    // The variable's own attributes, as GetVariable reports them with its size.
    UINT64 size = 0;
    const EFI_STATUS status =
        session.Client().Get(request.Name, request.Guid, &attributes, nullptr, 0, &size);
    // The probe passes no buffer, so EFI_BUFFER_TOO_SMALL still means the attributes were
    // delivered. Other errors, such as EFI_NOT_FOUND, leave nothing to build the request from.
    if (EFI_ERROR(status) && status != EFI_BUFFER_TOO_SMALL) {
      CommandOutcome outcome = Answered(request, status);
      outcome.Failure += "; its attributes are unknown: give --attrs";
      return outcome;
    }
  }
  // With NV, BS and RT (0x7) the append bit (0x40) gives 0x47. Setting it by OR does no harm when
  // --attrs already named AW.
  return WriteValue(request, session, attributes | EFI_VARIABLE_APPEND_WRITE);
}

CommandOutcome RunQuery(const Request& request, BootSession& session) {
  const std::uint32_t attributes = request.Attributes.value_or(kQueryDefaultAttributes);
  // Zeroed first, because the document below includes these numbers even when the query fails.
  host::QueryReply reply{};
  const EFI_STATUS status = session.Client().Query(attributes, &reply);
  CommandOutcome outcome =
      Answered(request, status,
               {{"attributes", attributes},
                {"attribute_names", AttributeNames(attributes)},
                {"maximum_variable_storage_size", reply.MaximumVariableStorageSize},
                {"remaining_variable_storage_size", reply.RemainingVariableStorageSize},
                {"maximum_variable_size", reply.MaximumVariableSize}},
               " for " + AttributesText(attributes));
  // After a failure the text has to stay empty, so the capacity lines are added on success alone.
  if (!outcome.Failed) {
    outcome.Text += "  maximum variable storage    " +
                    std::to_string(reply.MaximumVariableStorageSize) +
                    " bytes\n  remaining variable storage  " +
                    std::to_string(reply.RemainingVariableStorageSize) +
                    " bytes\n  maximum variable size       " +
                    std::to_string(reply.MaximumVariableSize) + " bytes\n";
  }
  return outcome;
}

CommandOutcome RunLock(const Request& request, BootSession& session) {
  return Answered(request, session.Client().Lock(request.Name, request.Guid), Json::object(),
                  " (read-only from ready-to-lock on)");
}

CommandOutcome RunReadyToLock(const Request& request, BootSession& session) {
  host::SmmPlatform& platform = session.Machine().Platform();
  // Read before signalling, since afterwards it could no longer tell a first signal from a
  // repeated one. The signal is sent in either case.
  const bool already = platform.SmmReadyToLockSignalled();
  platform.SignalSmmReadyToLock();
  // Built by hand and not with Answered, because the signal returns no EFI status. The document
  // therefore has no "status" key, and the command does not count as failed.
  CommandOutcome outcome;
  outcome.Document = {{"command", CommandName(request.Which)}, {"already_signalled", already}};
  outcome.Text =
      already ? "ready-to-lock: already signalled this boot\n" : "ready-to-lock: signalled\n";
  return outcome;
}

CommandOutcome RunExitBootServices(const Request& request, BootSession& session) {
  bool signalled = false;
  const EFI_STATUS status = session.ExitBootServices(&signalled);
  return Answered(request, status, {{"ready_to_lock_signalled", signalled}},
                  signalled ? " (ready-to-lock signalled first)" : "");
}

// The JSON document (on one line when `oneLine`) or the text on `out`, and
// the failure line on `err`; false when the command failed.
bool PrintOutcome(const CommandOutcome& outcome, bool json, bool oneLine, std::ostream& out,
                  std::ostream& err) {
  if (json) {
    // An indent of -1 makes the JSON library write everything on one line; 2 spreads it out.
    out << outcome.Document.dump(oneLine ? -1 : 2) << "\n";
  } else {
    out << outcome.Text;
  }
  out.flush();  // keeps the order with the failure lines on a terminal
  // A failed command still prints its document in JSON mode. With an empty Failure there is no
  // stderr line, but the result is still false.
  if (outcome.Failed && !outcome.Failure.empty()) err << "nvramctl: " << outcome.Failure << "\n";
  return !outcome.Failed;
}

using Runner = CommandOutcome (*)(const Request&, BootSession&);
struct CommandRunner {
  Command Which;
  Runner Run;
};
// Dump, batch, layout, mount, siglist and sign have no row because RunCommand handles them
// elsewhere. A new booted command needs a row here as well as one in kSubcommands.
constexpr CommandRunner kRunners[] = {
    {Command::List, RunList},
    {Command::Get, RunGet},
    {Command::Set, RunSet},
    {Command::Delete, RunDelete},
    {Command::Append, RunAppend},
    {Command::Query, RunQuery},
    {Command::Lock, RunLock},
    {Command::ReadyToLock, RunReadyToLock},
    {Command::ExitBootServices, RunExitBootServices},
    {Command::Smi, RunSmi},
    {Command::SecureBoot, RunSecureBoot},
    {Command::Settings, RunSettings},
    {Command::CarryOver, RunCarryOver},
    {Command::MoveStore, RunMoveStore},
};

}  // namespace

bool RunBootedCommand(const Request& request, BootSession& session, std::ostream& out,
                      std::ostream& err, bool oneLine) {
  for (const CommandRunner& runner : kRunners) {
    if (runner.Which == request.Which) {
      // Created before the command runs and asked to report after it, so the two calls have to
      // stay on either side of Run. The report also has to precede PrintOutcome, since it may add
      // to the document.
      ReclaimDropWatch dropWatch(session, request);
      CommandOutcome outcome = runner.Run(request, session);
      dropWatch.Report(outcome.Document, err);
      const std::vector<std::string> warnings = session.TakeLoadWarningsForJson();
      // The key is present only when there are warnings, so readers of the JSON must not expect
      // it.
      if (!warnings.empty()) outcome.Document["load_warnings"] = warnings;
      return PrintOutcome(outcome, request.Json, oneLine, out, err);
    }
  }
  // Reached only when no row matches the command.
  throw ToolError(kExitUsage, std::string(CommandName(request.Which)) + " does not run here");
}

}  // namespace nvramctl
