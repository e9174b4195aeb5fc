// The five layout tables of the setup structures. Their rows are generated at
// build time from the descriptions in setup_layout/tables/ (one source file in
// the build directory defines every name declared here).
#pragma once

#include "setup_layout/setup_layout_row.h"

// Selector 0: the "Setup" variable.
extern const SetupLayoutRow kSetupLayoutRows[];
extern const UINT16 kSetupLayoutRowCount;
// Selector 1: CpuSetup.
extern const SetupLayoutRow kCpuSetupLayoutRows[];
extern const UINT16 kCpuSetupLayoutRowCount;
// Selector 2: MeSetup.
extern const SetupLayoutRow kMeSetupLayoutRows[];
extern const UINT16 kMeSetupLayoutRowCount;
// Selector 3: the "SaSetup" variable.
extern const SetupLayoutRow kSaSetupLayoutRows[];
extern const UINT16 kSaSetupLayoutRowCount;
// Selector 4: PchSetup.
extern const SetupLayoutRow kPchSetupLayoutRows[];
extern const UINT16 kPchSetupLayoutRowCount;
