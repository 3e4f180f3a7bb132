/*
 * Converts secrets between clear text and their stored form through the platform's data
 * protection. Reading goes through XOBRA_TryUnprotectSecret; XOBRA_UnprotectSecret only turns its
 * failure into an empty text.
 */
#include "core/dispatcher/logins/protected_value.h"

#include "platform/core/exception.h"
#include "platform/security/data_protection.h"

using platform::security::DataProtection;
using platform::security::UnprotectResult;

XOBRA_CString XOBRA_ProtectSecret(const XOBRA_CString& clear) {
  // An empty secret stays empty, so it never reaches the protection call.
  if (clear.IsEmpty()) return XOBRA_CString();
  try {
    return XOBRA_CString(DataProtection::ProtectText(clear.ToPlatformString()).View());
  } catch (const platform::Exception&) {
    // No key for this user: drop the secret rather than store it in clear.
    return XOBRA_CString();
  }
}

bool XOBRA_TryUnprotectSecret(const XOBRA_CString& stored, XOBRA_CString& clear) {
  if (stored.IsEmpty()) {
    clear = XOBRA_CString();
    return true;
  }
  platform::String opened;
  // The three results keep a sealed value, an old clear one and an unopenable one apart; only the
  // last leads to false.
  switch (DataProtection::TryUnprotectText(stored.ToPlatformString(), &opened)) {
    case UnprotectResult::Unprotected:
      clear = XOBRA_CString(opened.View());
      return true;
    case UnprotectResult::Clear:
      clear = stored;
      return true;
    case UnprotectResult::Failed:
      break;
  }
  return false;
}

XOBRA_CString XOBRA_UnprotectSecret(const XOBRA_CString& stored) {
  XOBRA_CString clear;
  if (!XOBRA_TryUnprotectSecret(stored, clear)) return XOBRA_CString();
  return clear;
}

bool XOBRA_IsClearStoredSecret(const XOBRA_CString& stored) {
  return !stored.IsEmpty() && !DataProtection::IsProtectedText(stored.View());
}
