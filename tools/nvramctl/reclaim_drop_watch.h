// Watching one booted command, or one SetVariable of the efivarfs mount, for
// a reclaim that dropped variables to make room: the driver reports it with a
// status code that carries the number dropped; which ones is the difference of
// the variable lists before and after.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "boot_session.h"
#include "json_output.h"
#include "request.h"

namespace nvramctl {

class ReclaimDropWatch {
 public:
  // Takes the variable list when the command can write (set, delete, append,
  // a raw SMI request); other commands are not watched.
  ReclaimDropWatch(BootSession& session, const Request& request);
  // Takes the variable list before a SetVariable of `name` and `guid`.
  ReclaimDropWatch(BootSession& session, const std::u16string& name, const EFI_GUID& guid);

  // After the command: when the driver reported dropped variables, a warning
  // line on `err` naming how many and which, and the same in `document`
  // under "reclaim_dropped".
  void Report(Json& document, std::ostream& err);
  // The warning line alone, for a caller with no document.
  void Report(std::ostream& err);

 private:
  // Watches when `watching`; the list leaves out `own`, the written variable.
  ReclaimDropWatch(BootSession& session, bool watching,
                   std::optional<host::VariableClient::Listed> own);

  BootSession& session_;
  bool watching_ = false;
  std::optional<host::VariableClient::Listed> own_;
  std::size_t reportsBefore_ = 0;
  std::vector<host::VariableClient::Listed> before_;
};

}  // namespace nvramctl
