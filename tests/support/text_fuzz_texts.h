// Short random texts built from the pieces that the message-text matchers
// care about (address prefixes, "@", dots, top-level names, smiley markup,
// white space, apostrophes, a surrogate pair), for tests that check a
// matcher against a regular-expression engine. No Unicode space other than
// ASCII: the engine's classification of those depends on its locale.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace velkin_test {

class TextPieces {
 public:
  explicit TextPieces(unsigned seed) : rng_(seed) {}

  std::u16string Next(std::size_t max_pieces = 12) {
    static const std::vector<std::u16string> kPieces = {
        u"a", u"B", u"z", u"0", u"7", u".", u"..", u"@", u"-", u"_", u"'", u"''", u" ", u"\t", u"\n", u",", u")",
        u":", u"/", u"?", u"=", u"&", u"www.", u"http://", u"https://", u"http:", u"ww", u"com", u"COM", u"org",
        u"info", u"in", u"museum", u".c", u"x.y", u"a@b.com", u"<SMILE>", u"</SMILE>", u"<smile>", u"id", u"alt",
        u"id=", u" alt='", u":'", u"400", u"0400", u"\U0001F600", u"\u00e9", u"!", u"#", u"~", u"<", u">"};
    std::uniform_int_distribution<std::size_t> count(0, max_pieces);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::u16string text;
    for (std::size_t n = count(rng_); n > 0; --n) text += kPieces[pick(rng_)];
    return text;
  }

 private:
  std::mt19937 rng_;
};

inline std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace velkin_test
