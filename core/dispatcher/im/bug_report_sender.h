// The sender through which a session's bug report goes out. The sender
// itself (the support form's HTTP request) lives with the network transport,
// a layer above the dispatcher, so the program registers it here when it
// starts; tests register their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMLoginData;

// Sends one report from the account `login` (message and reply address as
// the user gave them), giving up when `stopEvent` is set; 0 when the report
// went out, non-zero otherwise. Runs on a thread-pool thread.
using XOBRA_BugReportSender =
    std::function<std::int32_t(const std::shared_ptr<XOBRA_CIMLoginData>& login, const XOBRA_EVENT& stopEvent,
                               const XOBRA_CString& message, const XOBRA_CString& mail)>;

// Registers the process-wide sender (empty to remove it); answers the one
// it replaces. Thread-safe.
XOBRA_BugReportSender XOBRA_SetBugReportSender(XOBRA_BugReportSender sender);
// The registered sender; empty when none is.
XOBRA_BugReportSender XOBRA_GetBugReportSender();
