/*
 * Defines the constant interface whose single entry dispatches to GetSetupLayout.
 */
#include "setup_layout/setup_layout_protocol.h"

constinit const SetupLayoutProtocol kSetupLayoutProtocol = {GetSetupLayout};
