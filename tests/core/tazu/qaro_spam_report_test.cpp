// The spam complaint: the document written out by hand, the blank padding,
// the daily key, the cipher output compared with `openssl enc -bf-ecb` on the
// same bytes, the form value, and every kind of answer against the Tazu test
// server (HTTPS).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tazu/requests/qaro_spam_report.h"
#include "platform/clock/clock.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using tazu_test::N;
using tazu_test::U;
using velkin_test::TazuReply;

// 1700000100 / 86400 gives 19675 whole days with 80100 seconds left, which is 22:15 UTC on that
// day.
constexpr std::int64_t kReportTime = 1700000100;  // day 19675

// The loop variable is an unsigned char so that bytes from 0x80 up shift to 8..15. With a signed
// char the index into the digits could be negative.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The test's own encoding of the form value: letters and digits kept,
// every other byte "%XX".
std::string AlnumEncode(const std::vector<std::uint8_t>& bytes) {
  // The digits are upper case because the result is compared as text with the form value, where
  // "%3c" and "%3C" would differ.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// `openssl enc -bf-ecb` over `input` with the key; empty when it failed.
std::vector<std::uint8_t> OpensslBfEcb(const std::vector<std::uint8_t>& input, const std::string& key) {
  // The folder must outlive both the openssl run and the read of out.bin, so it is a local of the
  // whole function.
  velkin_test::TempFolder folder;
  const std::string in = (folder.Path() / "in.bin").string();
  const std::string out = (folder.Path() / "out.bin").string();
  {
    // The inner block closes the stream, which flushes the bytes to disk before openssl opens the
    // file.
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // With -nopad the output is as long as the input, which Pad has already brought to whole blocks.
  // OpenSSL 3 keeps Blowfish in the legacy provider, and once a provider is named the default one
  // is no longer loaded by itself, so both are listed.
  const std::string command = "openssl enc -bf-ecb -nopad -provider legacy -provider default -K " + Hex(key) +
                              " -in " + in + " -out " + out + " 2>/dev/null";
  // A non-zero exit status gives an empty vector. Callers check for that before comparing, so a
  // missing tool is not mistaken for a wrong cipher.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Points the complaint address at the local HTTPS server and builds requests with fixed parties,
// so a test changes just the text, the key, the clock or the server's answer.
class QaroSpamReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no request runs against a server
    // without TLS.
    ASSERT_TRUE(fixture_.TlsReady());
    fixture_.Settings().SetText(QaroSettingsKeys::kComplaintUrl, fixture_.Server().HttpsBase());
  }
  // The test time is static state of Clock and would otherwise carry over into the next test.
  // gtest calls TearDown after a failed assertion too.
  void TearDown() override { platform::Clock::ResetForTest(); }

  // The login "alice" ends up as uin_from, "bob" as uin_spam and "1700000000" as message_time in
  // the document.
  CQaroSendSpamReport Request(const XOBRA_EVENT& stop, const std::string& text = "spam!") {
    return CQaroSendSpamReport(stop, tazu_test::MakeLogin("alice", "pw"), U(text), U("bob"), U("1700000000"));
  }

  tazu_test::TazuServerFixture fixture_;
};

TEST_F(QaroSpamReportTest, ComplaintDocumentWithEntitiesInText) {
  // The text holds the five characters XML reserves plus a line feed. The line feed has to leave
  // as "&#10;", because an XML parser turns a bare one inside an attribute into a blank.
  CQaroSendSpamReport request = Request(tazu_test::NewStop(), "a<b & \"c\" 'd'\n");
  // current_time is the argument of BuildComplaint, so no test clock is needed here.
  EXPECT_EQ(N(request.BuildComplaint(kReportTime)),
            "<head><message type=\"0\" uin_spam=\"bob\" uin_from=\"alice\" message_time=\"1700000000\" "
            "current_time=\"1700000100\" text=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos;&#10;\"/>"
            "<client name=\"TazuMetro\"/></head>");
}

TEST_F(QaroSpamReportTest, PaddingToWholeBlocksOfBlanks) {
  // Padding always adds at least one blank: the size is (in / 8 + 1) * 8. So 17 becomes 24, while
  // 16 is already whole and still grows to 24, and an empty input becomes one block of 8.
  struct Case {
    std::size_t in;
    std::size_t out;
  };
  for (const Case c : {Case{16, 24}, Case{17, 24}, Case{1, 8}, Case{7, 8}, Case{8, 16}, Case{0, 8}}) {
    const std::vector<std::uint8_t> padded = CQaroSendSpamReport::Pad(std::string(c.in, 'x'));
    ASSERT_EQ(padded.size(), c.out) << c.in;
    for (std::size_t i = c.in; i < c.out; ++i) EXPECT_EQ(padded[i], 0x20) << c.in << " " << i;
  }
}

TEST_F(QaroSpamReportTest, KeyIsTheConstantAndTheDayNumber) {
  // The braced constant has 38 characters and the day number 5, which makes the 43 checked below.
  EXPECT_EQ(CQaroSendSpamReport::BuildKey(kReportTime), "{5C3A1E07-9B2D-4F6A-8E14-7D0B2C9F3A61}19675");
  EXPECT_EQ(CQaroSendSpamReport::BuildKey(kReportTime).size(), 43u);
  // Either side of 00:00 UTC only the day number differs.
  EXPECT_EQ(CQaroSendSpamReport::BuildKey(19676LL * 86400 - 1), "{5C3A1E07-9B2D-4F6A-8E14-7D0B2C9F3A61}19675");
  EXPECT_EQ(CQaroSendSpamReport::BuildKey(19676LL * 86400), "{5C3A1E07-9B2D-4F6A-8E14-7D0B2C9F3A61}19676");
  // BuildKey takes the constant from the settings on this later call, so a changed setting takes
  // effect at once. Time 0 gives the single digit "0", so the day number is not filled up to a
  // fixed width.
  fixture_.Settings().SetText(QaroSettingsKeys::kComplaintKey, "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(CQaroSendSpamReport::BuildKey(0), "{00000000-0000-0000-0000-000000000000}0");
}

TEST_F(QaroSpamReportTest, CipherEqualsOpensslOnTheSameBytes) {
  // A constant of 11 characters makes a 16-byte key, the length the
  // openssl tool takes whole.
  fixture_.Settings().SetText(QaroSettingsKeys::kComplaintKey, "{0123456789");
  const std::string key = CQaroSendSpamReport::BuildKey(kReportTime);
  ASSERT_EQ(key, "{012345678919675");
  CQaroSendSpamReport request = Request(tazu_test::NewStop(), "buy now <cheap> & fast");
  const std::vector<std::uint8_t> padded = CQaroSendSpamReport::Pad(N(request.BuildComplaint(kReportTime)));
  const std::vector<std::uint8_t> expected = OpensslBfEcb(padded, key);
  // Catches the empty result of a failed tool run and names it, instead of reporting a long byte
  // mismatch.
  ASSERT_EQ(expected.size(), padded.size()) << "openssl enc -bf-ecb failed";
  EXPECT_EQ(CQaroSendSpamReport::Encipher(padded, key), expected);
  // BuildFormValue goes through the whole chain itself: document, padding, key for the same time,
  // cipher, percent encoding.
  EXPECT_EQ(request.BuildFormValue(kReportTime), AlnumEncode(expected));
}

TEST_F(QaroSpamReportTest, PostsTheEncipheredFormOverHttps) {
  fixture_.Settings().SetText(QaroSettingsKeys::kComplaintKey, "{0123456789");
  fixture_.Server().SetReply(CQaroSendSpamReport::kPath, TazuReply::Json("{\"success\":true}"));
  // Execute takes no time argument, so the clock is fixed before it runs. Both current_time and
  // the day number in the key depend on it.
  platform::Clock::SetUnixSecondsForTest(kReportTime);
  CQaroSendSpamReport request = Request(tazu_test::NewStop());
  EXPECT_EQ(request.Execute(), 0);
  const auto requests = fixture_.Server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/complaint/tazu");
  ASSERT_EQ(requests[0].ParamNames(), std::vector<std::string>{"xml"});
  const std::string document =
      "<head><message type=\"0\" uin_spam=\"bob\" uin_from=\"alice\" message_time=\"1700000000\" "
      "current_time=\"1700000100\" text=\"spam!\"/><client name=\"TazuMetro\"/></head>";
  // The document and the key are literals here, so a mistake in BuildComplaint or BuildKey cannot
  // hide by appearing on both sides.
  const std::vector<std::uint8_t> expected = OpensslBfEcb(CQaroSendSpamReport::Pad(document), "{012345678919675");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(requests[0].Param("xml"), AlnumEncode(expected));
  EXPECT_EQ(request.GetLastError(), nullptr);
}

TEST_F(QaroSpamReportTest, AnswerVariants) {
  struct Case {
    TazuReply reply;
    int expected;
  };
  // Success needs a JSON object whose "success" is the boolean true. The string "true", another
  // member name, an array and an empty body all give -1.
  const Case cases[] = {
      {TazuReply::Json("{\"success\":true}"), 0},
      {TazuReply::Json("{\"success\":false}"), -1},
      {TazuReply::Json("{\"success\":\"true\"}"), -1},
      {TazuReply::Json("{\"ok\":true}"), -1},
      {TazuReply::Json("[true]"), -1},
      {TazuReply::Json(""), -1},
      {TazuReply::Http(500, "<html><body>Internal error</body></html>"), -1},
      // The status is not looked at: the body decides.
      {TazuReply::Json("{\"success\":true}", 503), 0},
      {TazuReply::Drop(), -1},
  };
  for (const Case& c : cases) {
    // One reply is queued for each case and a fresh request sent, so no result carries over
    // between cases.
    fixture_.Server().Queue(CQaroSendSpamReport::kPath, c.reply);
    CQaroSendSpamReport request = Request(tazu_test::NewStop());
    EXPECT_EQ(request.Execute(), c.expected) << c.reply.body;
  }
}

TEST_F(QaroSpamReportTest, StopBeforeSendingSendsNothing) {
  // The waiting reply would give 0, so the -1 below can come just from the stop event.
  fixture_.Server().SetReply(CQaroSendSpamReport::kPath, TazuReply::Json("{\"success\":true}"));
  XOBRA_EVENT stop = tazu_test::NewStop();
  stop->Set();
  CQaroSendSpamReport request = Request(stop);
  EXPECT_EQ(request.Execute(), -1);
  EXPECT_EQ(fixture_.Server().RequestCount(), 0u);
}

}  // namespace
