#include "update_commands.h"

#include "file_bytes.h"
#include "file_identity.h"
#include "file_replacement.h"
#include "hex_text.h"
#include "store/nvram_guids.h"
#include "tool_error.h"
#include "variable_smm/nvram_update_protocol.h"

namespace nvramctl {

namespace {

// Success with a null interface is treated like a failed lookup, so callers get a usable
// reference. It is borrowed from the driver and not to be freed.
NvramUpdateProtocol& UpdateService(BootSession& session) {
  void* interface = nullptr;
  if (EFI_ERROR(session.Machine().Platform().Protocols().LocateProtocol(
          &NvramUpdateProtocolGuid, nullptr, &interface)) ||
      interface == nullptr) {
    throw ToolError(kExitFailure, "the variable driver published no NvramUpdateProtocol");
  }
  return *static_cast<NvramUpdateProtocol*>(interface);
}

// "<command>: <STATUS><detail>" in text, the command and status in JSON; a
// failure names the status on stderr.
CommandOutcome Outcome(const Request& request, EFI_STATUS status, Json fields,
                       const std::string& detail) {
  CommandOutcome outcome;
  outcome.Failed = EFI_ERROR(status);
  outcome.Document = {{"command", CommandName(request.Which)}, {"status", StatusName(status)}};
  // Merged last, so a field named "command" or "status" would replace the one set above.
  outcome.Document.update(fields);
  if (outcome.Failed) {
    // The exception is built only for its wording and not thrown, so the JSON document still
    // reaches the caller.
    outcome.Failure = StatusError(CommandName(request.Which), status).what();
  } else {
    outcome.Text = std::string(CommandName(request.Which)) + ": " + StatusName(status) + detail + "\n";
  }
  return outcome;
}

}  // namespace

CommandOutcome RunCarryOver(const Request& request, BootSession& session) {
  std::vector<std::uint8_t> image = request.Data;  // the service carries over into it
  NvramUpdateProtocol& service = UpdateService(session);
  const EFI_STATUS status =
      service.UpdateFromImage(&service, image.data(), image.size(), request.Apply ? 1 : 0);
  if (!EFI_ERROR(status) && request.Output) ReplaceFile(*request.Output, image, "output file");
  Json fields = {{"image", request.NewImage}, {"applied", request.Apply}};
  if (request.Output) fields["output"] = *request.Output;
  std::string detail = " (" + request.NewImage;
  if (request.Apply) detail += ", main store rewritten from it";
  if (request.Output) detail += ", written to " + *request.Output;
  return Outcome(request, status, fields, detail + ")");
}

void CheckCarryOverOutput(const Request& request, const std::filesystem::path& flashFile) {
  if (request.Which != Command::CarryOver || !request.Output) return;
  const std::string& output = *request.Output;
  if (SameFile(output, flashFile)) {
    throw ToolError(kExitUsage, "-o " + output + " is the flash file, whose save would overwrite the "
                                "carried-over image: name another file");
  }
  if (SameFile(output, request.NewImage)) {
    throw ToolError(kExitUsage, "-o " + output + " is NEW_IMAGE, which carry-over only reads: "
                                "name another file");
  }
}

CommandOutcome RunMoveStore(const Request& request, BootSession& session) {
  NvramUpdateProtocol& service = UpdateService(session);
  const EFI_STATUS status =
      service.MoveStore(&service, request.NewStore, request.NewBackup, request.NewSize);
  const Json fields = {{"address", request.NewStore},
                       {"backup", request.NewBackup},
                       {"size", request.NewSize}};
  // A backup address of 0 is left out of the text, while the JSON keeps it.
  return Outcome(request, status, fields,
                 " (main store at " + Hex(request.NewStore) +
                     (request.NewBackup != 0 ? ", backup at " + Hex(request.NewBackup) : "") + ", " +
                     Hex(request.NewSize) + " bytes)");
}

}  // namespace nvramctl
