/*
 * Parses and normalises an absolute URI entirely in the Uri constructor. The text is trimmed, then
 * cut into scheme, fragment, query, authority and path, with the small character tests checking
 * the pieces as they are cut. Any violation goes through Refuse, which throws, so no half-parsed
 * Uri is ever obtained. The normalised address is assembled last from the checked pieces.
 */
#include "platform/core/uri.h"

#include <string>
#include <string_view>

#include "platform/core/exception.h"

namespace platform {

namespace {

using std::u16string;
using std::u16string_view;

[[noreturn]] void Refuse(const char* why) { throw InvalidArgumentException(std::string("Invalid URI: ") + why); }

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }
bool IsUnreserved(char16_t c) {
  // Everything from 0x80 up passes, surrogate units included, which is how non-ASCII text gets
  // through the checks.
  return IsAlpha(c) || IsDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c >= 0x80;
}
bool IsSubDelim(char16_t c) {
  return c == u'!' || c == u'$' || c == u'&' || c == u'\'' || c == u'(' || c == u')' || c == u'*' || c == u'+' ||
         c == u',' || c == u';' || c == u'=';
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

u16string LowerAscii(u16string_view s) {
  u16string out(s);
  for (auto& c : out) c = Lower(c);
  return out;
}

// Every '%' starts a %XX triple.
void CheckPercent(u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'%') continue;
    // The bounds test refuses an escape cut off by the end of the piece, such as "%4", before the
    // digits are read.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) Refuse("bad percent escape");
  }
}

// Path, query and fragment characters (pchar plus "/" and "?").
void CheckTail(u16string_view s) {
  for (char16_t c : s) {
    if (IsUnreserved(c) || IsSubDelim(c) || c == u':' || c == u'@' || c == u'/' || c == u'?' || c == u'%') continue;
    Refuse("character not allowed");
  }
  CheckPercent(s);
}

// RFC 3986 section 5.2.4 on an absolute or empty path.
u16string RemoveDots(u16string_view in) {
  // Input moves segment by segment into out, and ".." takes the last one back. For "/a/b/../c",
  // out grows to "/a/b", "/../c" cuts it to "/a" and leaves "/c", and the result is "/a/c".
  u16string out;
  while (!in.empty()) {
    if (in.starts_with(u"../")) {
      in.remove_prefix(3);
    } else if (in.starts_with(u"./")) {
      in.remove_prefix(2);
    } else if (in.starts_with(u"/./")) {
      in.remove_prefix(2);
    } else if (in == u"/.") {
      in = u"/";
    } else if (in.starts_with(u"/../") || in == u"/..") {
      in = in.size() == 3 ? u16string_view(u"/") : in.substr(3);
      auto cut = out.rfind(u'/');
      // With nothing left to take back, out stays empty, so ".." cannot climb above the root.
      out.erase(cut == u16string::npos ? 0 : cut);
    } else if (in == u"." || in == u"..") {
      in = {};
    } else {
      auto next = in.find(u'/', in.front() == u'/' ? 1 : 0);
      if (next == u16string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

Uri::Uri(const String& text) {
  u16string_view s = text.View();
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  if (s.empty()) Refuse("empty");
  if (s.size() > kMaxUriLength) Refuse("too long");
  // Taken before any normalising, so it keeps the caller's letter case and dot segments.
  raw_ = String(s);

  // Scheme.
  std::size_t colon = s.find(u':');
  if (colon == u16string_view::npos || colon == 0 || !IsAlpha(s[0])) Refuse("no scheme");
  for (std::size_t i = 1; i < colon; ++i) {
    char16_t c = s[i];
    if (!IsAlpha(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.') Refuse("bad scheme");
  }
  u16string scheme = LowerAscii(s.substr(0, colon));
  u16string_view rest = s.substr(colon + 1);

  // Fragment and query.
  u16string_view fragment, query;
  // The fragment is cut off before the query is sought, so a "?" after the "#" belongs to the
  // fragment. Both pieces keep their leading mark, and the checks skip it.
  if (auto hash = rest.find(u'#'); hash != u16string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
    CheckTail(fragment.substr(1));
  }
  if (auto q = rest.find(u'?'); q != u16string_view::npos) {
    query = rest.substr(q);
    rest = rest.substr(0, q);
    CheckTail(query.substr(1));
  }

  // Authority.
  bool hierarchical = false;
  u16string host;
  std::int32_t port = -1;
  u16string_view userinfo;
  if (rest.starts_with(u"//")) {
    hierarchical = true;
    rest.remove_prefix(2);
    std::size_t end = rest.find(u'/');
    if (end == u16string_view::npos) end = rest.size();
    u16string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // Splitting at the last "@" leaves any earlier one inside the user information, where the loop
    // below refuses it.
    if (auto at = authority.rfind(u'@'); at != u16string_view::npos) {
      userinfo = authority.substr(0, at + 1);
      authority = authority.substr(at + 1);
      for (char16_t c : userinfo.substr(0, userinfo.size() - 1)) {
        if (!IsUnreserved(c) && !IsSubDelim(c) && c != u':' && c != u'%') Refuse("bad user information");
      }
      CheckPercent(userinfo);
    }
    u16string_view host_text = authority;
    u16string_view port_text;
    if (authority.starts_with(u"[")) {
      std::size_t close = authority.find(u']');
      if (close == u16string_view::npos) Refuse("bad IP literal");
      host_text = authority.substr(0, close + 1);
      for (char16_t c : host_text.substr(1, host_text.size() - 2)) {
        if (!IsHex(c) && c != u':' && c != u'.') Refuse("bad IP literal");
      }
      u16string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != u':') Refuse("bad authority");
        port_text = after.substr(1);
        // A colon with no digits must not look like an absent port, so "-" stands in and fails the
        // digit test.
        if (port_text.empty()) port_text = u"-";  // refused below
      }
    } else if (auto pc = authority.rfind(u':'); pc != u16string_view::npos) {
      host_text = authority.substr(0, pc);
      port_text = authority.substr(pc + 1);
      if (port_text.empty()) port_text = u"-";
      for (char16_t c : host_text) {
        if (!IsUnreserved(c) && !IsSubDelim(c) && c != u'%') Refuse("bad host");
      }
    } else {
      for (char16_t c : host_text) {
        if (!IsUnreserved(c) && !IsSubDelim(c) && c != u'%') Refuse("bad host");
      }
    }
    CheckPercent(host_text);
    if (!port_text.empty()) {
      // At most five digits keeps value at 99999 or less, so the sum cannot overflow before the
      // range test. Leading zeros are accepted and dropped: "00080" becomes 80.
      if (port_text.size() > 5) Refuse("bad port");
      std::int32_t value = 0;
      for (char16_t c : port_text) {
        if (!IsDigit(c)) Refuse("bad port");
        value = value * 10 + (c - u'0');
      }
      if (value > 65535) Refuse("bad port");
      port = value;
    }
    host = LowerAscii(host_text);
  }
  // This also catches "http:" without "//", where host was never filled.
  if ((scheme == u"http" || scheme == u"https") && host.empty()) Refuse("no host");
  CheckTail(rest);

  // Without "//" the path is opaque text and keeps its dots, as in "mailto:a/../b".
  u16string path = hierarchical ? RemoveDots(rest) : u16string(rest);
  if (hierarchical && path.empty() && !host.empty()) path = u"/";

  u16string absolute = scheme + u":";
  if (hierarchical) {
    absolute += u"//";
    absolute.append(userinfo);
    absolute += host;
    // A port that was written is kept even if it is the scheme's usual one; -1 means none was
    // given.
    if (port >= 0) absolute += u":" + std::u16string(String::FromUtf8(std::to_string(port)).View());
  }
  absolute += path;
  absolute.append(query);
  absolute.append(fragment);

  // The strings are moved from here on, so the address had to be complete before this point.
  absolute_ = String(std::move(absolute));
  scheme_ = String(std::move(scheme));
  host_ = String(std::move(host));
  path_ = String(std::move(path));
  query_ = String(query);
  fragment_ = String(fragment);
  port_ = port;
}

}  // namespace platform
