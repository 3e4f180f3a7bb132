// The user's locale and preferred languages, from the environment as the C
// library reads it: LC_ALL, else LC_MESSAGES, else LANG, each a POSIX locale
// name such as "ru_RU.UTF-8" or "sr_RS@latin", turned into a BCP-47 tag
// ("ru-RU", "sr-Latn-RS"). "C", "POSIX", an unset or unreadable name give
// "en-US". Read afresh on every call (no cache).
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/string.h"

namespace platform::resources {

// The tag given when the environment names no usable locale.
inline constexpr std::u16string_view kDefaultLocaleName = u"en-US";
// Longest locale name the platform hands out, terminator included.
inline constexpr std::size_t kLocaleNameMaxLength = 85;

// The user's default locale name, for example "ru-RU".
String GetUserDefaultLocaleName();

// The user's languages in order of preference: the entries of LANGUAGE (a
// colon-separated list, read unless the locale is "C" or "POSIX"), then the
// user's locale; duplicates dropped; never empty.
std::vector<String> GetPreferredLanguages();

// The first of GetPreferredLanguages(), worked out again only when one of
// LC_ALL, LC_MESSAGES, LANG or LANGUAGE has changed since the calling
// thread last asked (a string look-up asks on every call).
String PreferredLanguage();

// A POSIX locale name as a BCP-47 tag: "de_DE.UTF-8@euro" -> "de-DE",
// "pt_BR" -> "pt-BR", "uk" -> "uk", "sr_RS@latin" -> "sr-Latn-RS". The empty
// text for "C", "POSIX", "C.UTF-8" and anything that is not a locale name.
String LocaleNameFromPosix(std::string_view posix);

}  // namespace platform::resources
