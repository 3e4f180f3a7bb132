/*
 * Finds smiley markup in message text with a hand-written forward reader. FindSmileMarkup jumps
 * from one opening tag to the next and lets a fresh MarkupReader try each; the first complete
 * reading wins. The views in a match point into the searched text, so that text must outlive them.
 * SmileMarkupPattern states the same grammar as a pattern, and a change to one needs the same
 * change in the other.
 */
#include "GUI/input/smile_markup.h"

#include "GUI/chat/link_finder.h"

namespace GUI {

namespace {

constexpr std::u16string_view kOpen = u"<SMILE>";
constexpr std::u16string_view kClose = u"</SMILE>";

// Reads one markup at `p` (where "<SMILE>" stands).
class MarkupReader {
 public:
  MarkupReader(std::u16string_view text, std::size_t p) : text_(text), at_(p) {}

  // Moves at_ through the form step by step and gives up at the first mismatch. For "<SMILE>id=400
  // alt=':angel:'</SMILE>" at position 0, the digits are units 10 to 12, the alt text is units 19
  // to 25, and end is 35.
  std::optional<SmileMarkupMatch> Read() {
    SmileMarkupMatch m;
    m.begin = at_;
    if (!Literal(kOpen)) return std::nullopt;
    Spaces();
    if (!Literal(u"id")) return std::nullopt;
    Spaces();
    if (!Literal(u"=")) return std::nullopt;
    Spaces();
    // Apostrophes around the id are optional and need not pair up: id=400, id='400' and id=''400'
    // all give 400.
    Apostrophes();
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= u'0' && text_[at_] <= u'9') ++at_;
    if (at_ == digits) return std::nullopt;
    m.id = text_.substr(digits, at_ - digits);
    Apostrophes();
    Spaces();
    if (!Literal(u"alt")) return std::nullopt;
    Spaces();
    if (!Literal(u"=")) return std::nullopt;
    Spaces();
    if (!Literal(u"'")) return std::nullopt;
    const std::size_t alt = at_;
    while (at_ < text_.size() && text_[at_] != u'\'') ++at_;
    if (at_ == alt) return std::nullopt;
    m.alt = text_.substr(alt, at_ - alt);
    // Unlike the earlier gaps, no white space is allowed between the closing apostrophe and the
    // closing tag.
    if (!Literal(u"'") || !Literal(kClose)) return std::nullopt;
    m.end = at_;
    return m;
  }

 private:
  // Moves at_ only on a full match. The subtraction cannot wrap, because at_ never passes the end
  // of the text.
  bool Literal(std::u16string_view s) {
    if (text_.size() - at_ < s.size() || text_.substr(at_, s.size()) != s) return false;
    at_ += s.size();
    return true;
  }
  void Spaces() {
    while (at_ < text_.size() && LinkFinder::IsSpace(text_[at_])) ++at_;
  }
  void Apostrophes() {
    while (at_ < text_.size() && text_[at_] == u'\'') ++at_;
  }

  std::u16string_view text_;
  std::size_t at_;
};

}  // namespace

std::optional<SmileMarkupMatch> FindSmileMarkup(std::u16string_view text, std::size_t from) {
  // After a failed reading the search resumes one unit further on, so in "<SMILE><SMILE>id=1
  // alt='a'</SMILE>" the second tag, at 7, still matches.
  for (std::size_t p = text.find(kOpen, from); p != std::u16string_view::npos; p = text.find(kOpen, p + 1)) {
    if (auto m = MarkupReader(text, p).Read()) return m;
  }
  return std::nullopt;
}

std::u16string SmileMarkupPattern() {
  return u"\\<SMILE\\>\\s*id\\s*=\\s*\\'*([0-9]+)\\'*\\s*alt\\s*=\\s*\\'([^\\']+)\\'\\<\\/SMILE\\>";
}

}  // namespace GUI
