#include "GUI/chat/link_finder.h"

#include <array>

namespace GUI {

namespace {

constexpr std::u16string_view kLocalMarks = u"-!#$%&'*+/=?^_`{|}~";
constexpr std::array<std::u16string_view, 21> kTopLevelNames = {
    u"aero", u"arpa", u"asia", u"biz",    u"cat",  u"com", u"coop", u"edu", u"gov", u"info",  u"int",
    u"jobs", u"mil",  u"mobi", u"museum", u"name", u"net", u"org",  u"pro", u"tel", u"travel"};

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAlnum(char16_t c) { return IsLetter(c) || IsDigit(c); }
bool IsLabelUnit(char16_t c) { return IsAlnum(c) || c == u'-'; }
bool IsLocalUnit(char16_t c) { return IsAlnum(c) || kLocalMarks.find(c) != std::u16string_view::npos; }
bool IsWebUnit(char16_t c) {
  return IsAlnum(c) || c == u'/' || c == u'?' || c == u'_' || c == u'=' || c == u'&' || c == u'-' || c == u'.';
}
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWith(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
  return text.size() - at >= prefix.size() && text.substr(at, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool LinkFinder::IsSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

LinkFinder::LinkFinder(std::u16string_view text) : text_(text), at_of_(text.size(), kNone) {
  // Right to left: a local part is runs of its units joined by single dots,
  // and it must be followed by "@" at once (a shorter run would leave a
  // unit or a dot where the "@" must be), so each start reaches one "@".
  const std::size_t n = text_.size();
  for (std::size_t i = n; i-- > 0;) {
    if (!IsLocalUnit(text_[i]) || i + 1 >= n) continue;
    const char16_t next = text_[i + 1];
    if (next == u'@') {
      at_of_[i] = static_cast<std::uint32_t>(i + 1);
    } else if (IsLocalUnit(next)) {
      at_of_[i] = at_of_[i + 1];
    } else if (next == u'.' && i + 2 < n && IsLocalUnit(text_[i + 2])) {
      at_of_[i] = at_of_[i + 2];
    }
  }
}

std::optional<std::size_t> LinkFinder::DomainEnd(std::size_t at) {
  if (memo_at_ == at) return memo_end_ == kNone ? std::nullopt : std::optional<std::size_t>(memo_end_);
  const std::size_t n = text_.size();
  // The labels after the "@": each is decided by the next dot alone (a
  // label holds no dot), so the greedy repetition takes them all and then
  // gives them back one by one until a top-level name fits.
  std::vector<std::size_t> starts{at + 1};
  for (;;) {
    const std::size_t j = starts.back();
    if (j >= n || !IsAlnum(text_[j])) break;
    std::size_t k = j;
    while (k < n && IsLabelUnit(text_[k])) ++k;
    if (k >= n || text_[k] != u'.' || !IsAlnum(text_[k - 1]) || k - j > 63) break;
    starts.push_back(k + 1);
  }
  std::optional<std::size_t> end;
  for (std::size_t c = starts.size(); c-- > 0 && !end;) {
    const std::size_t t = starts[c];
    for (auto name : kTopLevelNames) {
      if (StartsWithNoCase(text_, t, name)) {
        end = t + name.size();
        break;
      }
    }
    if (!end && t + 2 <= n && IsLetter(text_[t]) && IsLetter(text_[t + 1])) end = t + 2;
  }
  memo_at_ = at;
  memo_end_ = end ? static_cast<std::uint32_t>(*end) : kNone;
  return end;
}

std::optional<std::size_t> LinkFinder::EmailEnd(std::size_t p) {
  if (at_of_[p] == kNone) return std::nullopt;
  return DomainEnd(at_of_[p]);
}

std::optional<std::size_t> LinkFinder::WebEnd(std::size_t p) const {
  std::size_t r;
  if (StartsWith(text_, p, u"http://")) {
    r = p + 7;
  } else if (StartsWith(text_, p, u"https://")) {
    r = p + 8;
  } else if (StartsWith(text_, p, u"www.")) {
    r = p + 4;
  } else {
    return std::nullopt;
  }
  // A run of address units holding a dot that is followed by a unit that
  // is not white space; the rest runs greedily up to white space.
  const std::size_t n = text_.size();
  bool dot = false;
  std::size_t m = r;
  for (; m < n && IsWebUnit(text_[m]); ++m) {
    if (text_[m] == u'.' && m + 1 < n && !IsSpace(text_[m + 1])) dot = true;
  }
  if (!dot) return std::nullopt;
  while (m < n && !IsSpace(text_[m])) ++m;
  return m;
}

std::optional<LinkFinder::Match> LinkFinder::Next(std::size_t from) {
  for (std::size_t p = from; p < text_.size(); ++p) {
    if (auto end = EmailEnd(p)) return Match{p, *end, true};
    if (auto end = WebEnd(p)) return Match{p, *end, false};
  }
  return std::nullopt;
}

std::u16string LinkFinder::Address(std::u16string_view matched, bool email) {
  if (email) return u"mailto:" + std::u16string(matched);
  if (matched.starts_with(u"http://") || matched.starts_with(u"https://")) return std::u16string(matched);
  return u"http://" + std::u16string(matched);
}

std::u16string LinkFinder::EmailPattern() {
  std::u16string names;
  for (auto name : kTopLevelNames) {
    if (!names.empty()) names += u'|';
    for (char16_t c : name) names += std::u16string(u"[") + c + static_cast<char16_t>(c - u'a' + u'A') + u"]";
  }
  const std::u16string local = u"[-a-zA-Z0-9!#$%&'*+/=?^_`{|}~]";
  return local + u"+(?:\\." + local + u"+)*@(?:[a-zA-Z0-9](?:[-a-zA-Z0-9]{0,61}[a-zA-Z0-9])?\\.)*(?:" + names +
         u"|[a-zA-Z][a-zA-Z])";
}

std::u16string LinkFinder::WebPattern() {
  return u"(?:http\\:\\/\\/|https\\:\\/\\/|www\\.)[a-zA-Z\\/\\?_0-9\\=\\&\\-\\.]{0,}\\.[^\\s]+";
}

std::u16string LinkFinder::LinkPattern() { return u"(" + EmailPattern() + u")|(" + WebPattern() + u")"; }

}  // namespace GUI
