#include "core/model/messages/file_link_split.h"

#include <mutex>
#include <utility>

#include "core/runtime/text/text_functions.h"

namespace {

// White space as the expressions' "\s" knows it.
bool IsSpaceUnit(char16_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The characters that end the run after the file id: white space and the
// characters of the class "[^(?:$|\s|\n|\r)]".
bool IsStopUnit(char16_t c) {
  switch (c) {
    case u'(':
    case u'?':
    case u':':
    case u'$':
    case u'|':
    case u')':
      return true;
    default:
      return IsSpaceUnit(c);
  }
}

bool IsHexUnit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }

// Whether `literal` stands at text[position] without passing `end`, letters
// compared without regard to case (only ASCII letters fold, as in the
// expressions' case-insensitive matching).
bool LiteralAt(std::u16string_view text, std::size_t position, std::size_t end, std::u16string_view literal) {
  if (position > end || end - position < literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (FoldAscii(text[position + i]) != FoldAscii(literal[i])) return false;
  }
  return true;
}

// The text with every non-overlapping occurrence of `what` removed in one
// pass from left to right.
std::u16string RemoveAll(std::u16string_view text, std::u16string_view what) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, what.size(), what) == 0) {
      i += what.size();
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// The expression text of a literal: every character that is special in an
// expression escaped with a backslash.
XOBRA_CString EscapeLiteral(const XOBRA_CString& text) {
  XOBRA_CString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text.GetAt(i);
    if (std::u16string_view(u"\\^$.|?*+()[]{}/").find(c) != std::u16string_view::npos) out += u'\\';
    out += c;
  }
  return out;
}

const char16_t* const kPrefixes[] = {u"http://www.", u"http://", u"www."};
constexpr const char16_t* kPrefixExpression = u"( )?(?:(http:\\/\\/www\\.)|(http:\\/\\/)|(www\\.))";
constexpr const char16_t* kTailExpression = u"([0-9A-F]+)[^(?:$|\\s|\\n|\\r)]*(?:$|\\s|\\n|\\r)";

struct HostsSlot {
  std::mutex lock;
  XOBRA_CFileLinkHosts hosts{XOBRA_CString(u"files.velkin.ua"), XOBRA_CString(u"files.tazu.net"),
                             XOBRA_CString(u"tazu.net")};
  std::shared_ptr<const XOBRA_CFileLinkPatterns> patterns;
};

HostsSlot& GetHostsSlot() {
  static HostsSlot slot;
  return slot;
}

}  // namespace

// Where the run of hexadecimal digits and the run of non-stop characters
// that start at a position end, inside a stretch of text. Each answer is
// remembered as a stretch known to be free of the run's end character, so a
// later question that falls inside it is answered at once and the text is
// read again only where it was not read before. Matching asks with positions
// that mostly move forward (and step back only within one link), so the work
// stays linear in the length of the text, with no table as large as the text
// (which would fall out of the processor's caches for long texts). One
// scanner serves one search on one thread.
class XOBRA_CFileLinkPattern::Scanner {
 public:
  // Answers questions about text[0, end).
  Scanner(std::u16string_view text, std::size_t end) : m_text(text), m_end(end) {}

  // First position at or after `position` holding a stop character; `end`
  // when there is none before it.
  std::size_t NextStop(std::size_t position, std::size_t end) const {
    const std::size_t stop = m_stop.Find(m_text, position, m_end, IsStopUnit);
    return stop < end ? stop : end;
  }
  // First position at or after `position` that holds no hexadecimal digit;
  // `end` when there is none before it.
  std::size_t HexEnd(std::size_t position, std::size_t end) const {
    const std::size_t hexEnd = m_hex.Find(m_text, position, m_end, IsNotHexUnit);
    return hexEnd < end ? hexEnd : end;
  }

 private:
  static bool IsNotHexUnit(char16_t c) { return !IsHexUnit(c); }

  // The last stretch [from, at) known to hold no unit that ends the run, and
  // `at`, the first one that does (or the end of the text).
  struct Memo {
    bool known = false;
    std::size_t from = 0;
    std::size_t at = 0;

    std::size_t Find(std::u16string_view text, std::size_t position, std::size_t limit, bool (*ends)(char16_t)) {
      if (position >= limit) return limit;
      if (known && from <= position && position <= at) return at;
      std::size_t q = position;
      if (known && position < from) {
        // Read only up to the stretch already known.
        while (q < from && !ends(text[q])) ++q;
        if (q == from) {
          from = position;
          return at;
        }
      } else {
        while (q < limit && !ends(text[q])) ++q;
      }
      known = true;
      from = position;
      at = q;
      return q;
    }
  };

  std::u16string_view m_text;
  std::size_t m_end;
  mutable Memo m_stop;
  mutable Memo m_hex;
};

XOBRA_CFileLinkPattern::XOBRA_CFileLinkPattern(std::int32_t kind, const XOBRA_CString& host,
                                               std::vector<std::u16string> paths, const XOBRA_CString& pathExpression)
    : m_kind(kind), m_host(host.View()), m_paths(std::move(paths)) {
  m_expression = XOBRA_CString(kPrefixExpression);
  m_expression += EscapeLiteral(host);
  m_expression += pathExpression;
  m_expression += kTailExpression;
}

bool XOBRA_CFileLinkPattern::MatchAt(std::u16string_view text, std::size_t position, std::size_t end,
                                     const Scanner& scan, XOBRA_CFileLinkMatch& match) const {
  if (position >= end) return false;
  // The optional space: taken when present. Without it the prefix would have
  // to start with the space, which none does.
  const std::size_t start = text[position] == u' ' ? position + 1 : position;
  for (const char16_t* prefix : kPrefixes) {
    const std::u16string_view prefixView(prefix);
    if (!LiteralAt(text, start, end, prefixView)) continue;
    const std::size_t hostAt = start + prefixView.size();
    if (!LiteralAt(text, hostAt, end, m_host)) continue;
    const std::size_t pathAt = hostAt + m_host.size();
    for (const auto& path : m_paths) {
      if (!LiteralAt(text, pathAt, end, path)) continue;
      const std::size_t idBegin = pathAt + path.size();
      const std::size_t idEnd = scan.HexEnd(idBegin, end);
      if (idEnd == idBegin) continue;
      // The id is followed by a run of non-stop characters, which must end
      // at the end of the text or at a white-space character (taken into
      // the match). The id's length does not change where the run ends, so
      // no shorter id can succeed where the longest fails.
      const std::size_t stop = scan.NextStop(idEnd, end);
      std::size_t matchEnd;
      if (stop == end) {
        matchEnd = end;
      } else if (IsSpaceUnit(text[stop])) {
        matchEnd = stop + 1;
      } else {
        continue;
      }
      match.begin = position;
      match.end = matchEnd;
      match.idBegin = idBegin;
      match.idEnd = idEnd;
      return true;
    }
  }
  return false;
}

bool XOBRA_CFileLinkPattern::Search(std::u16string_view text, std::size_t begin, std::size_t end,
                                    const Scanner& scan, XOBRA_CFileLinkMatch& match) const {
  for (std::size_t p = begin; p < end; ++p) {
    if (MatchAt(text, p, end, scan, match)) return true;
  }
  return false;
}

bool XOBRA_CFileLinkPattern::MatchAt(std::u16string_view text, std::size_t position, std::size_t end,
                                     XOBRA_CFileLinkMatch& match) const {
  if (end > text.size()) end = text.size();
  if (position >= end) return false;
  const Scanner scan(text, end);
  return MatchAt(text, position, end, scan, match);
}

bool XOBRA_CFileLinkPattern::Search(std::u16string_view text, std::size_t begin, std::size_t end,
                                    XOBRA_CFileLinkMatch& match) const {
  if (end > text.size()) end = text.size();
  if (begin >= end) return false;
  const Scanner scan(text, end);
  return Search(text, begin, end, scan, match);
}

XOBRA_CFileLinkPatterns::XOBRA_CFileLinkPatterns(const XOBRA_CFileLinkHosts& hosts) {
  const XOBRA_CString getPath(u"(?:\\/get)?\\/");
  const XOBRA_CString fileIdPath(u"(?:\\/files)?(?:\\/get\\?fileId\\=)?");
  const XOBRA_CString filesPath(u"(?:\\/files)?\\/");
  // Path forms in the order the expression tries them (an optional group is
  // tried present first).
  const std::vector<std::u16string> getForms{u"/get/", u"/"};
  const std::vector<std::u16string> fileIdForms{u"/files/get?fileId=", u"/files", u"/get?fileId=", u""};
  const std::vector<std::u16string> filesForms{u"/files/", u"/"};

  m_patterns.emplace_back(XOBRA_FileLinkVelkin, hosts.velkinFileHost, getForms, getPath);
  m_patterns.emplace_back(XOBRA_FileLinkVelkin, hosts.velkinFileHost, fileIdForms, fileIdPath);
  m_patterns.emplace_back(XOBRA_FileLinkTazu, hosts.tazuFileHost, getForms, getPath);
  m_patterns.emplace_back(XOBRA_FileLinkTazu, hosts.tazuWebHost, filesForms, filesPath);
  m_patterns.emplace_back(XOBRA_FileLinkTazu, hosts.tazuFileHost, fileIdForms, fileIdPath);

  for (std::size_t i = 0; i < m_patterns.size(); ++i) {
    if (i != 0) m_expression += u"|";
    m_expression += u"(";
    m_expression += m_patterns[i].GetExpression();
    m_expression += u")";
  }
}

bool XOBRA_CFileLinkPatterns::Search(std::u16string_view text, std::size_t begin, std::size_t end,
                                     const XOBRA_CFileLinkPattern::Scanner& scan, XOBRA_CFileLinkMatch& match) const {
  for (std::size_t p = begin; p < end; ++p) {
    // Every form starts with the optional space and then one of the
    // prefixes; a position where none stands is passed over at once.
    const std::size_t start = text[p] == u' ' ? p + 1 : p;
    bool prefixFound = false;
    for (const char16_t* prefix : kPrefixes) prefixFound = prefixFound || LiteralAt(text, start, end, prefix);
    if (!prefixFound) continue;
    for (const auto& pattern : m_patterns) {
      if (pattern.MatchAt(text, p, end, scan, match)) return true;
    }
  }
  return false;
}

bool XOBRA_CFileLinkPatterns::Search(std::u16string_view text, std::size_t begin, std::size_t end,
                                     XOBRA_CFileLinkMatch& match) const {
  if (end > text.size()) end = text.size();
  if (begin >= end) return false;
  const XOBRA_CFileLinkPattern::Scanner scan(text, end);
  return Search(text, begin, end, scan, match);
}

bool XOBRA_CFileLinkPatterns::IsBlank(std::u16string_view text) {
  // The removals take away nothing but these characters, so a text with any
  // other one is not blank.
  for (const char16_t c : text) {
    if (c != u'\r' && c != u'\n' && c != u'\\' && c != u'n' && c != u'r') return false;
  }
  std::u16string rest = RemoveAll(text, u"\r");
  rest = RemoveAll(rest, u"\n");
  rest = RemoveAll(rest, u"\\n");
  rest = RemoveAll(rest, u"\\r");
  return rest.empty();
}

bool XOBRA_CFileLinkPatterns::Split(const XOBRA_CString& text, XOBRA_CFileLinkParts& parts) const {
  const std::u16string_view view = text.View();
  const std::size_t end = view.size();
  const XOBRA_CString space(u" ");
  bool linkFound = false;

  auto appendText = [&](std::size_t from, std::size_t to) {
    const std::u16string_view piece = view.substr(from, to - from);
    if (IsBlank(piece)) return;
    const XOBRA_CString pieceText(piece);
    parts.push_back(XOBRA_CFileLinkPart{XOBRA_FileLinkText, pieceText, pieceText});
  };

  // One scanner serves the search for matches and the searches of each form
  // inside a match: a run that the scanner sees reaching past the match ends
  // at the match's end as well.
  const XOBRA_CFileLinkPattern::Scanner scan(view, end);
  std::size_t position = 0;
  XOBRA_CFileLinkMatch match;
  while (position < end && Search(view, position, end, scan, match)) {
    const XOBRA_CString linkText =
        XOBRA_TrimString(XOBRA_CString(view.substr(match.begin, match.end - match.begin)), space, 0);
    appendText(position, match.begin);
    // Every form is looked for again on its own inside the match; each one
    // found gives a link part.
    for (const auto& pattern : m_patterns) {
      XOBRA_CFileLinkMatch inner;
      if (!pattern.Search(view, match.begin, match.end, scan, inner)) continue;
      const XOBRA_CString fileId =
          XOBRA_TrimString(XOBRA_CString(view.substr(inner.idBegin, inner.idEnd - inner.idBegin)), space, 0);
      parts.push_back(XOBRA_CFileLinkPart{pattern.GetKind(), fileId, linkText});
      linkFound = true;
    }
    position = match.end;
  }
  appendText(position, end);
  return linkFound;
}

XOBRA_CFileLinkHosts XOBRA_GetFileLinkHosts() {
  auto& slot = GetHostsSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.hosts;
}

void XOBRA_SetFileLinkHosts(const XOBRA_CFileLinkHosts& hosts) {
  auto& slot = GetHostsSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.hosts = hosts;
  slot.patterns.reset();
}

std::shared_ptr<const XOBRA_CFileLinkPatterns> XOBRA_GetFileLinkPatterns() {
  auto& slot = GetHostsSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (!slot.patterns) slot.patterns = std::make_shared<const XOBRA_CFileLinkPatterns>(slot.hosts);
  return slot.patterns;
}
