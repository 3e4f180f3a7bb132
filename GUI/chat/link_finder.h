// GUI::LinkFinder: finds e-mail and web addresses in a message text, with
// the results of a backtracking ECMAScript search for
//   (<e-mail>)|(<web address>)
// (LinkPattern below): the leftmost start wins, and at one start the e-mail
// alternative is tried first; within each alternative the greedy path that
// the engine tries first is the one taken.
//
// The text comes from peers, so the finder never backtracks: it reads each
// unit a bounded number of times (the local parts of e-mail addresses are
// resolved once, right to left, when the finder is made; the domain after
// an "@" is read once), keeps no recursion and runs in time linear in the
// text. Positions are UTF-16 units.
//
// E-mail addresses take letters of both cases, and the listed top-level
// names are compared without case, so "John.Doe@Example.COM" is one
// address. Web addresses begin with "http://", "https://" or "www.".
// White space is ECMAScript's (the ASCII spaces and controls 9-13, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF).
// Threading: any; an instance belongs to one thread. No failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GUI {

class LinkFinder {
 public:
  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last unit
    bool email = false;   // else a web address
  };

  // `text` must outlive the finder.
  explicit LinkFinder(std::u16string_view text);

  // The first address that starts at or after `from`.
  std::optional<Match> Next(std::size_t from);

  // The address a link opens: "mailto:" + the address for e-mail; a web
  // address that starts with "http://" or "https://" as it is, any other
  // with "http://" in front.
  static std::u16string Address(std::u16string_view matched, bool email);

  // The pattern the finder follows, as ECMAScript text (for the tests that
  // check the finder against a regular-expression engine).
  static std::u16string EmailPattern();
  static std::u16string WebPattern();
  static std::u16string LinkPattern();

  static bool IsSpace(char16_t c);

 private:
  std::optional<std::size_t> EmailEnd(std::size_t p);
  std::optional<std::size_t> WebEnd(std::size_t p) const;
  std::optional<std::size_t> DomainEnd(std::size_t at);

  std::u16string_view text_;
  // For each start: the "@" that its local part reaches, or kNone.
  std::vector<std::uint32_t> at_of_;
  // The last domain read: the "@" and where the address ends (kNone: none).
  std::size_t memo_at_ = kNoneSize;
  std::uint32_t memo_end_ = kNone;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kNoneSize = static_cast<std::size_t>(-1);
};

}  // namespace GUI
