// Watching one booted command for a reclaim that dropped variables to make
// room: the driver reports it with a status code that carries the number
// dropped; which ones is the difference of the variable lists before and after.
#pragma once

#include <cstddef>
#include <ostream>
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

  // After the command: when the driver reported dropped variables, a warning
  // line on `err` naming how many and which, and the same in `document`
  // under "reclaim_dropped".
  void Report(Json& document, std::ostream& err);

 private:
  BootSession& session_;
  const Request& request_;
  bool watching_ = false;
  std::size_t reportsBefore_ = 0;
  std::vector<host::VariableClient::Listed> before_;
};

}  // namespace nvramctl
