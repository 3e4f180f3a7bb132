// The rich edit box's document and its RTF: runs and pictures with object
// text, the writer's exact bytes, the reader over RTF written out by hand
// (typed text, escapes, code pages, tables, pictures, skipped destinations),
// the bounds on outside input, and pandoc reading what the writer wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/exception.h"
#include "platform/imaging/png_encoder.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/text/rtf.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

namespace rich_text_rtf_test {
namespace {

using namespace platform::ui::text;
using platform::make;
using platform::Ref;
using platform::String;
using platform::xaml::controls::RichEditBox;

std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h) {
  platform::imaging::DecodedImage image;
  image.width = w;
  image.height = h;
  image.bgra.assign(static_cast<std::size_t>(w) * h * 4, 0x80);
  return *platform::imaging::EncodePng(image);
}

std::u16string HexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::u16string out;
  for (auto b : bytes) {
    out += static_cast<char16_t>(kHex[b >> 4]);
    out += static_cast<char16_t>(kHex[b & 15]);
  }
  return out;
}

// The writer's hex: a line break before every 64 bytes.
std::u16string HexLines(const std::vector<std::uint8_t>& bytes) {
  const std::u16string hex = HexOf(bytes);
  std::u16string out;
  for (std::size_t i = 0; i < hex.size(); i += 128) out += u"\n" + hex.substr(i, 128);
  return out;
}

String Get(const Ref<RichEditBox>& box, TextGetOptions options) {
  String s;
  box->Document()->GetText(options, s);
  return s;
}

TEST(RichTextDocumentTest, PicturesReadAsTheirObjectText) {
  auto box = make<RichEditBox>();
  int changes = 0;
  (void)box->TextChanged.add([&](auto, auto) { ++changes; });
  box->ReplaceSelection(u"a");
  box->InsertImage(20, 18, 0, VerticalCharacterAlignment::Baseline, u"<x>", Png(2, 2));
  box->ReplaceSelection(u"b");
  EXPECT_EQ(Get(box, TextGetOptions::UseObjectText), String(u"a<x>b"));
  EXPECT_EQ(Get(box, TextGetOptions::None), String(u"a\uFFFCb"));
  EXPECT_EQ(box->SelectionStart(), 3);
  EXPECT_EQ(changes, 3);
  ASSERT_EQ(box->Document()->Runs().size(), 3u);
  EXPECT_EQ(box->Document()->Runs()[1].picture->width, 20);
  // Deleting over the picture removes it whole.
  box->Select(1, 1);
  box->ReplaceSelection(u"");
  EXPECT_EQ(Get(box, TextGetOptions::UseObjectText), String(u"ab"));
  ASSERT_EQ(box->Document()->Runs().size(), 1u);
}

TEST(RichTextDocumentTest, TypingTakesTheFormatBeforeTheCaret) {
  auto box = make<RichEditBox>();
  box->ReplaceSelection(u"ab");
  CharacterFormat bold;
  bold.bold = true;
  box->Document()->ApplyFormat(1, 1, bold);
  box->Select(2, 0);
  box->ReplaceSelection(u"c");
  ASSERT_EQ(box->Document()->Runs().size(), 2u);
  EXPECT_EQ(box->Document()->Runs()[1].text, u"bc");
  EXPECT_TRUE(box->Document()->Runs()[1].format.bold);
}

TEST(RtfWriterTest, WritesTheTablesRunsAndEscapes) {
  CharacterFormat rich;
  rich.bold = true;
  rich.italic = true;
  rich.size = 24;
  rich.color = 0xFF0000;
  rich.font = u"Courier";
  const std::vector<TextRun> runs = {
      {u"x\\{", {}, nullptr}, {u"\u00E9\u044F", rich, nullptr}, {u"\r\n\t\x01", {}, nullptr}};
  EXPECT_EQ(WriteRtf(runs), String(
      u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Segoe UI;}{\\f1\\fnil Courier;}}"
      u"{\\colortbl ;\\red255\\green0\\blue0;}\n"
      u"\\pard{\\plain x\\\\\\{}{\\plain\\f1\\fs24\\cf1\\b\\i \\u233?\\u1103?}"
      u"{\\plain \\par\n\\line \\tab \\'01}\n}"));
}

TEST(RtfWriterTest, WritesAPictureWithItsObjectText) {
  auto pic = std::make_shared<InlinePicture>();
  pic->width = 2;
  pic->height = 3;
  pic->alt = u"<\u263A>";
  pic->bytes = Png(1, 1);
  const std::vector<TextRun> runs = {{u"\uFFFC", {}, pic}};
  EXPECT_EQ(WriteRtf(runs), String(
      u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Segoe UI;}}{\\colortbl ;}\n\\pard"
      u"{\\plain{\\*\\velkinalt\\velkinascent0\\velkinalign1 <\\u9786?>}"
      u"{\\pict\\pngblip\\picw2\\pich3\\picwgoal30\\pichgoal45" + HexLines(pic->bytes) + u"}}\n}"));
}

TEST(RtfReaderTest, ReadsTypedTextFormatsAndTables) {
  const std::u16string rtf =
      u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      u"{\\colortbl ;\\red0\\green128\\blue255;}\r\n{\\*\\generator Foo;}{\\stylesheet{\\s0 Normal;}}"
      u"\\pard\\plain one\\par two\\line three\\tab\\'e0\\'ff\\u-3856?\\u1071\\'3f{\\b bold\\b0  not}"
      u"{\\i\\cf1\\f1 it}\\~\\emdash{\\*\\unknown skipped}\\{\\}\\\\}";
  const auto runs = ReadRtf(rtf);
  CharacterFormat bold;
  bold.bold = true;
  CharacterFormat it;
  it.italic = true;
  it.color = 0x0080FF;
  it.font = u"Courier New";
  const std::vector<TextRun> expected = {
      {u"one\rtwo\nthree\t\u0430\u044F\uF0F0\u042F", {}, nullptr},
      {u"bold", bold, nullptr},
      {u" not", {}, nullptr},
      {u"it", it, nullptr},
      {u"\u00A0\u2014{}\\", {}, nullptr}};
  EXPECT_EQ(runs, expected);
}

TEST(RtfReaderTest, ReadsPicturesWithAndWithoutObjectText) {
  const auto png = Png(2, 2);
  const std::u16string rtf =
      u"{\\rtf1\\ansi a{\\*\\velkinalt\\velkinascent-2\\velkinalign0 :\\u-3856?:}"
      u"{\\pict\\pngblip\\picw10\\pich12\\picwgoal300\\pichgoal150 " + HexOf(png) + u"}"
      u"{\\*\\shppict{\\pict\\jpegblip\\picw7\\pich8 ffd8ffd9}}{\\nonshppict{\\pict\\wmetafile8 0102}}"
      u"{\\pict\\emfblip 0102}b}";
  const auto runs = ReadRtf(rtf);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, u"a");
  ASSERT_TRUE(runs[1].picture);
  EXPECT_EQ(runs[1].picture->width, 20);
  EXPECT_EQ(runs[1].picture->height, 10);
  EXPECT_EQ(runs[1].picture->ascent, -2);
  EXPECT_EQ(runs[1].picture->alignment, VerticalCharacterAlignment::Top);
  EXPECT_EQ(runs[1].picture->alt, u":\uF0F0:");
  EXPECT_EQ(runs[1].picture->bytes, png);
  ASSERT_TRUE(runs[2].picture);
  EXPECT_EQ(runs[2].picture->width, 7);
  EXPECT_EQ(runs[2].picture->alt, u"");
  EXPECT_EQ(runs[2].picture->bytes, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(runs[3].text, u"b");
}

TEST(RtfReaderTest, RoundTripsTextFormatsAndPicturesOfEveryKind) {
  namespace gif = velkin_test::gif;
  const auto gif_bytes = gif::Concat({gif::Header(2, 1, gif::Palette()), gif::Frame(0, 0, 2, 1, {0, 1}), gif::Trailer()});
  const std::vector<std::uint8_t> bmp = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
      0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
  auto box = make<RichEditBox>();
  box->ReplaceSelection(u"Hi \u0416\U0001F600\r");
  CharacterFormat f;
  f.underline = true;
  f.size = 30;
  f.color = 0x102030;
  f.font = u"Mono";
  box->Document()->ApplyFormat(0, 2, f);
  box->InsertImage(24, 24, 0, VerticalCharacterAlignment::Baseline, u"<SMILE>id=1 alt=':)'</SMILE>", gif_bytes);
  box->InsertImage(19, 19, 3, VerticalCharacterAlignment::Bottom, u":-(", bmp);
  box->InsertImage(5, 6, 0, VerticalCharacterAlignment::Baseline, u"p", Png(5, 6));
  const String rtf = Get(box, TextGetOptions::FormatRtf);
  auto back = make<RichEditBox>();
  back->Document()->SetText(TextSetOptions::FormatRtf, rtf);
  const auto& a = box->Document()->Runs();
  const auto& b = back->Document()->Runs();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].text, b[i].text) << i;
    EXPECT_EQ(a[i].format, b[i].format) << i;
    ASSERT_EQ(!a[i].picture, !b[i].picture) << i;
    if (!a[i].picture) continue;
    EXPECT_EQ(a[i].picture->alt, b[i].picture->alt);
    EXPECT_EQ(a[i].picture->width, b[i].picture->width);
    EXPECT_EQ(a[i].picture->height, b[i].picture->height);
    EXPECT_EQ(a[i].picture->ascent, b[i].picture->ascent);
    EXPECT_EQ(a[i].picture->alignment, b[i].picture->alignment);
    // Every picture comes back as PNG with its pixels.
    auto decoded = platform::imaging::DecodePng(b[i].picture->bytes.data(), b[i].picture->bytes.size());
    ASSERT_TRUE(decoded) << i;
  }
  EXPECT_EQ(Get(back, TextGetOptions::UseObjectText), Get(box, TextGetOptions::UseObjectText));
  // GIF: its first frame (red, green); BMP: blue, green.
  auto gif_back = platform::imaging::DecodePng(b[b.size() - 3].picture->bytes.data(), b[b.size() - 3].picture->bytes.size());
  EXPECT_EQ(gif_back->bgra, (std::vector<std::uint8_t>{0, 0, 0xFF, 255, 0, 0xFF, 0, 255}));
  auto bmp_back = platform::imaging::DecodePng(b[b.size() - 2].picture->bytes.data(), b[b.size() - 2].picture->bytes.size());
  EXPECT_EQ(bmp_back->bgra, (std::vector<std::uint8_t>{0xFF, 0, 0, 255, 0, 0xFF, 0, 255}));
  // An empty value clears the document.
  back->Document()->SetText(TextSetOptions::None, u"");
  EXPECT_TRUE(back->Document()->Runs().empty());
}

TEST(RtfReaderTest, BoundsAndDamagedInput) {
  EXPECT_THROW(ReadRtf(u"plain text"), platform::InvalidArgumentException);
  EXPECT_THROW(ReadRtf(u""), platform::InvalidArgumentException);
  std::u16string deep = u"{\\rtf1 ";
  for (std::size_t i = 0; i < kMaxRtfDepth + 5; ++i) deep += u'{';
  EXPECT_THROW(ReadRtf(deep), platform::InvalidArgumentException);
  // A cut document keeps what was read; \bin never reads past the end;
  // extra closing braces and a cut \' or \u are harmless.
  EXPECT_EQ(ReadRtf(u"{\\rtf1 abc{\\b de"), (std::vector<TextRun>{{u"abc", {}, nullptr}, {u"de", {true}, nullptr}}));
  EXPECT_EQ(ReadRtf(u"{\\rtf1 a\\bin99999 xyz"), (std::vector<TextRun>{{u"a", {}, nullptr}}));
  EXPECT_EQ(ReadRtf(u"{\\rtf1 a}}}b"), (std::vector<TextRun>{{u"a", {}, nullptr}}));
  EXPECT_EQ(ReadRtf(u"{\\rtf1 a\\'4"), (std::vector<TextRun>{{u"a", {}, nullptr}}));
  EXPECT_EQ(ReadRtf(u"{\\rtf1 a\\u99999999999999 ?b}"), (std::vector<TextRun>{{u"a\uFFFFb", {}, nullptr}}));
  // A failed read leaves the document as it was.
  auto box = make<RichEditBox>();
  box->ReplaceSelection(u"kept");
  EXPECT_THROW(box->Document()->SetText(TextSetOptions::FormatRtf, u"{no"), platform::InvalidArgumentException);
  EXPECT_EQ(box->Text(), String(u"kept"));
}

// pandoc, a reader of its own, finds the text, the bold and italic runs and
// one image per picture in what the writer wrote.
TEST(RtfPandocTest, PandocReadsTheTextFormatsAndPictures) {
  VELKIN_SKIP_UNLESS_AVAILABLE(std::system("command -v pandoc >/dev/null 2>&1") == 0,
                               "pandoc is not installed (apt-get install -y pandoc)");
  auto box = make<RichEditBox>();
  box->ReplaceSelection(u"plain bold italic \u0416 ");
  CharacterFormat bold;
  bold.bold = true;
  CharacterFormat italic;
  italic.italic = true;
  box->Document()->ApplyFormat(6, 4, bold);
  box->Document()->ApplyFormat(11, 6, italic);
  box->Select(20, 0);
  box->InsertImage(8, 8, 0, VerticalCharacterAlignment::Baseline, u":)", Png(8, 8));
  box->InsertImage(8, 8, 0, VerticalCharacterAlignment::Baseline, u":(", Png(4, 4));
  velkin_test::TempFolder folder;
  const std::string path = (folder.Path() / "doc.rtf").string();
  const std::string bytes = Get(box, TextGetOptions::FormatRtf).ToUtf8();  // 7-bit
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string out;
  FILE* pipe = ::popen(("pandoc -f rtf -t html --wrap=none '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  EXPECT_NE(out.find("plain <strong>bold</strong> <em>italic</em> \xD0\x96"), std::string::npos) << out;
  std::size_t images = 0;
  for (std::size_t at = out.find("<img"); at != std::string::npos; at = out.find("<img", at + 1)) ++images;
  EXPECT_EQ(images, 2u) << out;
}

}  // namespace
}  // namespace rich_text_rtf_test
