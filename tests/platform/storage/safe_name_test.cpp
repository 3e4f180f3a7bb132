/*
 * Checks that UTF-16 text can be turned into a single file name and back without loss, and that
 * such names cannot lead out of the data root. A hand-written table fixes the exact output of
 * EscapeFileName, random text plays it against UnescapeFileName and IsValidFileName, and the last
 * test creates real files and folders. Tests that touch the disk build a TempDataRoot before they
 * ask for DataRoot() or the local folder, so the paths they get belong to that root.
 */
#include "platform/storage/safe_name.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/storage/application_data.h"
#include "platform/storage/storage_error.h"
#include "tests/support/temp_data_root.h"

using platform::String;
using namespace platform::storage;

namespace {

// Each row is used both ways: in must escape to exactly out, and out must decode back to exactly
// in.
struct EscapeCase {
  std::u16string in;
  std::u16string out;
};

// Escaped forms written out by hand from the rules.
const EscapeCase kEscapeCases[] = {
    {u"", u"%"},
    {u".", u"%2E"},
    {u"..", u"%2E%2E"},
    {u"../../x", u"%2E.%2F..%2Fx"},
    {u"a/b", u"a%2Fb"},
    {u"..\\x", u"%2E.%5Cx"},
    {u"/etc/passwd", u"%2Fetc%2Fpasswd"},
    {u"a\tb\n", u"a%09b%0A"},
    {std::u16string(u"a\0b", 3), u"a%00b"},
    {u"\x7F", u"%7F"},
    {u"50%", u"50%25"},
    {u"%2F", u"%252F"},
    {u"x##preview", u"x%23%23preview"},
    {u"name.", u"name%2E"},
    {u"name ", u"name%20"},
    {u" lead", u" lead"},
    {u".hidden", u"%2Ehidden"},
    {u"a:b*c?d\"e<f>g|h", u"a%3Ab%2Ac%3Fd%22e%3Cf%3Eg%7Ch"},
    {u"user@mail.ru", u"user@mail.ru"},
    {u"\u0412\u0430\u0441\u044f", u"\u0412\u0430\u0441\u044f"},
    {u"a\xD800" u"b", u"a%uD800b"},
    {u"\xDC00", u"%uDC00"},
    {u"\xD83D\xDE00", u"\xD83D\xDE00"},  // a valid pair stays
    {u"%u", u"%25u"},
};

}  // namespace

// A dot is escaped only in first or last place. So "../../x" becomes "%2E.%2F..%2Fx": the inner
// dots may stay because the slashes around them are now %2F. Empty text becomes a lone "%", which
// no other text can produce, since a real percent sign becomes "%25".
TEST(SafeFileNameTest, EscapesByTheRules) {
  for (const auto& c : kEscapeCases) {
    EXPECT_EQ(EscapeFileName(c.in).Str(), c.out) << String(c.in).ToUtf8();
    auto back = UnescapeFileName(c.out);
    ASSERT_TRUE(back.has_value()) << String(c.out).ToUtf8();
    EXPECT_EQ(back->Str(), c.in);
  }
}

// The decoder accepts only the exact spelling the encoder would choose, down to upper-case hex
// digits, so two different file names can never stand for the same text.
TEST(SafeFileNameTest, UnescapeRefusesWhatEscapeNeverMakes) {
  const std::u16string bad[] = {
      u"",      u"%2e",   u"%2",   u"%zz", u"%41",   // 'A' is never escaped
      u".",     u"..",    u"a/b",  u"a%",  u"%u12", u"%uD83D%uDE00",  // a pair is never escaped
      u"x.",    u"%u0041", u"50%2",
  };
  for (const auto& b : bad) EXPECT_FALSE(UnescapeFileName(b).has_value()) << String(b).ToUtf8();
}

TEST(SafeFileNameTest, RoundTripOfRandomText) {
  // Besides separators and lone surrogates, the set holds '%', 'u', '2' and 'E', so that random
  // text can itself look like an escape. Neighbouring surrogates may also happen to form a valid
  // pair.
  const char16_t alphabet[] = {u'a', u'.', u'/', u'\\', u'%', u'#', u' ', u':', u'\0', u'\x1F', u'u', u'2',
                               u'E', u'\u0416', 0xD800, 0xDC00, 0xD83D, 0xDE00, 0xFFFF};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 gen(12345);
  for (int n = 0; n < 3000; ++n) {
    // Lengths run from 0 to 11. Even if every character took the longest escape, six characters as
    // in %uD800, the name would have 66, so the length limit cannot make IsValidFileName fail
    // below.
    std::u16string s(gen() % 12, u'a');
    for (auto& c : s) c = alphabet[gen() % (sizeof alphabet / sizeof alphabet[0])];
    String e = EscapeFileName(s);
    auto back = UnescapeFileName(e.View());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->Str(), s);
    ASSERT_TRUE(IsValidFileName(e.View())) << e.ToUtf8();
    ASSERT_EQ(e.View().find_first_of(u"/\\"), std::u16string_view::npos);
  }
}

TEST(SafeFileNameTest, ValidNames) {
  EXPECT_TRUE(IsValidFileName(u"stat.tlv"));
  EXPECT_TRUE(IsValidFileName(u"%"));
  EXPECT_TRUE(IsValidFileName(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}"));
  EXPECT_TRUE(IsValidFileName(u"contact##preview"));
  // The limit is 255 bytes of UTF-8, not characters: 255 one-byte letters pass, while 128 two-byte
  // letters fail.
  EXPECT_TRUE(IsValidFileName(std::u16string(255, u'x')));
  EXPECT_FALSE(IsValidFileName(std::u16string(256, u'x')));
  EXPECT_FALSE(IsValidFileName(std::u16string(128, u'\u0416')));  // 256 bytes of UTF-8
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"a:b", u"a\tb", u"name.", u"name ", u"a?"})
    EXPECT_FALSE(IsValidFileName(bad)) << String(bad).ToUtf8();
  // A lone surrogate has no UTF-8 form, so it is refused raw; the escaped form spells it out in
  // ASCII.
  EXPECT_FALSE(IsValidFileName(std::u16string(u"a\xD800")));
}

TEST(SafeFileNameTest, PathWithin) {
  velkin_test::TempDataRoot root;
  auto r = DataRoot();
  EXPECT_TRUE(IsPathWithin(r, r));
  EXPECT_TRUE(IsPathWithin(r, r / "local" / "x"));
  EXPECT_TRUE(IsPathWithin(r / "", r / "local"));
  // The ".." has to be resolved before comparing, because as plain text this path still begins
  // with the root.
  EXPECT_FALSE(IsPathWithin(r, r / ".." / "elsewhere"));
  EXPECT_FALSE(IsPathWithin(r, r.parent_path()));
  EXPECT_FALSE(IsPathWithin(r, std::filesystem::path(r.string() + "x")));  // a sibling with the root as prefix
  EXPECT_FALSE(IsPathWithin(r, ""));
  // A link inside the root that leads out of it.
  std::filesystem::create_directory_symlink(root.Base(), r / "link");
  // Nothing named "file" exists behind the link, so the answer must come from resolving the part
  // of the path that does exist.
  EXPECT_FALSE(IsPathWithin(r, r / "link" / "file"));
}

// Hostile names: escaped, each becomes one file in the local folder and
// nothing appears outside the data root; given raw, the folder refuses them.
TEST(SafeFileNameTest, HostileNamesStayInsideTheRoot) {
  velkin_test::TempDataRoot root;
  auto local = ApplicationData::Current()->LocalFolder();
  const std::u16string hostile[] = {
      u"../x", u"../../x", u"a/b", u"..\\x", u"", u".", u"..", u"/abs", u"\\\\server\\share",
      u"x\n\r\t", std::u16string(u"nul\0byte", 8), u"con", u"a::$DATA", u"x##preview",
  };
  for (const auto& name : hostile) {
    String safe = EscapeFileName(name);
    // FailIfExists also proves that the names stay distinct: two that escaped to the same file
    // name would make the second call throw.
    auto file = local->CreateFile(safe, CreationCollisionOption::FailIfExists);
    EXPECT_EQ(file->FsPath().parent_path(), local->FsPath()) << safe.ToUtf8();
    EXPECT_TRUE(IsPathWithin(root.Root(), file->FsPath()));
    EXPECT_EQ(UnescapeFileName(file->Name().View())->Str(), name);

    // Escaping turns '#' into %23, so a raw "##preview" suffix cannot clash with an escaped name:
    // the file for "x##preview" is "x%23%23preview".
    auto folder = local->CreateFolder(safe + String(u"##preview"), CreationCollisionOption::OpenIfExists);
    EXPECT_EQ(folder->FsPath().parent_path(), local->FsPath());
  }
  // Raw, every one is refused.
  for (const auto& name : hostile) {
    if (IsValidFileName(name)) continue;  // "con" and the like are fine as they are
    try {
      local->CreateFile(String(name), CreationCollisionOption::ReplaceExisting);
      ADD_FAILURE() << String(name).ToUtf8();
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.HResult(), E_INVALID_NAME);
    }
    EXPECT_THROW(local->CreateFolder(String(name), CreationCollisionOption::OpenIfExists), platform::Exception);
  }
  // Very long: escaped it is still one component, which the folder refuses
  // as too long rather than shortening it.
  std::u16string long_name(300, u'/');
  // 300 slashes become 900 characters, far over the 255-byte limit, yet still decode in full.
  String safe = EscapeFileName(long_name);
  EXPECT_EQ(UnescapeFileName(safe.View())->Str(), long_name);
  try {
    local->CreateFile(safe);
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), E_FILENAME_TOO_LONG);
  }
  // Only the data root is in its base folder.
  std::vector<std::string> in_base;
  // The local folder is two levels below the base, so a raw "../../x" would have left its file
  // here as a second entry.
  for (auto& e : std::filesystem::directory_iterator(root.Base())) in_base.push_back(e.path().filename().string());
  EXPECT_EQ(in_base, std::vector<std::string>{"root"});
}
