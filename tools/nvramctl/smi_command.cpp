/*
 * Sends the request's bytes once through the session's client and builds the text and the JSON
 * document from that one reply, so both show the same status and buffer.
 */
#include "smi_command.h"

#include "hex_text.h"
#include "tool_error.h"

namespace nvramctl {

CommandOutcome RunSmi(const Request& request, BootSession& session) {
  const host::SmiReply reply = session.Client().Raw(request.Data);
  CommandOutcome outcome;
  // Status counts only once an answer came; an unanswered request fails whatever Status holds.
  outcome.Failed = !reply.Answered || EFI_ERROR(reply.Status);
  const std::string buffer = HexString(reply.Block);
  // The lines are the outcome in full: no stderr line repeats them.
  outcome.Text = (reply.Answered ? StatusName(reply.Status)
                                 : std::string("no answer: the buffer came back unchanged")) +
                 "\n" + buffer + "\n";
  outcome.Document = {
      {"command", "smi"},
      {"answered", reply.Answered},
      {"status", reply.Answered ? Json(StatusName(reply.Status)) : Json(nullptr)},
      {"size", reply.Block.size()},
      {"buffer", buffer},
  };
  return outcome;
}

}  // namespace nvramctl
