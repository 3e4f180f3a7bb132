/*
 * Converts the runs of a rich text document to RTF and back. WriteRtf first collects the fonts and
 * colours in use, writes them as tables, then writes one group per run that refers to them by
 * index. ReadRtf makes a single pass with a Reader: braces save and restore the state on a stack,
 * control words change the format or the destination, and characters go to whatever the current
 * destination collects. Alternate text and picture data wait in members shared by the groups until
 * the picture's group closes, so the alternate text has to come before its picture.
 */
#include "platform/xaml/text/rtf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "platform/core/exception.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/text/code_page.h"

namespace platform::ui::text {

namespace {

// RTF measures in twips, 1440 to the inch, and a device-independent pixel is 1/96 inch: 1440 / 96
// = 15.
constexpr std::int32_t kTwipsPerPixel = 15;
constexpr char16_t kDefaultFont[] = u"Segoe UI";

// --- writing ---

void Ascii(std::u16string& out, std::string_view s) { out.append(s.begin(), s.end()); }

void Number(std::u16string& out, std::string_view word, long long n) {
  Ascii(out, word);
  Ascii(out, std::to_string(n));
}

// Control words are ended by a space or line break that the Reader drops again, so it never
// becomes part of the text.
void EscapedText(std::u16string& out, std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'{': out += u"\\{"; break;
      case u'}': out += u"\\}"; break;
      case u'\r': out += u"\\par\n"; break;
      case u'\n': out += u"\\line "; break;
      case u'\t': out += u"\\tab "; break;
      default:
        if (c < 0x20) {
          out += u"\\'";
          out += static_cast<char16_t>(kHex[c >> 4]);
          out += static_cast<char16_t>(kHex[c & 15]);
        } else if (c < 0x80) {
          out += c;
        } else {
          Number(out, "\\u", static_cast<std::int16_t>(c));
          out += u'?';
        }
    }
  }
}

void Hex(std::u16string& out, const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2 + bytes.size() / 64 + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The break before the first byte also matters: it separates the data from the number of the
    // control word in front, which would otherwise swallow leading decimal digits.
    if (i % 64 == 0) out += u'\n';
    out += static_cast<char16_t>(kHex[bytes[i] >> 4]);
    out += static_cast<char16_t>(kHex[bytes[i] & 15]);
  }
}

// --- reading ---

enum class Dest { Text, Skip, FontTable, ColorTable, Pict, Alt };

struct Group {
  CharacterFormat format;
  Dest dest = Dest::Text;
  std::int32_t uc = 1;
};

struct Picture {
  bool usable = false;  // PNG or JPEG
  std::int64_t picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
  std::vector<std::uint8_t> bytes;
  // The first hex digit of a byte whose second digit has not come yet; -1 when none is waiting.
  int nibble = -1;
  bool too_big = false;
};

// Reads one input once: Read moves the runs out and does not reset the other members, so each
// input needs its own Reader.
class Reader {
 public:
  explicit Reader(std::u16string_view in) : in_(in) {}

  std::vector<TextRun> Read() {
    if (in_.size() > kMaxRtfUnits) throw InvalidArgumentException("rich text too large");
    std::size_t start = 0;
    while (start < in_.size() && (in_[start] == u' ' || in_[start] == u'\r' || in_[start] == u'\n' || in_[start] == u'\t')) ++start;
    if (in_.substr(start, 5) != u"{\\rtf") throw InvalidArgumentException("not rich text");
    pos_ = start;
    // This base entry lies under the document's own group and Close never pops it, so Top() is
    // valid throughout. It also means a depth of 1 after a closing brace marks the end of the
    // document; whatever follows is ignored. Input that ends early still yields the runs read so
    // far.
    stack_.push_back(Group{});
    while (pos_ < in_.size()) {
      const char16_t c = in_[pos_++];
      if (c == u'{') {
        Open();
      } else if (c == u'}') {
        Close();
        if (stack_.size() == 1 && seen_root_) break;  // the document's group ended
      } else if (c == u'\\') {
        Control();
      } else if (c == u'\r' || c == u'\n') {
        continue;
      } else {
        Char(c);
      }
    }
    return NormalizeRuns(std::move(out_));
  }

 private:
  Group& Top() { return stack_.back(); }

  void Open() {
    // The base entry counts in the size, so exactly kMaxRtfDepth groups can be open at once.
    if (stack_.size() > kMaxRtfDepth) throw InvalidArgumentException("rich text nested too deeply");
    // The new group starts as a copy of the one around it, so it inherits format, destination and
    // uc, and its changes end with its closing brace.
    stack_.push_back(Top());
    skip_ = 0;
    if (stack_.size() == 2) seen_root_ = true;
  }

  void Close() {
    skip_ = 0;
    if (stack_.size() <= 1) return;  // an extra closing brace
    // Copied because the pop destroys the entry, while EndPicture still needs its format.
    // Destinations are inherited, so a change between the closing group and its parent marks the
    // outermost group of a picture or alternate text. Font entries are the reverse: each is a
    // group inside the table, so both sides are FontTable.
    const Group closing = Top();
    stack_.pop_back();
    const Dest parent = Top().dest;
    if (closing.dest == Dest::Pict && parent != Dest::Pict) EndPicture(closing);
    if (closing.dest == Dest::Alt && parent != Dest::Alt) have_alt_ = true;
    if (closing.dest == Dest::FontTable && parent == Dest::FontTable) EndFont();
  }

  void Control() {
    if (pos_ >= in_.size()) return;
    const char16_t c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      Symbol(c);
      return;
    }
    std::string word;
    while (pos_ < in_.size() && IsLetter(in_[pos_]) && word.size() < 32) word += static_cast<char>(in_[pos_++]);
    bool has_n = false;
    bool negative = false;
    long long n = 0;
    if (pos_ < in_.size() && in_[pos_] == u'-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && in_[pos_] >= u'0' && in_[pos_] <= u'9') {
      // Digits after the tenth are consumed but not added, so the value stays within 9999999999
      // and can't overflow.
      if (digits < 10) n = n * 10 + (in_[pos_] - u'0');
      ++digits;
      ++pos_;
      has_n = true;
    }
    if (negative) n = -n;
    // One space belongs to the control word as its delimiter; a second one is text. "\b  x" gives
    // a bold " x".
    if (pos_ < in_.size() && in_[pos_] == u' ') ++pos_;
    Word(word, has_n, n);
  }

  static bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

  void Symbol(char16_t c) {
    switch (c) {
      case u'\\': case u'{': case u'}': Char(c); break;
      case u'~': Char(0x00A0); break;
      case u'_': Char(0x2011); break;
      case u'-': break;  // an optional hyphen
      // Returns early to keep the flag set, since the word that follows has to see it.
      case u'*': ignorable_next_ = true; return;
      // A byte in the document's code page: \'93 gives 9 * 16 + 3 = 147, which is U+201C in code
      // page 1252. A character that is not a hex digit ends the attempt without output and is
      // itself read next.
      case u'\'': {
        int v = 0;
        for (int i = 0; i < 2; ++i) {
          const int d = pos_ < in_.size() ? HexDigit(in_[pos_]) : -1;
          if (d < 0) return;
          v = v * 16 + d;
          ++pos_;
        }
        Byte(static_cast<std::uint8_t>(v));
        break;
      }
      case u'\r': case u'\n': Char(u'\r'); break;  // "\" before a line end is \par
      default: break;
    }
    ignorable_next_ = false;
  }

  static int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // A destination word at the start of a group (or any word after \*).
  bool Destination(const std::string& w) {
    static const std::array<const char*, 26> kSkipped = {
        "stylesheet", "info", "header", "footer", "headerl", "headerr", "headerf", "footerl", "footerr",
        "footerf", "footnote", "nonshppict", "pntext", "pntxta", "pntxtb", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore",
        "xmlnstbl", "object"};
    // The flag is taken and cleared before the comparisons, so a known word is handled alike with
    // or without \*; only an unknown one makes the group skipped.
    const bool ignorable = ignorable_next_;
    ignorable_next_ = false;
    if (w == "fonttbl") return Enter(Dest::FontTable);
    if (w == "colortbl") return Enter(Dest::ColorTable);
    if (w == "pict") {
      picture_ = Picture{};
      return Enter(Dest::Pict);
    }
    if (w == "velkinalt") {
      alt_.clear();
      have_alt_ = false;
      alt_ascent_ = 0;
      alt_align_ = VerticalCharacterAlignment::Baseline;
      return Enter(Dest::Alt);
    }
    if (w == "shppict") return true;  // its \pict is read
    for (const char* s : kSkipped) {
      if (w == s) return Enter(Dest::Skip);
    }
    if (ignorable) return Enter(Dest::Skip);
    return false;
  }

  bool Enter(Dest d) {
    Top().dest = Top().dest == Dest::Skip ? Dest::Skip : d;
    return true;
  }

  void Word(const std::string& w, bool has_n, long long n) {
    // The order matters: a skipped group ignores its words, a destination word may then switch the
    // group, and only after that is the word read by the rules of the current destination.
    if (Top().dest == Dest::Skip) return;
    if (Destination(w)) return;
    Group& g = Top();
    if (g.dest == Dest::Pict) {
      PictWord(w, has_n, n);
      return;
    }
    if (g.dest == Dest::FontTable) {
      if (w == "f" && has_n) {
        // \f opens a font entry; the characters of its name arrive through Char until EndFont
        // stores it.
        font_index_ = n;
        font_name_.clear();
      }
      return;
    }
    if (g.dest == Dest::ColorTable) {
      const auto v = static_cast<std::uint32_t>(std::clamp<long long>(n, 0, 255));
      // Each word replaces its own byte and keeps the other two: \red255\green128\blue0 gives
      // 0xFF8000.
      if (w == "red") color_ = (color_ & 0x00FFFF) | (v << 16), color_set_ = true;
      else if (w == "green") color_ = (color_ & 0xFF00FF) | (v << 8), color_set_ = true;
      else if (w == "blue") color_ = (color_ & 0xFFFF00) | v, color_set_ = true;
      return;
    }
    if (g.dest == Dest::Alt) {
      if (w == "velkinascent") alt_ascent_ = static_cast<std::int32_t>(std::clamp<long long>(n, -100000, 100000));
      else if (w == "velkinalign") alt_align_ = static_cast<VerticalCharacterAlignment>(std::clamp<long long>(n, 0, 2));
      else if (w == "u" && has_n) Unicode(n);
      else if (w == "uc") g.uc = static_cast<std::int32_t>(std::clamp<long long>(n, 0, 16));
      return;
    }
    // The text destination.
    const bool on = !has_n || n != 0;
    // For the toggles, a missing number or any number but 0 means on, so \b0 ends bold. Words that
    // match nothing here have no effect.
    if (w == "par" || w == "sect" || w == "page") Char(u'\r');
    else if (w == "line") Char(u'\n');
    else if (w == "tab") Char(u'\t');
    else if (w == "u" && has_n) Unicode(n);
    else if (w == "uc") g.uc = static_cast<std::int32_t>(std::clamp<long long>(n, 0, 16));
    else if (w == "b") g.format.bold = on;
    else if (w == "i") g.format.italic = on;
    else if (w == "ul") g.format.underline = on;
    else if (w == "ulnone") g.format.underline = false;
    else if (w == "plain") g.format = CharacterFormat{};
    else if (w == "fs") g.format.size = static_cast<std::int32_t>(std::clamp<long long>(n, 0, 3276));
    else if (w == "f") g.format.font = FontName(n);
    else if (w == "cf") g.format.color = ColorAt(n);
    else if (w == "deff") default_font_ = n;
    else if (w == "ansicpg") code_page_ = platform::text::IsSupportedCodePage(static_cast<std::uint32_t>(std::clamp<long long>(n, 0, 70000)))
                                              ? static_cast<std::uint32_t>(n) : 1252;
    else if (w == "emdash") Char(0x2014);
    else if (w == "endash") Char(0x2013);
    else if (w == "bullet") Char(0x2022);
    else if (w == "lquote") Char(0x2018);
    else if (w == "rquote") Char(0x2019);
    else if (w == "ldblquote") Char(0x201C);
    else if (w == "rdblquote") Char(0x201D);
    else if (w == "emspace") Char(0x2003);
    else if (w == "enspace") Char(0x2002);
    else if (w == "bin" && has_n) Bin(n);
  }

  void PictWord(const std::string& w, bool has_n, long long n) {
    // Other picture formats leave usable false, and EndPicture then drops the picture.
    if (w == "pngblip" || w == "jpegblip") picture_.usable = true;
    else if (w == "picw") picture_.picw = n;
    else if (w == "pich") picture_.pich = n;
    else if (w == "picwgoal") picture_.goalw = n;
    else if (w == "pichgoal") picture_.goalh = n;
    else if (w == "picscalex") picture_.scalex = n;
    else if (w == "picscaley") picture_.scaley = n;
    else if (w == "bin" && has_n) Bin(n);
  }

  void Bin(long long n) {
    // Raw data may contain braces and backslashes, so it has to be stepped over by count, not
    // parsed. The count is limited to the units left, and a negative one becomes 0.
    const std::size_t count = static_cast<std::size_t>(std::clamp<long long>(n, 0, static_cast<long long>(in_.size() - pos_)));
    if (Top().dest == Dest::Pict) {
      for (std::size_t i = 0; i < count; ++i) PictByte(static_cast<std::uint8_t>(in_[pos_ + i] & 0xFF));
    }
    pos_ += count;
  }

  void PictByte(std::uint8_t b) {
    if (picture_.bytes.size() >= platform::imaging::kMaxImageFileBytes) {
      // Marks the whole picture for dropping, so that a cut-off file never reaches the document.
      picture_.too_big = true;
      return;
    }
    picture_.bytes.push_back(b);
  }

  void EndPicture(const Group& g) {
    // Taken and cleared before the early return, so the alternate text of a dropped picture can't
    // pass to a later one.
    const bool have_alt = have_alt_;
    have_alt_ = false;
    if (!picture_.usable || picture_.too_big || picture_.bytes.empty()) return;
    auto pic = std::make_shared<InlinePicture>();
    auto size = [](std::int64_t goal, std::int64_t scale, std::int64_t pixels) {
      // The goal size is in twips, scaled in percent and rounded to the nearest pixel: goal 3000
      // at 50 gives 1500, and (1500 + 7) / 15 = 100. Without a goal the \picw or \pich value is
      // used as it is. The limit on the scale keeps the product well inside 64 bits.
      const std::int64_t v = goal > 0 ? (goal * std::clamp<std::int64_t>(scale, 1, 10000) / 100 + kTwipsPerPixel / 2) / kTwipsPerPixel : pixels;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 100000));
    };
    pic->width = size(picture_.goalw, picture_.scalex, picture_.picw);
    pic->height = size(picture_.goalh, picture_.scaley, picture_.pich);
    pic->bytes = std::move(picture_.bytes);
    if (have_alt) {
      pic->alt = std::move(alt_);
      pic->ascent = alt_ascent_;
      pic->alignment = alt_align_;
    }
    alt_.clear();
    out_.push_back(TextRun{std::u16string(1, kObjectReplacement), g.format, std::move(pic)});
  }

  // Runs at the ";" after a name and again when the entry's group closes. The first call resets
  // the index to -1, so the second stores nothing; an entry without ";" is stored by the closing
  // brace.
  void EndFont() {
    if (font_index_ >= 0 && !font_name_.empty()) fonts_[font_index_] = font_name_;
    font_index_ = -1;
    font_name_.clear();
  }

  std::u16string FontName(long long n) const {
    // An empty name means the box's own font, and the document's default font stands for it. An
    // index not in the table gives the same.
    if (n == default_font_) return {};
    const auto it = fonts_.find(n);
    return it == fonts_.end() ? std::u16string() : it->second;
  }

  std::optional<std::uint32_t> ColorAt(long long n) const {
    // Index 0 is the automatic colour, so it gives no colour, as does an index past the table.
    if (n <= 0 || static_cast<std::size_t>(n) >= colors_.size()) return std::nullopt;
    return colors_[static_cast<std::size_t>(n)];
  }

  void Unicode(long long n) {
    // Undoes the signed form: -4 becomes 65532, which is U+FFFC.
    if (n < 0) n += 65536;
    Emit(static_cast<char16_t>(std::clamp<long long>(n, 0, 65535)));
    skip_ = Top().uc;
  }

  void Byte(std::uint8_t b) {
    // A \' byte counts as one fallback character.
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (Top().dest == Dest::Pict) return;
    const char c = static_cast<char>(b);
    char16_t wide = 0;
    // Bytes are decoded one at a time. ASCII bypasses the code page, and a byte that does not give
    // exactly one unit becomes "?".
    if (b < 0x80 || platform::text::MultiByteToWideChar(code_page_, std::string_view(&c, 1), &wide, 1) != 1) {
      wide = b < 0x80 ? static_cast<char16_t>(b) : u'?';
    }
    Emit(wide);
  }

  void Char(char16_t c) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    switch (Top().dest) {
      case Dest::Pict: {
        const int d = HexDigit(c);
        // Anything that is not a hex digit is passed over without losing a waiting digit. "4f"
        // stores 4, then gives 4 * 16 + 15 = 79.
        if (d < 0) return;
        if (picture_.nibble < 0) {
          picture_.nibble = d;
        } else {
          PictByte(static_cast<std::uint8_t>(picture_.nibble * 16 + d));
          picture_.nibble = -1;
        }
        return;
      }
      case Dest::FontTable:
        if (c == u';') EndFont();
        else if (font_name_.size() < 256) font_name_ += c;
        return;
      case Dest::ColorTable:
        if (c == u';') {
          // An empty entry is stored too, so the indexes used by \cf stay in step with the table.
          colors_.push_back(color_set_ ? color_ : 0);
          color_ = 0;
          color_set_ = false;
        }
        return;
      default:
        Emit(c);
    }
  }

  void Emit(char16_t c) {
    Group& g = Top();
    if (g.dest == Dest::Alt) {
      alt_ += c;
      return;
    }
    if (g.dest != Dest::Text) return;
    // Characters join the last run while the format stays the same. A picture always ends a run,
    // even if the formats match.
    if (!out_.empty() && !out_.back().picture && out_.back().format == g.format) {
      out_.back().text += c;
    } else {
      out_.push_back(TextRun{std::u16string(1, c), g.format, nullptr});
    }
  }

  std::u16string_view in_;
  std::size_t pos_ = 0;
  std::vector<Group> stack_;
  std::vector<TextRun> out_;
  bool seen_root_ = false;
  bool ignorable_next_ = false;
  std::int32_t skip_ = 0;
  std::uint32_t code_page_ = 1252;
  long long default_font_ = 0;
  std::map<long long, std::u16string> fonts_;
  long long font_index_ = -1;
  std::u16string font_name_;
  std::vector<std::uint32_t> colors_;
  std::uint32_t color_ = 0;
  bool color_set_ = false;
  Picture picture_;
  std::u16string alt_;
  bool have_alt_ = false;
  std::int32_t alt_ascent_ = 0;
  VerticalCharacterAlignment alt_align_ = VerticalCharacterAlignment::Baseline;
};

}  // namespace

// Gives the picture as a PNG or JPEG file, the two forms the Reader accepts. Those pass through
// unchanged, while a GIF, or anything that decodes as BMP, is re-encoded as PNG. An empty result
// means it could not be converted, and WriteRtf then leaves the picture out.
std::vector<std::uint8_t> PictureForRtf(const std::vector<std::uint8_t>& bytes, bool& jpeg) {
  namespace imaging = platform::imaging;
  jpeg = false;
  const auto format = imaging::SniffImageFormat(bytes.data(), bytes.size());
  if (format == imaging::ImageFormat::Png) return bytes;
  if (format == imaging::ImageFormat::Jpeg) {
    jpeg = true;
    return bytes;
  }
  std::optional<imaging::DecodedImage> image;
  if (format == imaging::ImageFormat::Gif) image = imaging::DecodeImage(bytes.data(), bytes.size());
  else image = imaging::DecodeBmp(bytes.data(), bytes.size());
  if (!image) return {};
  auto png = imaging::EncodePng(*image);
  return png ? std::move(*png) : std::vector<std::uint8_t>();
}

String WriteRtf(const std::vector<TextRun>& runs) {
  std::vector<std::u16string> fonts{kDefaultFont};
  std::vector<std::uint32_t> colors;
  for (const TextRun& run : runs) {
    // The search starts after entry 0, which stands for the box's own font. A run that names the
    // default font itself thus gets its own entry and keeps the explicit name when read back.
    if (!run.format.font.empty() && std::find(fonts.begin() + 1, fonts.end(), run.format.font) == fonts.end()) {
      fonts.push_back(run.format.font);
    }
    if (run.format.color && std::find(colors.begin(), colors.end(), *run.format.color) == colors.end()) {
      colors.push_back(*run.format.color);
    }
  }
  std::u16string out = u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    Number(out, "{\\f", static_cast<long long>(i));
    out += u"\\fnil ";
    std::u16string name;
    for (char16_t c : fonts[i]) {
      // A ";" inside the name would end the table entry early.
      if (c >= 0x20 && c != u';' && c != u'{' && c != u'}' && c != u'\\') name += c;
    }
    EscapedText(out, name);
    out += u";}";
  }
  // The lone ";" is the empty entry 0, the automatic colour, so the collected colours start at
  // index 1. This is why \cf below adds 1 to the position.
  out += u"}{\\colortbl ;";
  for (std::uint32_t c : colors) {
    Number(out, "\\red", (c >> 16) & 0xFF);
    Number(out, "\\green", (c >> 8) & 0xFF);
    Number(out, "\\blue", c & 0xFF);
    out += u';';
  }
  out += u"}\n\\pard";
  for (const TextRun& run : runs) {
    const CharacterFormat& f = run.format;
    // Each run has its own group and starts from \plain, so no format carries over from the run
    // before.
    out += u"{\\plain";
    if (!f.font.empty()) {
      Number(out, "\\f", std::find(fonts.begin() + 1, fonts.end(), f.font) - fonts.begin());
    }
    if (f.size > 0) Number(out, "\\fs", f.size);
    if (f.color) Number(out, "\\cf", (std::find(colors.begin(), colors.end(), *f.color) - colors.begin()) + 1);
    if (f.bold) out += u"\\b";
    if (f.italic) out += u"\\i";
    if (f.underline) out += u"\\ul";
    if (run.picture) {
      bool jpeg = false;
      const std::vector<std::uint8_t> bytes = PictureForRtf(run.picture->bytes, jpeg);
      if (!bytes.empty()) {
        const InlinePicture& p = *run.picture;
        // \* lets readers that do not know this word skip the group. It stands before the picture
        // because EndPicture attaches the alternate text already read.
        out += u"{\\*\\velkinalt";
        Number(out, "\\velkinascent", p.ascent);
        Number(out, "\\velkinalign", static_cast<std::int32_t>(p.alignment));
        // Ends the number of \velkinalign, so alternate text that starts with a digit is not read
        // as part of it.
        out += u' ';
        EscapedText(out, p.alt);
        out += jpeg ? u"}{\\pict\\jpegblip" : u"}{\\pict\\pngblip";
        Number(out, "\\picw", p.width);
        Number(out, "\\pich", p.height);
        // A width of 200 is written as 3000 twips, and EndPicture turns it back into (3000 + 7) /
        // 15 = 200.
        Number(out, "\\picwgoal", static_cast<long long>(p.width) * kTwipsPerPixel);
        Number(out, "\\pichgoal", static_cast<long long>(p.height) * kTwipsPerPixel);
        Hex(out, bytes);
        out += u'}';
      }
    } else {
      // Without this space, bold text "old" would be read as the word \bold. The Reader takes it
      // as the delimiter, so spaces at the start of the text survive.
      out += u' ';
      EscapedText(out, run.text);
    }
    out += u'}';
  }
  out += u"\n}";
  return String(std::move(out));
}

// Throws InvalidArgumentException for input that is too large, nested too deeply or does not start
// with {\rtf after white space.
std::vector<TextRun> ReadRtf(std::u16string_view rtf) { return Reader(rtf).Read(); }

}  // namespace platform::ui::text
