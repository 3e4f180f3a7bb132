// ApplicationLanguages: the application's language override
// (PrimaryLanguageOverride), a process-wide text that the application sets
// at its first start from the stored language setting and that code picking
// language-dependent forms reads. The empty text while unset.
// Threading: any thread (guarded). Failures: none.
#pragma once

#include "platform/core/string.h"

namespace platform::resources {

class ApplicationLanguages {
 public:
  static String PrimaryLanguageOverride();
  static void PrimaryLanguageOverride(const String& language);
};

}  // namespace platform::resources
