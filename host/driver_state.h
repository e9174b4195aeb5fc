// Every global structure of the driver, put back to its boot value. The host
// calls this before each boot, so that machines booted one after another share
// nothing; firmware boots once and never needs it. A global the driver gains is
// added to the one list in ResetDriverGlobals.
#pragma once

namespace host {

void ResetDriverGlobals();

}  // namespace host
