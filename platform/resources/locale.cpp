/*
 * Turns the POSIX locale names found in environment variables into BCP-47 tags.
 * LocaleNameFromPosix does the parsing and answers the empty text for a name it cannot use; its
 * callers either drop that result or replace it with the default. GetPreferredLanguages puts the
 * LANGUAGE entries ahead of the user's locale, and PreferredLanguage keeps the first of the list
 * per thread for as long as the variables hold the same values.
 */
#include "platform/resources/locale.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::resources {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first of LC_ALL, LC_MESSAGES, LANG that is set and not empty.
std::string EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first non-empty value is final, even if it later proves unusable: LC_ALL=C with
    // LANG=de_DE.UTF-8 ends in "en-US", not "de-DE".
    if (v != nullptr && *v != 0) return v;
  }
  return std::string();
}

// Script subtags of the glibc modifiers that name one.
const char* ScriptOfModifier(std::string_view m) {
  struct Entry {
    std::string_view modifier;
    const char* script;
  };
  static constexpr Entry kTable[] = {
      {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}, {"arabic", "Arab"}, {"hebrew", "Hebr"},
  };
  for (const Entry& e : kTable) {
    if (e.modifier == m) return e.script;
  }
  return nullptr;
}

}  // namespace

String LocaleNameFromPosix(std::string_view posix) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // The modifier is cut off before the codeset, so that only language and territory remain:
  // "sr_RS.UTF-8@latin" gives the modifier "latin" and the name "sr_RS".
  if (auto at = posix.find('@'); at != std::string_view::npos) {
    modifier = posix.substr(at + 1);
    posix = posix.substr(0, at);
  }
  if (auto dot = posix.find('.'); dot != std::string_view::npos) posix = posix.substr(0, dot);
  std::string_view language = posix;
  std::string_view territory;
  if (auto us = posix.find('_'); us != std::string_view::npos) {
    language = posix.substr(0, us);
    territory = posix.substr(us + 1);
  }
  // The length test alone turns away "C", "POSIX" and the empty text.
  if (language.size() < 2 || language.size() > 3) return String();
  for (char c : language) {
    if (!IsAlpha(c)) return String();
  }
  std::string tag;
  for (char c : language) tag += Lower(c);
  if (tag == "c") return String();
  // BCP-47 places the script before the territory, so it is appended first; a modifier missing
  // from the table, such as "euro", adds nothing.
  if (const char* script = ScriptOfModifier(modifier)) {
    tag += '-';
    tag += script;
  }
  if (!territory.empty()) {
    const bool alpha2 = territory.size() == 2 && IsAlpha(territory[0]) && IsAlpha(territory[1]);
    const bool digit3 = territory.size() == 3 && IsDigit(territory[0]) && IsDigit(territory[1]) && IsDigit(territory[2]);
    // A malformed territory rejects the whole name instead of falling back to the bare language.
    if (!alpha2 && !digit3) return String();
    tag += '-';
    for (char c : territory) tag += Upper(c);
  }
  return String::FromUtf8(tag);
}

String GetUserDefaultLocaleName() {
  String tag = LocaleNameFromPosix(EnvironmentLocale());
  if (tag.IsEmpty() || tag.Length() >= kLocaleNameMaxLength) return String(kDefaultLocaleName);
  return tag;
}

std::vector<String> GetPreferredLanguages() {
  std::vector<String> out;
  auto add = [&out](const String& tag) {
    if (tag.IsEmpty()) return;
    for (const String& t : out) {
      if (t == tag) return;
    }
    out.push_back(tag);
  };
  const std::string locale = EnvironmentLocale();
  const String locale_tag = LocaleNameFromPosix(locale);
  // As gettext does, LANGUAGE counts only when a real locale is chosen.
  if (!locale_tag.IsEmpty()) {
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
      std::string_view rest(list);
      while (!rest.empty()) {
        auto colon = rest.find(':');
        add(LocaleNameFromPosix(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest = rest.substr(colon + 1);
      }
    }
  }
  // Added last and never empty, so the list has at least one entry; PreferredLanguage relies on
  // that when it calls front().
  add(GetUserDefaultLocaleName());
  return out;
}

String PreferredLanguage() {
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  // What the variables held (nullopt: unset) when the language was worked out.
  struct Seen {
    bool valid = false;
    std::optional<std::string> values[4];
    String language;
  };
  thread_local Seen seen;
  const char* now[4];
  bool same = seen.valid;
  for (int i = 0; i < 4; ++i) {
    now[i] = std::getenv(kNames[i]);
    // An unset variable and an empty one count as different values. The texts are kept as copies
    // because the storage getenv points to may change when the environment is modified.
    same = same && (now[i] == nullptr ? !seen.values[i] : seen.values[i] == now[i]);
  }
  if (same) return seen.language;
  seen.language = GetPreferredLanguages().front();
  for (int i = 0; i < 4; ++i) {
    if (now[i] != nullptr) {
      seen.values[i] = now[i];
    } else {
      seen.values[i].reset();
    }
  }
  seen.valid = true;
  return seen.language;
}

}  // namespace platform::resources
