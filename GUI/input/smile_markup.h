// The own network's smiley markup inside message text:
//   <SMILE>id=400 alt=':angel:'</SMILE>
// written by WriteSmileMarkup, and recognised in the form
//   "<SMILE>" ws* "id" ws* "=" ws* "'"* digits "'"* ws* "alt" ws* "=" ws*
//   "'" one or more units other than "'" "'" "</SMILE>"
// (case-sensitive; ws is ECMAScript white space), the results of an
// ECMAScript search for SmileMarkupPattern(). Every part of the form is
// decided by the first unit that cannot belong to it, so the finder reads
// forward without backtracking or recursion, in time linear in the text.
// Threading: any. No failures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace GUI {

struct SmileMarkupMatch {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past "</SMILE>"
  std::u16string_view id;   // the digits as written
  std::u16string_view alt;  // between the apostrophes after "alt="
};

// The first markup that starts at or after `from`.
std::optional<SmileMarkupMatch> FindSmileMarkup(std::u16string_view text, std::size_t from);

// The form above as ECMAScript pattern text.
std::u16string SmileMarkupPattern();

}  // namespace GUI
