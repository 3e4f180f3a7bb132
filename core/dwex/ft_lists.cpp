/*
 * Converts file and address lists to and from their ";" texts, and filters what a peer sent before
 * it enters a list. Both parsers cut the text with ForEachPiece, whose visitor answers false to
 * stop early; a bad file piece fails the whole list, while a bad address piece is only passed
 * over. The formatters write hosts and ports as they stand, so those are checked on reading only.
 */
#include "core/dwex/ft_lists.h"

#include <limits>
#include <string>
#include <string_view>

namespace {

// The pieces of `text` between ";" separators, empty ones dropped.
template <typename Visit>
void ForEachPiece(std::u16string_view text, char16_t separator, Visit visit) {
  // With a trailing separator the last round starts at text.size() and finds nothing; without one,
  // end becomes text.size() and start steps past it, which ends the loop. "a;;12;" visits "a" and
  // "12".
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > start) {
      if (!visit(text.substr(start, end - start))) return;
    }
    start = end + 1;
  }
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Leading blanks, an optional sign, then digits up to the first non-digit.
// Answers the magnitude (saturated) and whether a "-" came first.
std::uint64_t ReadDecimal(std::u16string_view text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - u'0');
    // Tested before multiplying, since the product could wrap. With value 1844674407370955161 a
    // digit 5 gives exactly 2^64-1, while a digit 6 saturates; further digits then leave the value
    // at kMax.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

std::uint64_t ReadSize(std::u16string_view text) {
  bool negative = false;
  const std::uint64_t value = ReadDecimal(text, negative);
  return negative ? 0 : value;
}

// A port as the C library reads it; anything beyond 32 bits is out of range
// anyway and reads as 0.
std::int32_t ReadPort(std::u16string_view text) {
  bool negative = false;
  const std::uint64_t value = ReadDecimal(text, negative);
  // 0 is outside the range XOBRA_IsUsableFtAddress accepts, so "70000" or "-1" gets its address
  // piece skipped.
  if (negative || value > 65535) return 0;
  return static_cast<std::int32_t>(value);
}

bool IsHostUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'.' || c == u'-' || c == u'_';
}

std::u16string Decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

XOBRA_CString XOBRA_CleanFtFileName(std::u16string_view name) {
  const std::size_t slash = name.find_last_of(u"/\\");
  // The cut comes before the test for "." and "..", so "..\..\a.txt" becomes "a.txt", while "dir/"
  // and "dir/.." give an empty result.
  if (slash != std::u16string_view::npos) name = name.substr(slash + 1);
  std::u16string clean(name);
  for (char16_t& c : clean) {
    if (c < 0x20 || c == 0x7F) c = u'_';
  }
  if (clean.empty() || clean == u"." || clean == u"..") return XOBRA_CString();
  return XOBRA_CString(std::u16string_view(clean));
}

bool XOBRA_IsUsableFtAddress(std::u16string_view host, std::int32_t port) {
  if (port < 1 || port > 65535) return false;
  if (host.empty() || host.size() > static_cast<std::size_t>(kFtMaxHostLength)) return false;
  // ":" and ";" are not host units, so an accepted host cannot split the address text when it is
  // written again.
  for (char16_t c : host) {
    if (!IsHostUnit(c)) return false;
  }
  return true;
}

bool XOBRA_ParseFtFileList(const XOBRA_CString& text, XOBRA_FtFileList& list) {
  const std::u16string_view view = text.View();
  if (view.empty()) return false;
  std::vector<std::u16string_view> pieces;
  bool tooMany = false;
  ForEachPiece(view, u';', [&](std::u16string_view piece) {
    if (pieces.size() >= 2 * kFtMaxFiles) {
      tooMany = true;
      return false;
    }
    pieces.push_back(piece);
    return true;
  });
  if (tooMany || pieces.empty() || pieces.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    XOBRA_FtFileEntry entry;
    entry.name = XOBRA_CleanFtFileName(pieces[i]);
    if (entry.name.IsEmpty()) return false;
    entry.size = ReadSize(pieces[i + 1]);
    list.push_back(std::move(entry));
  }
  return !list.empty();
}

bool XOBRA_FormatFtFileList(const XOBRA_FtFileList& list, XOBRA_CString& text) {
  if (list.empty()) {
    text = XOBRA_CString();
    return false;
  }
  std::u16string out;
  for (const XOBRA_FtFileEntry& entry : list) {
    std::u16string name(entry.name.View());
    // The reader drops empty pieces, so an empty name would leave its size to be taken as a name
    // and shift the pairs after it.
    if (name.empty()) name = u"_";
    for (char16_t& c : name) {
      if (c == u';') c = u'_';
    }
    out += name;
    out += u';';
    out += Decimal(entry.size);
    out += u';';
  }
  text = XOBRA_CString(std::u16string_view(out));
  return true;
}

bool XOBRA_AddFtAddress(XOBRA_FtAddressMap& map, const XOBRA_CString& host, std::int32_t port) {
  if (map.size() >= kFtMaxAddresses) return false;
  for (const XOBRA_FtAddress& known : map) {
    // Hosts are compared unit by unit, so spellings that differ in case are separate entries. The
    // scan stays short because the map is capped at kFtMaxAddresses.
    if (known.host.View() == host.View()) return false;
  }
  map.push_back(XOBRA_FtAddress{host, port});
  return true;
}

bool XOBRA_ParseFtAddressList(const XOBRA_CString& text, XOBRA_FtAddressMap& map) {
  const std::u16string_view view = text.View();
  if (view.empty()) return false;
  ForEachPiece(view, u';', [&](std::u16string_view piece) {
    std::u16string_view parts[2];
    int count = 0;
    ForEachPiece(piece, u':', [&](std::u16string_view part) {
      if (count < 2) parts[count] = part;
      // Counting goes on to a third part so that "a:1:2" is told from "a:1"; parts has room for
      // two only.
      ++count;
      return count <= 2;
    });
    if (count != 2) return true;
    const std::int32_t port = ReadPort(parts[1]);
    if (!XOBRA_IsUsableFtAddress(parts[0], port)) return true;
    // The result is not needed: a repeated host leaves the map as it was, and the next line stops
    // the walk once the map is full.
    XOBRA_AddFtAddress(map, XOBRA_CString(parts[0]), port);
    return map.size() < kFtMaxAddresses;
  });
  return !map.empty();
}

bool XOBRA_FormatFtAddressList(const XOBRA_FtAddressMap& map, XOBRA_CString& text) {
  if (map.empty()) {
    text = XOBRA_CString();
    return false;
  }
  std::u16string out;
  for (const XOBRA_FtAddress& address : map) {
    out += address.host.View();
    out += u':';
    const std::string port = std::to_string(address.port);
    out.append(port.begin(), port.end());
    out += u';';
  }
  text = XOBRA_CString(std::u16string_view(out));
  return true;
}

std::uint64_t XOBRA_SumFtFileSizes(const XOBRA_FtFileList& list) {
  std::uint64_t sum = 0;
  for (const XOBRA_FtFileEntry& entry : list) sum += entry.size;
  return sum;
}
