// Kept for code that still includes the session's calls under their old
// place; the interface belongs to the data model, which uses it.
#pragma once

#include "core/model/session_calls.h"
