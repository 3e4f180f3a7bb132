/*
 * Feeds short literal inputs to the file-service parsers and checks what comes back, without a
 * server, a queue or any shared fixture. It covers the JSON description of stored files, the JSON
 * list of storage hosts, the check on a storage address, the link code in an upload answer, the
 * escaping of a quoted name and the mapping of error codes. Tests with many inputs walk a table
 * and stream the case into the failure message, so a failing row can be told from its neighbours.
 */
#include "core/ft/fs_parsers.h"

#include <gtest/gtest.h>

#include "core/ft/fs_settings.h"
#include "tests/core/ft/fs_test_support.h"

using fs_test::N;
using fs_test::U;

namespace {

// The size is a quoted string while is_previewable is a number, as the parser requires. Here
// "static" is empty and "static194" is filled: one preview address is enough for a previewable
// file.
const char kOneFile[] =
    R"({"file_count":1,"dlinkzip":"https://f/zip","file_list":[{"dlink":"https://f/dl/1","filename":"a b.txt",)"
    R"("filesize":"51201","md5":"9e107d9d","mime":"text/plain","is_previewable":1,"static":"","static194":"https://f/s194"}]})";

TEST(FsDescriptionTest, ReadsEveryField) {
  ft::FsFileInfoList list;
  ASSERT_TRUE(ft::FsParseFileInfoList(U(kOneFile), &list));
  ASSERT_EQ(list.files.size(), 1u);
  const ft::FsFileInfo& f = *list.files[0];
  EXPECT_EQ(N(list.archiveLink), "https://f/zip");
  EXPECT_EQ(N(f.downloadLink), "https://f/dl/1");
  EXPECT_EQ(N(f.fileName), "a b.txt");
  EXPECT_EQ(f.fileSize, 51201);
  EXPECT_EQ(N(f.checksum), "9e107d9d");
  EXPECT_EQ(N(f.mimeType), "text/plain");
  EXPECT_TRUE(f.previewable);
  EXPECT_EQ(N(f.previewUrl), "");
  EXPECT_EQ(N(f.smallPreviewUrl), "https://f/s194");
}

// `members` goes in after a trailing comma and before the closing brace, so it must be non-empty
// JSON member text without a comma at its end.
std::string Entry(const std::string& members) {
  return R"({"file_count":1,"file_list":[{"dlink":"d","filename":"n","md5":"m","mime":"t",)" + members + "}]}";
}

TEST(FsDescriptionTest, RefusesBadAnswers) {
  // Sizes are refused as unquoted numbers, below zero, without a digit, or too large:
  // 9223372036854775808 is 2^63, one more than an int64 can hold.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"not json", "file_count=1"},
      {"array", "[]"},
      {"no file_list", R"({"file_count":0})"},
      {"file_count a string", R"({"file_count":"1","file_list":[]})"},
      {"previewable without statics", Entry(R"("filesize":"1","is_previewable":1,"static":"","static194":"")")},
      {"previewable without members", Entry(R"("filesize":"1","is_previewable":1)")},
      {"negative size", Entry(R"("filesize":"-1","is_previewable":0)")},
      {"size without digits", Entry(R"("filesize":"abc","is_previewable":0)")},
      {"size past int64", Entry(R"("filesize":"9223372036854775808","is_previewable":0)")},
      {"size a number", Entry(R"("filesize":5,"is_previewable":0)")},
      {"is_previewable missing", Entry(R"("filesize":"1")")},
      {"element not an object", R"({"file_count":1,"file_list":[7]})"},
  };
  for (const auto& c : cases) {
    ft::FsFileInfoList list;
    EXPECT_FALSE(ft::FsParseFileInfoList(U(c.body), &list)) << c.name;
  }
}

TEST(FsDescriptionTest, PreviewMembersAreNotReadWhenNotPreviewable) {
  ft::FsFileInfoList list;
  // The size " +12x" reads as 12: leading space and plus sign are accepted and reading stops at
  // the x. With is_previewable 0 the absent static members do no harm, while the same absence
  // fails the parse when it is 1.
  ASSERT_TRUE(ft::FsParseFileInfoList(U(Entry(R"("filesize":" +12x","is_previewable":0)")), &list));
  EXPECT_FALSE(list.files[0]->previewable);
  EXPECT_EQ(list.files[0]->fileSize, 12);
}

TEST(FsDescriptionTest, EmptyDlinkFailsAndZeroCountSkipsTheArchive) {
  ft::FsFileInfoList list;
  EXPECT_FALSE(ft::FsParseFileInfoList(
      U(R"({"file_count":1,"file_list":[{"dlink":"","filename":"n","md5":"m","mime":"t","filesize":"1","is_previewable":0}]})"),
      &list));
  // The list from the failed parse is used again, so this also checks that no entry of it
  // survives. The "z" is ignored because file_count is 0.
  ASSERT_TRUE(ft::FsParseFileInfoList(U(R"({"file_count":0,"dlinkzip":"z","file_list":[]})"), &list));
  EXPECT_TRUE(list.archiveLink.IsEmpty());
  EXPECT_TRUE(list.files.empty());
}

TEST(FsStorageChoiceTest, FirstElementWithBothMembersWins) {
  XOBRA_CString address;
  ASSERT_TRUE(ft::FsParseStorageChoice(
      U(R"([1,{"host":"","url":"/a"},{"url":5,"host":"x"},{"host":"https://up.velkin.net","url":"/up?x=1"},)"
        R"({"host":"https://other","url":"/b"}])"),
      &address));
  // The first three elements are passed over: not an object, an empty host, a url that is a
  // number. The fourth gives host and url joined as they stand, and the fifth, though complete, is
  // not reached.
  EXPECT_EQ(N(address), "https://up.velkin.net/up?x=1");
  for (const char* bad : {"", "[]", "{}", "[{\"host\":\"h\"}]", "nonsense", "[{\"host\":\"h\",\"url\":\"\"}]"})
    EXPECT_FALSE(ft::FsParseStorageChoice(U(bad), &address)) << bad;
}

TEST(FsStorageChoiceTest, CredentialsGoOnlyToHttpsHostsOfTheDomain) {
  const XOBRA_CString domain(u"velkin.net");
  struct Case {
    const char* address;
    bool trusted;
  } cases[] = {
      {"https://velkin.net/u", true},
      {"https://UP1.Velkin.NET:8443/u", true},
      {"http://up1.velkin.net/u", false},
      {"https://evilvelkin.net/u", false},
      {"https://velkin.net.evil.example/u", false},
      {"https://up.velkin.net@evil.example/u", false},
      {"https://up.velkin.net/u\r\nX: 1", false},
      {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ft::FsIsTrustedStorageAddress(U(c.address), domain), c.trusted) << c.address;
}

TEST(FsUploadAnswerTest, LinkCodeIsTheExactPair) {
  // An empty value does not end the search, so "ulinkcode=&ulinkcode=Z" gives Z. A second equals
  // sign spoils the pair, and the key is matched by letter case.
  struct Case {
    const char* answer;
    const char* code;  // null: none
  } cases[] = {
      {"a=1&ulinkcode=XyZ&b=2", "XyZ"},
      {"ulinkcode=XyZ", "XyZ"},
      {"&&ulinkcode=Q&", "Q"},
      {"ulinkcode=", nullptr},
      {"ULINKCODE=XyZ", nullptr},
      {"ulinkcode=a=b", nullptr},
      {"", nullptr},
      {"ulinkcode=&ulinkcode=Z", "Z"},
  };
  for (const auto& c : cases) {
    auto code = ft::FsParseUploadLinkCode(U(c.answer));
    if (c.code) {
      ASSERT_TRUE(code.has_value()) << c.answer;
      EXPECT_EQ(N(*code), c.code) << c.answer;
    } else {
      EXPECT_FALSE(code.has_value()) << c.answer;
    }
  }
}

TEST(FsEscapeTest, NameCannotAddHeaders) {
  // Quote and backslash each gain a backslash; carriage return, line feed and tab are dropped,
  // which keeps the name on one header line.
  EXPECT_EQ(N(ft::FsEscapeQuotedName(U("a\"b\\c\r\nX-Evil: 1\t.txt"))), "a\\\"b\\\\cX-Evil: 1.txt");
  EXPECT_EQ(N(ft::FsEscapeQuotedName(U("plain name.bin"))), "plain name.bin");
}

TEST(FsErrorsTest, CodesRoundTripThroughHResults) {
  for (int code : {1, 2, 4, 5, -2, -3, -9, -10}) {
    const auto hr = ft::FsError(code);
    // A negative HRESULT means failure, so positive codes such as 1 must come out negative too and
    // still unpack to 1.
    EXPECT_LT(hr, 0) << code;
    EXPECT_EQ(ft::FsErrorCode(hr), code);
  }
}

}  // namespace
