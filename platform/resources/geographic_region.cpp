/*
 * Works out the user's home region as a two-letter code. A process-wide override, held in
 * function-local statics behind a mutex, is consulted first; without one, the constructor takes
 * the territory from the locale tag derived from the environment, and falls back to US. The code
 * is settled at construction, so a later SetHomeRegion reaches only regions built after it.
 */
#include "platform/resources/geographic_region.h"

#include <mutex>
#include <string>

#include "platform/resources/locale.h"

namespace platform::globalization {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}
std::u16string& OverrideCode() {
  static std::u16string code;
  return code;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Two ASCII letters in upper case, or empty.
std::u16string TwoLetters(std::u16string_view text) {
  if (text.size() != 2 || !IsAsciiLetter(text[0]) || !IsAsciiLetter(text[1])) return {};
  return std::u16string{Upper(text[0]), Upper(text[1])};
}

}  // namespace

String TerritoryOfLocaleName(const String& tag) {
  // Subtags after the language: a script has four letters, a territory two
  // letters (or three digits, which have no two-letter code).
  std::u16string_view rest = tag.View();
  bool first = true;
  while (!rest.empty()) {
    const auto dash = rest.find(u'-');
    const auto part = rest.substr(0, dash);
    // The language is passed over because it may have two letters itself: in "sr-Latn-RS", "sr" is
    // skipped, "Latn" fails the length test and "RS" is returned.
    if (!first) {
      if (auto code = TwoLetters(part); !code.empty()) return String(code);
    }
    first = false;
    if (dash == std::u16string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  return String();
}

void SetHomeRegion(const String& code_two_letter) {
  std::lock_guard lock(OverrideMutex());
  OverrideCode() = TwoLetters(code_two_letter.View());
}

GeographicRegion::GeographicRegion() {
  {
    std::lock_guard lock(OverrideMutex());
    if (!OverrideCode().empty()) {
      code_ = String(OverrideCode());
      return;
    }
  }
  code_ = TerritoryOfLocaleName(resources::GetUserDefaultLocaleName());
  if (code_.IsEmpty()) code_ = String(u"US");
}

}  // namespace platform::globalization
