/*
 * Estimates the size of a text without any font, giving each character the same advance and each
 * line the same height, both scaled by the font size. It also holds the measurer in use for the
 * whole program, with the estimating one as the fallback.
 */
#include "platform/xaml/text_measurer.h"

#include <algorithm>
#include <vector>

namespace platform::xaml {
namespace {

std::shared_ptr<ITextMeasurer>& Installed() {
  static std::shared_ptr<ITextMeasurer> m;
  return m;
}

// Characters of a line (surrogate pairs once).
std::size_t CharCount(std::u16string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    ++n;
  }
  return n;
}

}  // namespace

Size HeadlessTextMeasurer::Measure(const TextMeasureRequest& r) const {
  const double advance = r.FontSize * kAdvance;
  const double line_height = r.FontSize * kLineHeight;
  std::u16string_view text = r.Text.View();
  std::vector<std::u16string_view> hard_lines;
  std::size_t start = 0;
  // Runs one past the end so the last line is stored too: an empty text gives one line, and "a\n"
  // gives two.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n') {
      std::u16string_view line = text.substr(start, i - start);
      if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
      hard_lines.push_back(line);
      start = i + 1;
    }
  }
  double width = 0;
  std::size_t lines = 0;
  const bool wrap = r.Wrap && r.MaxWidth < kInfinity && advance > 0;
  // The small addition keeps a quotient just below a whole number from losing a character. At
  // least one character per line is needed for the long-word loop below to advance.
  const std::size_t per_line =
      wrap ? std::max<std::size_t>(1, static_cast<std::size_t>(r.MaxWidth / advance + 1e-9)) : 0;
  for (auto line : hard_lines) {
    if (!wrap) {
      width = std::max(width, CharCount(line) * advance);
      ++lines;
      continue;
    }
    // Greedy word wrap in characters.
    std::size_t used = 0;  // characters on the current line (without trailing spaces)
    std::size_t pending_spaces = 0;
    bool line_open = false;
    std::size_t i = 0;
    auto close_line = [&] {
      width = std::max(width, used * advance);
      ++lines;
      used = 0;
      pending_spaces = 0;
      line_open = false;
    };
    while (i < line.size()) {
      if (line[i] == u' ') {
        ++pending_spaces;
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && line[j] != u' ') ++j;
      std::size_t word = CharCount(line.substr(i, j - i));
      // With 6 per line, "aa bbb cc" fills the first line exactly (2+1+3) and moves "cc" to a
      // second. Spaces at a break or at the start of a line add no width.
      if (line_open && used + pending_spaces + word > per_line) close_line();
      if (line_open) used += pending_spaces;
      pending_spaces = 0;
      // `used` never exceeds `per_line`, so the unsigned subtraction can't wrap. With 5 per line,
      // a word of 12 closes two full lines and leaves 2.
      while (word > per_line - used) {  // a word longer than the line
        word -= per_line - used;
        used = per_line;
        close_line();
      }
      used += word;
      line_open = true;
      i = j;
    }
    close_line();
  }
  return {width, std::max<std::size_t>(lines, 1) * line_height};
}

const ITextMeasurer& CurrentTextMeasurer() {
  static HeadlessTextMeasurer headless;
  auto& m = Installed();
  // The reference may dangle once another measurer is installed, so fetch it afresh rather than
  // keep it.
  return m ? *m : static_cast<const ITextMeasurer&>(headless);
}

void SetTextMeasurer(std::shared_ptr<ITextMeasurer> measurer) { Installed() = std::move(measurer); }

}  // namespace platform::xaml
