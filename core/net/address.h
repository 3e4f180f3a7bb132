// Address texts of the core: [scheme "://"] host [":" port | ":{" port ";"
// port ... "}"] [path]. Configured server addresses, addresses received from
// servers and URLs all use this form. These helpers take such texts apart
// and put them together again; none resolves names. Pure functions, safe on
// any thread; malformed input gives the documented empty or false result.
//
// Ports are 1..65535: a port text outside that range is refused (never cut
// to 16 bits), and "https://" without a port means 443.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/text/xobra_string.h"

// The host: after the first "://" (when there is one) up to the first ':'
// or '/'. False only for a null text.
bool XOBRA_GetHostFromUrl(const char16_t* text, XOBRA_CString& host);

// The port after the first ':' that is followed by a digit. False when there
// is none, or when that port text is not a number in 1..65535 (1023 digits
// at most are looked at).
bool XOBRA_GetPortFromText(const char16_t* text, std::uint16_t* port);

// Three dots, only digits, '.' and ':' (a ":port" suffix is tolerated),
// every '.' followed by a digit, at least 7 characters. Group values are
// not checked.
bool XOBRA_IsDottedIPv4(const char16_t* text);

// Host, port (80 when none is given) and whether the host is a dotted IPv4
// address. False for a null text or a port text outside 1..65535.
bool XOBRA_ParseHostAddress(const char16_t* text, XOBRA_CString& host, std::uint16_t* port, bool* dotted);

// The path from the first '/' after the host (query included), or "/".
// False for an empty text.
bool XOBRA_GetPathFromUrl(const char16_t* text, XOBRA_CString& path);

// scheme + host + ":" + port + path (a path of exactly "/" left out);
// empty when host or path cannot be taken.
XOBRA_CString XOBRA_MakeAddressWithPort(const char16_t* text, std::uint16_t port);

// The candidate ports of an address: a brace list "{2042;443}" (ends at the
// first empty field; a non-numeric field is port 0; a number outside
// 1..65535 is left out), else the one port of the text, else 80 for
// "http://", 443 for "https://", 21 for "ftp://"; else empty (callers then
// use 80). A '{' without '}' gives the empty list.
std::vector<std::uint16_t> XOBRA_ParsePortList(const char16_t* text);
