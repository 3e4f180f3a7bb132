// A real RTF reader (pandoc) reads the documents the converter writes and finds
// the original text, bold runs included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/model/html2rtf/html2rtf_converter.h"
#include "platform/core/string.h"
#include "platform/text/code_page.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// The shell's exit status is the answer: it is 0 only when the command is found. Both output
// streams are discarded, so the probe leaves nothing in the test log.
bool HavePandoc() { return std::system("command -v pandoc >/dev/null 2>&1") == 0; }

// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  // When the pipe cannot be opened the result is an empty string, so the caller's comparison fails
  // with a message and there is no null stream to read.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Converts an HTML body as the text message's setter does and reads the RTF
// back with pandoc in the given output format.
class PandocReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(HavePandoc(), "pandoc is not installed (apt-get install -y pandoc)");
    ASSERT_FALSE(folder_.Path().empty());
    // Set last, so path_ stays empty when the folder check above ends SetUp early. TearDown still
    // runs in that case and tests for the empty path.
    path_ = (folder_.Path() / "body.rtf").string();
  }
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Converts the body, writes the RTF file and returns what pandoc prints for it. The file is
  // opened for writing afresh on each call, so a test may call this several times without mixing
  // documents.
  std::string Read(const std::u16string& body, const char* to) {
    CHTML2RTFConverter converter;
    CHTMLDefaultAnalyser analyser;
    converter.SetText(XOBRA_CString(std::u16string_view(body)), 0, true);
    converter.SetAnalyser(&analyser);
    converter.Convert();
    // The document declares code page 1251; its 8-bit form is what a reader gets.
    const std::string bytes = platform::text::FromUtf16(platform::text::CP_1251, converter.GetRtf().View());
    FILE* f = std::fopen(path_.c_str(), "wb");
    // The function returns a value, so a fatal assertion cannot be used here; the check records
    // the failure and the next line leaves by hand.
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // With --wrap=none pandoc adds no line breaks of its own, so a test can search for a whole
    // sentence. Error output is merged in, which makes pandoc's complaint visible in the failure
    // message.
    return Capture("pandoc -f rtf -t " + std::string(to) + " --wrap=none '" + path_ + "' 2>&1");
  }

  static std::string Utf8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

  velkin_test::TempFolder folder_;
  std::string path_;
};

TEST_F(PandocReaderTest, LatinTextAndBoldRun) {
  const std::string html = Read(u"Hello <b>bold words</b> and plain", "html");
  EXPECT_NE(html.find("Hello <strong>bold words</strong> and plain"), std::string::npos) << html;
  const std::string plain = Read(u"Hello <b>bold words</b> and plain", "plain");
  EXPECT_EQ(plain, "Hello bold words and plain\n");
}

TEST_F(PandocReaderTest, CyrillicTextAndBoldRun) {
  // These letters exist in code page 1251, so the 8-bit file can hold them; U+041F, for example,
  // is the byte 0xCF there.
  const std::u16string body = u"\u041F\u0440\u0438\u0432\u0435\u0442, <b>\u043C\u0438\u0440</b>!";
  const std::string html = Read(body, "html");
  EXPECT_NE(html.find(Utf8(u"\u041F\u0440\u0438\u0432\u0435\u0442, <strong>\u043C\u0438\u0440</strong>!")),
            std::string::npos)
      << html;
  EXPECT_EQ(Read(body, "plain"), Utf8(u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!\n"));
}

TEST_F(PandocReaderTest, ColouredRunsKeepTheirText) {
  const std::u16string body =
      u"<font color=red face=Arial>red</font> <span style=\"color:#0000ff; font-size:1.5em\">blue</span> "
      u"<b><font color=green>green bold</font></b>";
  const std::string html = Read(body, "html");
  // Colour, face and size may leave no markup between the words, while bold must still come
  // through around the third run.
  EXPECT_NE(html.find("red blue <strong>green bold</strong>"), std::string::npos) << html;
}

TEST_F(PandocReaderTest, BreaksSpecialsAndEntities) {
  const std::string plain = Read(u"first<br>{braces} \\back\\ &lt;tag&gt;<p>third</p>", "plain");
  // Braces and backslashes are RTF syntax and must come back as plain characters. Both the br and
  // the p tag show up as a blank line in the plain output.
  EXPECT_EQ(plain, "first\n\n{braces} \\back\\ <tag>\n\nthird\n") << plain;
}

// Copied unchanged into the font table, the two closing braces in this name would end the table
// early and let the following group be read as body text.
TEST_F(PandocReaderTest, HostileFaceNameInjectsNothing) {
  const std::string html =
      Read(u"<font face=\"x}}{\\b INJECTED}{{\">safe</font> text", "html");
  EXPECT_NE(html.find("<p>safe text</p>"), std::string::npos) << html;
  EXPECT_EQ(html.find("INJECTED"), std::string::npos) << html;
}

}  // namespace
