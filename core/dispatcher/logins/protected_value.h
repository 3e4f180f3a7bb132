// Secrets kept in the stored logins and in the settings (passwords, tokens,
// session keys, the proxy password) in their stored form: sealed for the
// current user by the platform's per-user data protection.
//
// A stored value that is not in protected form (written by an older build)
// is read as clear text. A protected value that does not open under this
// user's key (copied from another device or user, or damaged) is never taken
// for the secret itself: it reads as absent, the empty text.
#pragma once

#include "core/runtime/text/xobra_string.h"

// The stored form of a secret: the empty text for an empty secret; the
// protected text otherwise. When the user's key cannot be had, the secret is
// not stored at all (the empty text): it never goes to storage in clear.
XOBRA_CString XOBRA_ProtectSecret(const XOBRA_CString& clear);

// The secret of a stored value: a protected value opened, a clear value
// unchanged, and the empty text for a protected value that does not open.
XOBRA_CString XOBRA_UnprotectSecret(const XOBRA_CString& stored);

// As XOBRA_UnprotectSecret, but tells a protected value that does not open
// (false, `clear` untouched) from an empty one.
bool XOBRA_TryUnprotectSecret(const XOBRA_CString& stored, XOBRA_CString& clear);

// True for a non-empty stored value that is not in protected form: a secret
// an older build stored in clear, to be stored again protected.
bool XOBRA_IsClearStoredSecret(const XOBRA_CString& stored);
