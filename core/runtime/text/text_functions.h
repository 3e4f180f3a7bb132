// Free text functions over XOBRA_CString shared by the protocols, file
// transfer, calls and screens: splitting and fields, trimming and flattening,
// case-insensitive search, login and e-mail tests, GUID text forms,
// percent-decoding, number formatting, a boolean parser and MIME header lookup.
// They keep no state and never throw on ordinary input.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

// --- splitting and fields ---
// Appends the non-empty pieces between occurrences of `separator` (the vector
// is not cleared). An empty separator appends the whole text as one piece.
void XOBRA_SplitString(const XOBRA_CString& text, const XOBRA_CString& separator,
                       std::vector<XOBRA_CString>& pieces);
// Field n (0-based; -1 the last) of the text split at every separator; empty
// fields count; beyond the last field the empty string. With an empty
// separator the whole text is field 0 (and the last field).
XOBRA_CString XOBRA_GetToken(const XOBRA_CString& text, const XOBRA_CString& separator, int n);
// Number of leading non-empty fields.
int XOBRA_GetTokenCount(const XOBRA_CString& text, const XOBRA_CString& separator);

// --- trimming and flattening ---
// Mode -1 trims the right end, 0 both ends, 1 the left end; other modes copy.
XOBRA_CString XOBRA_TrimString(const XOBRA_CString& text, const XOBRA_CString& set, int mode);
// Makes one line of `line` (in place) and returns it.
XOBRA_CString& XOBRA_FlattenLine(XOBRA_CString& line);

// --- searching ---
// Locale-aware case-insensitive Find from `start`; -1 when absent or when
// start is not below the text's length.
int XOBRA_FindNoCase(const XOBRA_CString& text, const XOBRA_CString& pattern, int start);
// First occurrence of a byte pattern; -1 when absent, on a null pointer or a
// length of 0 or less.
int XOBRA_FindBytes(const void* data, int length, const void* pattern, int patternLength);

// --- case ---
XOBRA_CString XOBRA_CapitalizeFirst(const XOBRA_CString& text);
XOBRA_CString XOBRA_LowerCopy(const XOBRA_CString& text);

// --- numbers and words ---
XOBRA_CString XOBRA_FormatNumber(int value, const char16_t* format);
XOBRA_CString XOBRA_Int64ToString(std::int64_t value, bool hex, bool isSigned);
bool XOBRA_StringToBool(const XOBRA_CString& text);
// "%" + two hex digits becomes the one unit of that byte value (no UTF-8).
XOBRA_CString XOBRA_PercentDecode(const char16_t* text, int length);

// --- character and syntax tests ---
bool XOBRA_IsDigits(const XOBRA_CString& text);
bool XOBRA_IsHexDigit(char16_t unit);
bool XOBRA_IsCyrillicLetter(char16_t unit);
bool XOBRA_IsEmailChar(char16_t unit);
bool XOBRA_IsEmailDomainChar(char16_t unit);
bool XOBRA_IsValidEmail(const XOBRA_CString& text);
// ^((\+){0,1}([0-9]{1,3})(\s){0,1}(\-){0,1}(\s){0,1})?([0-9]{10})$
bool XOBRA_IsValidPhoneNumber(const XOBRA_CString& text);

// --- logins ---
// Splits at the first "@"; always true.
bool XOBRA_SplitLogin(const XOBRA_CString& login, XOBRA_CString& name, XOBRA_CString& domain);
XOBRA_CString XOBRA_JoinLogin(const char16_t* name, const char16_t* domain);
// "/" + domain key + "/" + name + "/", or empty (see XOBRA_SetNationalMailDomain).
XOBRA_CString XOBRA_LoginToProfilePath(const XOBRA_CString& login);
// The one national mail domain (two labels) whose profile key is the whole
// domain without its dot. A deployment setting; default "velkin.ua".
void XOBRA_SetNationalMailDomain(const XOBRA_CString& domain);
XOBRA_CString XOBRA_GetNationalMailDomain();

// --- GUIDs ---
bool XOBRA_IsNullGuid(const platform::Guid& guid);
platform::Guid XOBRA_NullGuid();
// "%.8X-%.4X-%.4X-%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X": 35 units, no braces.
XOBRA_CString XOBRA_GuidToString(const platform::Guid& guid);
// The 16 bytes in memory order as 32 lower-case hex digits.
XOBRA_CString XOBRA_GuidToHex(const platform::Guid& guid);
// The reverse of XOBRA_GuidToHex; the null GUID when fewer than 16 bytes result.
platform::Guid XOBRA_HexToGuid(const XOBRA_CString& text);

// --- MIME headers ---
// Value of the first header line named exactly `name` in the header block
// (up to the first empty line; at most 1000 lines); empty when absent.
XOBRA_CString XOBRA_GetMimeHeader(const XOBRA_CString& text, const XOBRA_CString& name);
