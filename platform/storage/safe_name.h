// Names from outside (logins, contact names, file names offered by peers)
// become file names only through EscapeFileName, which turns any text into
// one harmless file-name component and can be undone exactly.
//
// Escaping, unit by unit over the UTF-16 text:
//   - '%' (the escape itself), '#', the separators '/' and '\\', the
//     characters Windows reserves in names (: * ? " < > |) and every control
//     character (U+0000..U+001F, U+007F) become "%XX" (two upper-case hex
//     digits of the unit);
//   - a '.' at the start becomes "%2E", so "." and ".." and hidden names
//     cannot result; a '.' or ' ' at the end becomes "%2E" or "%20";
//   - an unpaired surrogate becomes "%uXXXX" (four upper-case hex digits);
//   - the empty text becomes "%" alone;
//   - everything else stays as it is.
// '#' is escaped so that a caller may append its own suffixes made of '#'
// (such as "##preview") without meeting another escaped name.
//
// The result never holds a separator, never is "." or "..", and is valid
// UTF-16 (so its UTF-8 form is exact). It can still be longer than a file
// name may be (255 bytes of UTF-8); the storage folders refuse such a name
// with E_FILENAME_TOO_LONG rather than shorten it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/core/string.h"

namespace platform::storage {

// Largest file-name component, in bytes of UTF-8.
constexpr std::size_t kMaxFileNameBytes = 255;

// Any text -> one safe file-name component (see above).
String EscapeFileName(std::u16string_view name);

// The text that EscapeFileName turned into `escaped`; nothing when `escaped`
// is not exactly what EscapeFileName produces for some text.
std::optional<String> UnescapeFileName(std::u16string_view escaped);

// Whether a name is acceptable as one component of a storage folder: not
// empty, not "." or "..", no separator, control or reserved character, no
// unpaired surrogate, no '.' or ' ' at the end, at most kMaxFileNameBytes of
// UTF-8. Every result of EscapeFileName that is short enough passes.
bool IsValidFileName(std::u16string_view name);

// Whether `path` names `root` itself or something below it, after making both
// absolute, resolving "." and ".." and following the symbolic links that
// exist. A path that cannot be resolved is not within.
bool IsPathWithin(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace platform::storage
