// The document of a rich edit box (Windows.UI.Text's ITextDocument): a
// sequence of runs, each either text of one character format or one inline
// picture (size, ascent, alignment, alternate text and the picture file's
// bytes). A picture stands in the text as one U+FFFC unit.
//
// GetText gives the plain text (U+FFFC for pictures, or their alternate
// text with UseObjectText; "\r" line ends, "\r\n" with UseCrlf) or, with
// FormatRtf, the document as RTF (rtf.h). SetText replaces the whole
// document from plain text or, with FormatRtf, from RTF; RTF that cannot be
// read throws InvalidArgumentException and leaves the document as it was.
// Every change that alters the runs calls the owner's change hook (the
// box's TextChanged). Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::xaml::controls {
class RichEditBox;
}  // namespace platform::xaml::controls

namespace platform::ui::text {

enum class TextGetOptions : std::uint32_t {
  None = 0, AdjustCrlf = 1, UseCrlf = 2, UseObjectText = 4, AllowFinalEop = 8, NoHidden = 32,
  IncludeNumbering = 64, FormatRtf = 8192, UseLf = 16777216
};
enum class TextSetOptions : std::uint32_t { None = 0, Unhide = 16, FormatRtf = 8192 };
enum class VerticalCharacterAlignment : std::int32_t { Top = 0, Baseline = 1, Bottom = 2 };

constexpr TextGetOptions operator|(TextGetOptions a, TextGetOptions b) {
  return static_cast<TextGetOptions>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool HasOption(TextGetOptions set, TextGetOptions o) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(o)) != 0;
}

// The unit that stands for a picture in the text.
inline constexpr char16_t kObjectReplacement = 0xFFFC;

struct CharacterFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::int32_t size = 0;                // half-points; 0: the box's own size
  std::optional<std::uint32_t> color;   // 0xRRGGBB; none: the box's own colour
  std::u16string font;                  // empty: the box's own font
  bool operator==(const CharacterFormat&) const = default;
};

struct InlinePicture {
  std::int32_t width = 0;   // device-independent pixels
  std::int32_t height = 0;
  std::int32_t ascent = 0;
  VerticalCharacterAlignment alignment = VerticalCharacterAlignment::Baseline;
  std::u16string alt;       // the object text
  std::vector<std::uint8_t> bytes;  // the picture file (PNG, JPEG, GIF or BMP)
  bool operator==(const InlinePicture&) const = default;
};

// Text of one format, or (picture set) one picture whose text is U+FFFC.
struct TextRun {
  std::u16string text;
  CharacterFormat format;
  std::shared_ptr<const InlinePicture> picture;
  bool operator==(const TextRun& o) const {
    return text == o.text && format == o.format &&
           (picture == o.picture || (picture && o.picture && *picture == *o.picture));
  }
};

class TextDocument : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Text.ITextDocument"; }
  void GetText(TextGetOptions options, String& value) const;
  void SetText(TextSetOptions options, const String& value);

  const std::vector<TextRun>& Runs() const { return runs_; }
  // The plain text with U+FFFC for pictures (UTF-16 indexes of the box).
  const String& Text() const { return text_; }
  // Replaces [start, start + length) by `with` (indexes clamped to the text).
  void Replace(std::int32_t start, std::int32_t length, std::vector<TextRun> with);
  // Sets the format of the text in [start, start + length).
  void ApplyFormat(std::int32_t start, std::int32_t length, const CharacterFormat& format);
  // The format typing at `position` takes: the one of the unit before it.
  CharacterFormat FormatAt(std::int32_t position) const;
  // Replaces the whole document.
  void SetRuns(std::vector<TextRun> runs);

 private:
  friend class platform::xaml::controls::RichEditBox;
  void Commit(std::vector<TextRun> runs);
  std::vector<TextRun> runs_;
  String text_;
  std::function<void()> changed_;
};

// Joins neighbouring text runs of one format and drops empty ones.
std::vector<TextRun> NormalizeRuns(std::vector<TextRun> runs);
// The plain text of `runs` by the GetText options (not FormatRtf).
std::u16string PlainTextOf(const std::vector<TextRun>& runs, TextGetOptions options);

}  // namespace platform::ui::text
