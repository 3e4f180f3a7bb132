// Finding the links to shared files in a chat text, and splitting the text
// around them.
//
// A link is one of five forms (kind 1: the Velkin file service; kind 2: the
// Tazu network), each an ECMAScript-style expression matched without regard
// to letter case:
//
//   ( )?(?:(http:\/\/www\.)|(http:\/\/)|(www\.))HOST PATH([0-9A-F]+)
//   [^(?:$|\s|\n|\r)]*(?:$|\s|\n|\r)
//
//   1  kind 1  Velkin file host  (?:\/get)?\/
//   2  kind 1  Velkin file host  (?:\/files)?(?:\/get\?fileId\=)?
//   3  kind 2  Tazu file host    (?:\/get)?\/
//   4  kind 2  Tazu web host     (?:\/files)?\/
//   5  kind 2  Tazu file host    (?:\/files)?(?:\/get\?fileId\=)?
//
// The text comes from the network, so it is never given to a backtracking
// regular-expression engine: each form is matched by hand with the same
// result as the expression (leftmost match; at one position the first form,
// prefix and path that succeed), in time linear in the length of the text.
// The expressions are kept as text for diagnostics.
//
// The host names are deployment settings (XOBRA_SetFileLinkHosts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/runtime/text/xobra_string.h"

// Kinds of the parts of a split text.
enum XOBRA_FileLinkKind : std::int32_t {
  XOBRA_FileLinkVelkin = 1,  // a link to the Velkin file service
  XOBRA_FileLinkTazu = 2,    // a link to the Tazu network's files
  XOBRA_FileLinkText = 4,    // text between links
};

// One part of a split text: for a text part both strings hold the text; for
// a link part `first` is the file id and `second` the link text.
struct XOBRA_CFileLinkPart {
  std::int32_t kind = 0;
  XOBRA_CString first;
  XOBRA_CString second;
};
using XOBRA_CFileLinkParts = std::vector<XOBRA_CFileLinkPart>;

// The host names of the link forms.
struct XOBRA_CFileLinkHosts {
  XOBRA_CString velkinFileHost;  // file host of the Velkin file service
  XOBRA_CString tazuFileHost;    // file host of the Tazu network
  XOBRA_CString tazuWebHost;     // main web host of the Tazu network
};

// The hosts the link forms are built with; defaults "files.velkin.ua",
// "files.tazu.net" and "tazu.net" until set.
XOBRA_CFileLinkHosts XOBRA_GetFileLinkHosts();
// Replaces the hosts; the link forms are rebuilt on their next use.
void XOBRA_SetFileLinkHosts(const XOBRA_CFileLinkHosts& hosts);

// One match of a link form in a text (positions in UTF-16 units).
struct XOBRA_CFileLinkMatch {
  std::size_t begin = 0;    // first unit of the match (the optional space included)
  std::size_t end = 0;      // one past the last unit (the closing white space included)
  std::size_t idBegin = 0;  // the file id
  std::size_t idEnd = 0;
};

// One link form: its kind, host and path forms, and its expression text.
class XOBRA_CFileLinkPattern {
 public:
  // `paths`: the path forms the expression's path part accepts, in the order
  // the expression tries them.
  XOBRA_CFileLinkPattern(std::int32_t kind, const XOBRA_CString& host, std::vector<std::u16string> paths,
                         const XOBRA_CString& pathExpression);

  std::int32_t GetKind() const { return m_kind; }
  // The form as an ECMAScript expression (to be used with case-insensitive
  // matching). The file id is its last capture group.
  const XOBRA_CString& GetExpression() const { return m_expression; }

  // The leftmost match inside text[begin, end), where `end` counts as the end
  // of the text; false when there is none.
  bool Search(std::u16string_view text, std::size_t begin, std::size_t end, XOBRA_CFileLinkMatch& match) const;
  // A match starting exactly at `position`; false when there is none.
  bool MatchAt(std::u16string_view text, std::size_t position, std::size_t end, XOBRA_CFileLinkMatch& match) const;

 private:
  class Scanner;
  friend class XOBRA_CFileLinkPatterns;
  bool MatchAt(std::u16string_view text, std::size_t position, std::size_t end, const Scanner& scan,
               XOBRA_CFileLinkMatch& match) const;
  bool Search(std::u16string_view text, std::size_t begin, std::size_t end, const Scanner& scan,
              XOBRA_CFileLinkMatch& match) const;

  std::int32_t m_kind;
  std::u16string m_host;
  std::vector<std::u16string> m_paths;
  XOBRA_CString m_expression;
};

// The five link forms in their order, with the combined expression (every
// form in parentheses, joined by "|").
class XOBRA_CFileLinkPatterns {
 public:
  explicit XOBRA_CFileLinkPatterns(const XOBRA_CFileLinkHosts& hosts);

  const std::vector<XOBRA_CFileLinkPattern>& GetPatterns() const { return m_patterns; }
  const XOBRA_CString& GetExpression() const { return m_expression; }

  // The leftmost match of any form inside text[begin, end) (`end` counting
  // as the end of the text); at one position the first form in list order
  // that matches.
  bool Search(std::u16string_view text, std::size_t begin, std::size_t end, XOBRA_CFileLinkMatch& match) const;

  // Splits `text` into text and link parts (appended to `parts`, in order);
  // true when at least one link part was appended. Text parts are appended
  // also when no link is found.
  bool Split(const XOBRA_CString& text, XOBRA_CFileLinkParts& parts) const;

  // Whether a text part counts as blank: nothing is left after removing
  // every CR, every LF and every two-character sequence "\n" and "\r"
  // (backslash, letter).
  static bool IsBlank(std::u16string_view text);

 private:
  bool Search(std::u16string_view text, std::size_t begin, std::size_t end,
              const XOBRA_CFileLinkPattern::Scanner& scan, XOBRA_CFileLinkMatch& match) const;

  std::vector<XOBRA_CFileLinkPattern> m_patterns;
  XOBRA_CString m_expression;
};

// The process's link forms for the current hosts (built on first use).
std::shared_ptr<const XOBRA_CFileLinkPatterns> XOBRA_GetFileLinkPatterns();
