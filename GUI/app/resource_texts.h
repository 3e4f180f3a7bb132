// Resource texts: every user-visible text of the GUI is read through these
// two functions, by key, from the "Resources" table of the package's string
// resources in the user-interface language (platform::resources'
// process-wide loader; its Language() switches it). Neither fails: a key
// that the table does not hold (also one that only another table holds) and
// any failure of the lookup give the empty text. UI thread.
#pragma once

#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"

platform::String LoadResourceString(const platform::String& key);
XOBRA_CString LoadResourceCString(const XOBRA_CString& key);
