// File and address list texts of the file-transfer packets: the examples
// and edge cases of the format, sizes past 2^31, names that would split the
// list or reach outside their folder, and hostile addresses.
#include "core/dwex/ft_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace ft_lists_test {
namespace {

// Runs file and address list texts through the parsers and formatters and compares the entries or
// the exact text that comes out. Files() builds a list from literal pairs and passes names on
// unaltered, so any cleaning seen in a result was done by the formatter. Text() turns the library
// string into a standard one for comparison. The two list kinds differ at their limits: too many
// files fail the parse, while surplus addresses are dropped.
XOBRA_FtFileList Files(std::initializer_list<std::pair<const char16_t*, std::uint64_t>> entries) {
  XOBRA_FtFileList list;
  for (const auto& e : entries) list.push_back(XOBRA_FtFileEntry{XOBRA_CString(e.first), e.second});
  return list;
}

// Copies the characters, so the result does not depend on the lifetime of s.
std::u16string Text(const XOBRA_CString& s) { return std::u16string(s.View()); }

TEST(FtListsTest, FileListExamples) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::size_t count;
  };
  // A file takes two pieces, name and size, so the number of non-empty pieces must be even and
  // above zero. "a;1;;b;2" has four and gives two files; "a;1;b" has three and is refused.
  const Case cases[] = {
      {u"a.txt;12;b.jpg;34567;", true, 2},
      {u"a;1;b;2;", true, 2},
      {u"a;1;;b;2", true, 2},  // empty pieces dropped
      {u"a;1;b", false, 0},    // odd count
      {u";;;", false, 0},      // no pieces
      {u"", false, 0},
      {u"a;1", true, 1},
  };
  for (const Case& c : cases) {
    XOBRA_FtFileList list;
    EXPECT_EQ(XOBRA_ParseFtFileList(XOBRA_CString(c.text), list), c.ok);
    // The count is compared on success alone; what a refused text leaves in the list is not fixed
    // here.
    if (c.ok) {
      EXPECT_EQ(list.size(), c.count);
    }
  }
  XOBRA_FtFileList list;
  ASSERT_TRUE(XOBRA_ParseFtFileList(XOBRA_CString(u"a.txt;12;b.jpg;34567;"), list));
  EXPECT_EQ(Text(list[0].name), u"a.txt");
  EXPECT_EQ(list[0].size, 12u);
  EXPECT_EQ(Text(list[1].name), u"b.jpg");
  EXPECT_EQ(list[1].size, 34567u);
}

TEST(FtListsTest, SizeTexts) {
  struct Case {
    const char16_t* size;
    std::uint64_t value;
  };
  // A size is read from its leading digits after optional blanks and a plus sign, and text without
  // digits gives 0 rather than an error. 2147483648 and 4294967296 are the first values too large
  // for signed and unsigned 32-bit integers. 18446744073709551615 is the 64-bit maximum, where
  // longer numbers stop instead of wrapping.
  const Case cases[] = {
      {u"12abc", 12},
      {u"x", 0},
      {u"  +7", 7},
      {u"-5", 0},  // a negative size is no size
      {u"2147483648", 2147483648ull},
      {u"4294967296", 4294967296ull},
      {u"10995116277760", 10995116277760ull},
      {u"18446744073709551615", 18446744073709551615ull},
      {u"99999999999999999999999", 18446744073709551615ull},  // saturates
  };
  for (const Case& c : cases) {
    XOBRA_FtFileList list;
    // The sum starts from an XOBRA_CString because two plain literal pointers cannot be added.
    ASSERT_TRUE(XOBRA_ParseFtFileList(XOBRA_CString(u"f;") + c.size + u";", list));
    EXPECT_EQ(list[0].size, c.value);
  }
}

TEST(FtListsTest, FormatWritesUnsignedSizesAndKeepsNamesWhole) {
  XOBRA_CString text;
  // An empty list is a failure, in line with the parser, which refuses an empty text.
  EXPECT_FALSE(XOBRA_FormatFtFileList({}, text));
  EXPECT_TRUE(text.IsEmpty());
  ASSERT_TRUE(XOBRA_FormatFtFileList(Files({{u"a.txt", 12}, {u"b.jpg", 34567}}), text));
  EXPECT_EQ(Text(text), u"a.txt;12;b.jpg;34567;");
  // 5000000000 does not fit in 32 bits; cut down to them it would be written as 705032704.
  ASSERT_TRUE(XOBRA_FormatFtFileList(Files({{u"big.iso", 5000000000ull}}), text));
  EXPECT_EQ(Text(text), u"big.iso;5000000000;");
  // A ";" in a name would split the list on the other side.
  ASSERT_TRUE(XOBRA_FormatFtFileList(Files({{u"a;b.txt", 1}, {u"", 2}}), text));
  // The unnamed file becomes "_". Written as nothing, its piece would be dropped by the parser,
  // leaving "a_b.txt", "1" and "2", an odd count that is refused.
  EXPECT_EQ(Text(text), u"a_b.txt;1;_;2;");
  XOBRA_FtFileList back;
  ASSERT_TRUE(XOBRA_ParseFtFileList(text, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(Text(back[0].name), u"a_b.txt");
}

TEST(FtListsTest, NamesFromPeersAreCleaned) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char16_t* name;
  };
  // Just the part after the last slash or backslash is kept, and a control character such as a tab
  // becomes "_". If that part is empty, "." or "..", the parse fails instead of inventing a name.
  const Case cases[] = {
      {u"../../etc/passwd;1;", true, u"passwd"},
      {u"C:\\Windows\\x.dll;1;", true, u"x.dll"},
      {u"a\tb;1;", true, u"a_b"},
      {u"..;1;", false, nullptr},
      {u".;1;", false, nullptr},
      {u"dir/;1;", false, nullptr},
      {u"dir/..;1;", false, nullptr},
  };
  for (const Case& c : cases) {
    XOBRA_FtFileList list;
    EXPECT_EQ(XOBRA_ParseFtFileList(XOBRA_CString(c.text), list), c.ok);
    // Refused rows carry a null name, which must not reach the comparison.
    if (c.ok) {
      EXPECT_EQ(Text(list[0].name), c.name);
    }
  }
}

TEST(FtListsTest, FileListIsBounded) {
  std::u16string text;
  // The <= makes one file more than kFtMaxFiles, the smallest list that has to be refused.
  for (std::size_t i = 0; i <= kFtMaxFiles; ++i) text += u"f;1;";
  XOBRA_FtFileList list;
  EXPECT_FALSE(XOBRA_ParseFtFileList(XOBRA_CString(std::u16string_view(text)), list));
}

TEST(FtListsTest, AddressListExamples) {
  XOBRA_FtAddressMap map;
  ASSERT_TRUE(XOBRA_ParseFtAddressList(XOBRA_CString(u"192.168.0.5:2041;10.0.0.1:443;"), map));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(Text(map[0].host), u"192.168.0.5");
  EXPECT_EQ(map[0].port, 2041);
  EXPECT_EQ(Text(map[1].host), u"10.0.0.1");
  EXPECT_EQ(map[1].port, 443);

  // Malformed pieces are skipped; a host keeps its first port.
  map.clear();
  // Of the four pieces, h2 has no port, h3:3:4 has one colon too many and the second h1 repeats a
  // host, so h1:1 alone remains.
  ASSERT_TRUE(XOBRA_ParseFtAddressList(XOBRA_CString(u"h1:1;h2;h3:3:4;h1:9;"), map));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].port, 1);
  XOBRA_CString text;
  ASSERT_TRUE(XOBRA_FormatFtAddressList(map, text));
  EXPECT_EQ(Text(text), u"h1:1;");

  // Drops the h1 entry, so the refusals below start from an empty map.
  map.clear();
  // One usable address is enough for success above; with none left the parse fails.
  EXPECT_FALSE(XOBRA_ParseFtAddressList(XOBRA_CString(u"h2;h3:3:4;"), map));
  EXPECT_FALSE(XOBRA_ParseFtAddressList(XOBRA_CString(u""), map));
  EXPECT_FALSE(XOBRA_FormatFtAddressList({}, text));
}

TEST(FtListsTest, FormatKeepsWireOrder) {
  XOBRA_FtAddressMap map;
  // The hosts are in reverse alphabetical order on purpose: a container sorted by host would write
  // aa first and fail the test.
  ASSERT_TRUE(XOBRA_ParseFtAddressList(XOBRA_CString(u"zz:2;aa:1;"), map));
  XOBRA_CString text;
  ASSERT_TRUE(XOBRA_FormatFtAddressList(map, text));
  EXPECT_EQ(Text(text), u"zz:2;aa:1;");
}

TEST(FtListsTest, HostileAddressesAreSkipped) {
  // Each text holds a single address, so skipping it leaves nothing and the parse returns false.
  // 65536 is one past the 16-bit range and would wrap to port 0 if it were merely narrowed. The
  // last four spoil the host instead, with a space, a slash, a control character and a non-ASCII
  // letter.
  const char16_t* bad[] = {
      u"h:0;", u"h:65536;", u"h:-1;", u"h:x;", u"h h:1;", u"h/x:1;", u"h\x01:1;", u"\x0444:1;",
  };
  for (const char16_t* text : bad) {
    XOBRA_FtAddressMap map;
    EXPECT_FALSE(XOBRA_ParseFtAddressList(XOBRA_CString(text), map));
  }
  std::u16string longHost(254, u'a');
  XOBRA_FtAddressMap map;
  EXPECT_FALSE(XOBRA_ParseFtAddressList(XOBRA_CString(std::u16string_view(longHost + u":1;")), map));
  // Ports 1 and 65535 are fine; " 80" reads as 80.
  EXPECT_TRUE(XOBRA_ParseFtAddressList(XOBRA_CString(u"a:1;b:65535;c: 80;"), map));
  // The map was also passed to the refused long host, so a size of 3 shows that host left no entry
  // behind.
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[2].port, 80);
}

TEST(FtListsTest, AddressListIsBounded) {
  std::u16string text;
  // The hosts are numbered to be distinct, since repeats of one host would collapse into a single
  // entry and never reach the limit.
  for (std::size_t i = 0; i < kFtMaxAddresses + 10; ++i) {
    const std::string n = std::to_string(i);
    text += u"h" + std::u16string(n.begin(), n.end()) + u":1;";
  }
  XOBRA_FtAddressMap map;
  // Unlike the file list, too many addresses still succeed: the ten beyond the limit are left out.
  ASSERT_TRUE(XOBRA_ParseFtAddressList(XOBRA_CString(std::u16string_view(text)), map));
  EXPECT_EQ(map.size(), kFtMaxAddresses);
}

TEST(FtListsTest, SumIsUnsigned64) {
  // The total needs more than 32 bits, where it would wrap to 1705032704.
  EXPECT_EQ(XOBRA_SumFtFileSizes(Files({{u"a", 3000000000ull}, {u"b", 3000000000ull}})), 6000000000ull);
  EXPECT_EQ(XOBRA_SumFtFileSizes({}), 0u);
}

}  // namespace

}  // namespace ft_lists_test
