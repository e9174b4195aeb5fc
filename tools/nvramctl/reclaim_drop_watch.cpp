#include "reclaim_drop_watch.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "hex_text.h"
#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "maintenance/status_codes.h"
#include "variable_smm/variable_smi_handler.h"
#include "variable_query.h"

namespace nvramctl {

namespace {

// Only a SetVariable can reclaim. A raw request is watched only when it is
// one: listing the variables costs an SMI per variable, which must not be
// added to every raw request (instruction counts are taken on them).
bool CanWrite(const Request& request) {
  if (request.Which == Command::Smi) {
    return request.Data.size() >= sizeof(UINT64) && ReadLe64(request.Data.data()) == SMI_SET_VARIABLE;
  }
  return request.Which == Command::Set || request.Which == Command::Delete ||
         request.Which == Command::Append;
}

bool SameVariable(const host::VariableClient::Listed& a, const host::VariableClient::Listed& b) {
  return a.Name == b.Name && std::memcmp(&a.Guid, &b.Guid, sizeof(EFI_GUID)) == 0;
}

// The variables the driver reported dropped in reports[from...]; none when it reported none.
std::size_t DroppedSince(const host::StatusCodeRecorder& codes, std::size_t from) {
  std::size_t dropped = 0;
  const std::vector<host::StatusCodeReport>& reports = codes.Reports();
  for (std::size_t i = from; i < reports.size(); ++i) {
    const host::StatusCodeReport& report = reports[i];
    if (report.Type != NVRAM_RECLAIM_DROPPED_TYPE || report.Value != NVRAM_RECLAIM_DROPPED) continue;
    NvramDroppedVariablesData data{};
    if (report.Data.size() < sizeof(data)) continue;
    std::memcpy(&data, report.Data.data(), sizeof(data));
    dropped += data.Dropped;
  }
  return dropped;
}

}  // namespace

ReclaimDropWatch::ReclaimDropWatch(BootSession& session, const Request& request)
    : ReclaimDropWatch(session, CanWrite(request),
                       request.NamesVariable ? std::optional<host::VariableClient::Listed>(
                                                   {request.Name, request.Guid})
                                             : std::nullopt) {}

ReclaimDropWatch::ReclaimDropWatch(BootSession& session, const std::u16string& name,
                                   const EFI_GUID& guid)
    : ReclaimDropWatch(session, true, host::VariableClient::Listed{name, guid}) {}

ReclaimDropWatch::ReclaimDropWatch(BootSession& session, bool watching,
                                   std::optional<host::VariableClient::Listed> own)
    : session_(session), watching_(watching), own_(std::move(own)) {
  if (!watching_) return;
  reportsBefore_ = session_.Machine().Platform().StatusCodes().Reports().size();
  // A list that fails leaves the names unknown; the count still comes.
  (void)session_.Client().List(&before_);
}

void ReclaimDropWatch::Report(Json& document, std::ostream& err) {
  if (!watching_) return;
  const std::size_t dropped =
      DroppedSince(session_.Machine().Platform().StatusCodes(), reportsBefore_);
  if (dropped == 0) return;

  std::vector<host::VariableClient::Listed> after;
  (void)session_.Client().List(&after);
  Json variables = Json::array();
  std::string names;
  for (const host::VariableClient::Listed& listed : before_) {
    const bool kept = std::any_of(after.begin(), after.end(), [&](const auto& a) {
      return SameVariable(a, listed);
    });
    if (kept || (own_ && SameVariable(listed, *own_))) continue;
    variables.push_back(
        {{"name", host::Ucs2ToUtf8(listed.Name)}, {"guid", host::FormatGuid(listed.Guid)}});
    names += (names.empty() ? "" : ", ") + VariableLabel(listed.Name, listed.Guid);
  }
  const std::string warning =
      "the store was full: the reclaim dropped " + std::to_string(dropped) +
      " variable(s) to make room (status code " + Hex(NVRAM_RECLAIM_DROPPED, 8) + ")" +
      (names.empty() ? std::string() : ": " + names);
  err << "nvramctl: warning: " << warning << "\n";
  document["reclaim_dropped"] = {{"count", dropped}, {"variables", variables}, {"warning", warning}};
}

void ReclaimDropWatch::Report(std::ostream& err) {
  Json unused;
  Report(unused, err);
}

}  // namespace nvramctl
