// The file list and the address list of the file-transfer packets, and
// their ";" texts.
//
// File list text: name ";" size ";" for each file, in list order
// ("a.txt;12;b.jpg;34567;"). Address list text: host ":" port ";" for each
// address ("192.168.0.5:2041;10.0.0.1:443;").
//
// Reading: the text is split at ";" with empty pieces dropped. A file list
// needs an even, non-zero number of pieces; a size is read like the C
// library's decimal conversion (leading blanks, an optional "+", digits up to
// the first non-digit, no digits = 0) but as an unsigned 64-bit number, so
// sizes of 2 GiB and more survive; a negative size reads as 0 and one past
// 2^64-1 saturates. Names come from a peer: only the part after the last "/"
// or "\" is kept, control characters become "_", and a name that is then
// empty, "." or ".." makes the list unreadable. An address piece must split
// at ":" into exactly two non-empty parts, the host made of ASCII letters,
// digits, ".", "-" and "_" (at most 253 of them), the port in 1..65535;
// other pieces are skipped. A host keeps the port of its first piece; the
// list keeps wire order. Lists are bounded (kFtMaxFiles files, kFtMaxAddresses
// addresses): a longer file list is unreadable, further addresses are
// ignored.
//
// Writing: a ";" inside a name is written as "_" and an empty name as "_",
// so that a name never splits the list; sizes are unsigned decimals.
//
// Pure functions over values; no locks, nothing thrown.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/text/xobra_string.h"

inline constexpr std::size_t kFtMaxFiles = 65536;
inline constexpr std::size_t kFtMaxAddresses = 64;
inline constexpr int kFtMaxHostLength = 253;

struct XOBRA_FtFileEntry {
  XOBRA_CString name;
  std::uint64_t size = 0;
};
using XOBRA_FtFileList = std::vector<XOBRA_FtFileEntry>;

struct XOBRA_FtAddress {
  XOBRA_CString host;
  std::int32_t port = 0;
};
// Addresses in wire order, one entry per host.
using XOBRA_FtAddressMap = std::vector<XOBRA_FtAddress>;

// Appends `list` with the entries of `text`; true when the list is not empty
// afterwards. On false the list may hold part of the entries.
bool XOBRA_ParseFtFileList(const XOBRA_CString& text, XOBRA_FtFileList& list);
// The text of a non-empty list; false (text emptied) for an empty one.
bool XOBRA_FormatFtFileList(const XOBRA_FtFileList& list, XOBRA_CString& text);
// Adds the usable entries of `text` to `map`; true when the map is not empty
// afterwards.
bool XOBRA_ParseFtAddressList(const XOBRA_CString& text, XOBRA_FtAddressMap& map);
// The text of a non-empty map, in its order; false (text emptied) for an
// empty one.
bool XOBRA_FormatFtAddressList(const XOBRA_FtAddressMap& map, XOBRA_CString& text);
// Adds host -> port unless the host is already there (its first port is
// kept) or the map is full; false when nothing was added.
bool XOBRA_AddFtAddress(XOBRA_FtAddressMap& map, const XOBRA_CString& host, std::int32_t port);
// The sum of the sizes (unsigned, wrapping).
std::uint64_t XOBRA_SumFtFileSizes(const XOBRA_FtFileList& list);

// A file name from a peer made safe to show and to store (see above); empty
// when it cannot be.
XOBRA_CString XOBRA_CleanFtFileName(std::u16string_view name);
// Whether a host text and port are usable as a peer address.
bool XOBRA_IsUsableFtAddress(std::u16string_view host, std::int32_t port);
