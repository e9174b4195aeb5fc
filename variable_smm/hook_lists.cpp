// Members of every hook and filter list, in the order they run.
#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "maintenance/reclaim.h"
#include "secureboot/authenticate_write.h"
#include "secureboot/hook_lists.h"
#include "secureboot/secure_boot_write_hooks.h"
#include "services/boot_order_chain.h"
#include "services/essential_variables.h"
#include "services/hook_lists.h"
#include "vendor_policies/board_item_control_read_hook.h"
#include "vendor_policies/boot_flow_write_filter.h"
#include "vendor_policies/saved_setup_read_hook.h"
#include "vendor_policies/setting_override_get.h"
#include "vendor_policies/setting_override_set.h"
#include "vendor_policies/system_access_check.h"

// Before the core lookup: the provider's settings laid over setup variables,
// then the vendor redirections.
const GetVariableHook GetVariableHooks[] = {
    OverrideGetHook,
    BoardItemControlReadHook,
    SavedSetupReadHook,
    nullptr,
};

// Before SetVariable's store work: the secure boot guards first, then the
// vendor write filter.
const SetVariablePreHook SetVariablePreHooks[] = {
    SecureBootSetupWriteHook,
    KeyVariableWriteHook,
    ReadOnlyVariableWriteHook,
    BootFlowWriteFilter,
    nullptr,
};

// After SetVariable's store work: written settings go to their provider.
const SetVariablePostHook SetVariablePostHooks[] = {
    OverrideSetHook,
    nullptr,
};

// This system has no GetNextVariableName hooks.
const GetNextVariableNameHook GetNextVariableNameHooks[] = {
    nullptr,
};

// Store rebuilds after recovery, defaults handling and import.
const KeepPredicate RecoveryKeepFilters[] = {
    IsEssentialVariable,
    nullptr,
};

// Second pass of a reclaim.
const KeepPredicate ReclaimKeepFilters[] = {
    IsEssentialVariable,
    IsEssentialGuid,
    IsDefaultsBacked,
    nullptr,
};

// Whether a reclaim's second pass may drop variables for a large write.
const KeepPredicate ReclaimEssentialFilters[] = {
    IsEssentialVariable,
    IsEssentialGuid,
    nullptr,
};

const ExtraCopy ReclaimExtraCopies[] = {
    CopyBootOrderChain,
    nullptr,
};

const ExtraCopy RecoveryExtraCopies[] = {
    CopyBootOrderChain,
    nullptr,
};

// Whether setup may manage the secure boot keys and change "SecureBootSetup".
const SetupAccessCheck SetupAccessCheckList[] = {
    SystemAccessCheck,
    nullptr,
};

// The authentication of every write that SetVariableCore makes.
const WriteAuthenticator AuthenticateWriteHook = AuthenticateWrite;
