// Readers of the file service's answers (outside input: every one is
// bounded and refuses what it cannot read, never crashes):
//
// - FsParseStorageChoice: the storage-choice answer, a JSON array of objects
//   with the strings "url" and "host"; the first element with both
//   non-empty gives host + url. Elements of another shape are skipped.
// - FsParseUploadLinkCode: the answer to the last upload piece, split at
//   "&" (empty pieces dropped); the first piece that splits at "=" into
//   exactly two parts named "ulinkcode" (case-sensitive) gives the code.
// - FsParseFileInfoList: the file description (JSON object with
//   "file_count", "file_list" and the optional "dlinkzip"). A negative or
//   unreadable "filesize" fails the parse.
// - FsEscapeQuotedName: a file name made safe for a quoted header
//   parameter: control characters dropped, '"' and '\' escaped with '\'.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ft/fs_results.h"
#include "core/runtime/text/xobra_string.h"

namespace ft {

bool FsParseStorageChoice(const XOBRA_CString& body, XOBRA_CString* address);
std::optional<XOBRA_CString> FsParseUploadLinkCode(const XOBRA_CString& answer);
bool FsParseFileInfoList(const XOBRA_CString& body, FsFileInfoList* list);
// "filesize": optional blanks and sign, then at least one digit; false for
// a negative value, no digits or a value past the signed 64-bit range.
bool FsParseFileSize(std::u16string_view text, std::int64_t* size);
XOBRA_CString FsEscapeQuotedName(const XOBRA_CString& name);

}  // namespace ft
