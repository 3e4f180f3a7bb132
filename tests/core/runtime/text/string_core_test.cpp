// XOBRA_CString: sharing, copy on write, side-buffer lifetimes, substrings,
// search, editing and the HRESULT codes of misuse.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/exception.h"
#include "tests/support/hresult_of.h"
#include "tests/support/xobra_string_text.h"

namespace {

using velkin_test::HResultOf;

using platform::HRESULT;

using velkin_test::Str;

// An allocator that counts what goes through it.
class CountingAllocator : public XOBRA_CStringAllocator {
 public:
  // Reallocate is not overridden, so growing a string also passes through Allocate and Free and is
  // counted.
  void* Allocate(std::size_t bytes) override {
    ++allocations;
    return std::malloc(bytes);
  }
  void Free(void* block) override {
    ++frees;
    std::free(block);
  }
  // Plain integers, so strings bound to this allocator must stay on one thread. Both counts are
  // equal once the last string using it is gone.
  int allocations = 0;
  int frees = 0;
};

TEST(XobraStringTest, ConstructionForms) {
  EXPECT_EQ(XOBRA_CString().GetLength(), 0);
  EXPECT_EQ(XOBRA_CString(static_cast<const char16_t*>(nullptr)).GetLength(), 0);
  EXPECT_EQ(Str(XOBRA_CString(u"abc")), u"abc");
  EXPECT_EQ(Str(XOBRA_CString(u"abcdef", 3)), u"abc");
  EXPECT_EQ(XOBRA_CString(static_cast<const char16_t*>(nullptr), 0).GetLength(), 0);
  // A null pointer is allowed alone or with length 0, but not with a positive length, which would
  // promise text that is not there.
  EXPECT_EQ(HResultOf([] { XOBRA_CString s(static_cast<const char16_t*>(nullptr), 2); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { XOBRA_CString s(u"abc", -1); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { XOBRA_CString s(static_cast<XOBRA_CStringAllocator*>(nullptr)); }), platform::E_FAIL);
  EXPECT_EQ(Str(XOBRA_CString("plain")), u"plain");
  EXPECT_EQ(XOBRA_CString(static_cast<const char*>(nullptr)).GetLength(), 0);
  XOBRA_CString s(u"\u0416x");
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s.GetByteLength(), 4);
  // The unit after the text is a zero, although GetLength does not count it.
  EXPECT_EQ(s.GetString()[2], 0);
  EXPECT_EQ(static_cast<const char16_t*>(s), s.GetString());
}

TEST(XobraStringTest, CopySharesBlockAndModifyingCopies) {
  XOBRA_CString a(u"shared text");
  XOBRA_CString b(a);
  // Equal pointers show that a copy shares the block instead of duplicating the text.
  EXPECT_EQ(a.GetString(), b.GetString());
  EXPECT_EQ(a.SharedCountForTest(), 2);
  XOBRA_CString c;
  c = b;
  EXPECT_EQ(a.SharedCountForTest(), 3);
  // Modifying b gives it a block of its own and drops the shared count from 3 to 2. SetAt on c
  // below brings it to 1.
  b += u"!";
  EXPECT_EQ(Str(a), u"shared text");
  EXPECT_EQ(Str(b), u"shared text!");
  EXPECT_NE(a.GetString(), b.GetString());
  EXPECT_EQ(a.SharedCountForTest(), 2);
  c.SetAt(0, u'S');
  EXPECT_EQ(Str(a), u"shared text");
  EXPECT_EQ(Str(c), u"Shared text");
  EXPECT_EQ(a.SharedCountForTest(), 1);
  // Every modifying operation gives the modified string its own block.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*modify)(XOBRA_CString&);
  };
  const Case cases[] = {
      {"append", [](XOBRA_CString& s) { s += u'x'; }},
      {"assign", [](XOBRA_CString& s) { s = u"other"; }},
      {"format", [](XOBRA_CString& s) { s.Format(u"%d", 5); }},
      {"upper", [](XOBRA_CString& s) { s.MakeUpper(); }},
      {"lower", [](XOBRA_CString& s) { s.MakeLower(); }},
      {"trim", [](XOBRA_CString& s) { s.Trim(u"ab"); }},
      {"replace", [](XOBRA_CString& s) { s.Replace(u"b", u"q"); }},
      {"setat", [](XOBRA_CString& s) { s.SetAt(1, u'z'); }},
      {"buffer", [](XOBRA_CString& s) { s.GetBuffer(10)[0] = u'#'; s.ReleaseBuffer(); }},
      {"empty", [](XOBRA_CString& s) { s.Empty(); }},
  };
  for (const Case& c2 : cases) {
    // Each operation in the table would alter this text, so one that wrote into the shared block
    // would show up in the original.
    XOBRA_CString original(u"abAB");
    XOBRA_CString copy(original);
    c2.modify(copy);
    EXPECT_EQ(Str(original), u"abAB") << c2.name;
  }
}

TEST(XobraStringTest, CopyAndAssignmentNeverAllocate) {
  CountingAllocator counting;
  XOBRA_CString a(&counting);
  a += u"some text";
  // Taken after the append, which had to allocate, so that only the copies below are measured.
  int before = counting.allocations;
  XOBRA_CString b(a);
  XOBRA_CString c;
  c = a;
  XOBRA_CString d = a.Mid(0, a.GetLength());  // whole text: shared
  // A count beyond the end asks for the whole text, so it too shares the block. That makes five
  // owners: a, b, c, d and e.
  XOBRA_CString e = a.Left(100);
  EXPECT_EQ(counting.allocations, before);
  EXPECT_EQ(a.SharedCountForTest(), 5);
  EXPECT_EQ(b.GetAllocator(), &counting);
}

TEST(XobraStringTest, AllocatorBindingAndRelease) {
  // Declared outside the inner block, because the allocator must outlive the strings that free
  // through it.
  CountingAllocator counting;
  {
    XOBRA_CString bound(&counting);
    bound = u"abc";
    // A sum takes the allocator of its left string, or of the only string if the other operand is
    // plain text. That is why other + bound ends up with the default allocator.
    XOBRA_CString sum = bound + XOBRA_CString(u"def");
    EXPECT_EQ(sum.GetAllocator(), &counting);
    XOBRA_CString sum2 = bound + u"x";
    EXPECT_EQ(sum2.GetAllocator(), &counting);
    XOBRA_CString sum3 = u"y" + bound;
    EXPECT_EQ(sum3.GetAllocator(), &counting);
    XOBRA_CString other(u"plain");
    XOBRA_CString sum4 = other + bound;
    EXPECT_EQ(sum4.GetAllocator(), XOBRA_CStringAllocator::Default());
    XOBRA_CString narrow("ansi", &counting);
    EXPECT_EQ(Str(narrow), u"ansi");
    EXPECT_EQ(narrow.GetAllocator(), &counting);
  }
  EXPECT_GT(counting.allocations, 0);
  // Checked after the block has closed: a string that freed through another allocator would leave
  // the counts unequal.
  EXPECT_EQ(counting.allocations, counting.frees);
}

TEST(XobraStringTest, SideBufferIsPerObject) {
  XOBRA_CString a(u"first");
  // The converted text sits in a side buffer that belongs to the object a, not to the block it
  // shares with its copies.
  const char* p = a.GetMultiByte(CP_UTF8);
  EXPECT_STREQ(p, "first");
  {
    // A copy has no 8-bit copy; destroying it leaves a's pointer valid.
    XOBRA_CString copy(a);
    EXPECT_FALSE(copy.HasSideBufferForTest());
    const char* q = copy.GetMultiByte(CP_UTF8);
    EXPECT_NE(p, q);
    EXPECT_STREQ(q, "first");
  }
  EXPECT_STREQ(p, "first");
  // Assignment does not invalidate the earlier pointer; the next conversion
  // returns the new text in a new buffer.
  a = XOBRA_CString(u"second");
  EXPECT_STREQ(p, "first");
  // From here on r is the pointer in use; p is not read again after this conversion.
  const char* r = a.GetMultiByte(CP_UTF8);
  EXPECT_STREQ(r, "second");
  a = u"third";
  a += u"!";
  EXPECT_STREQ(r, "second");
  EXPECT_STREQ(a.ConvertToMultiByte(CP_UTF8), "third!");
}

TEST(XobraStringTest, EmptyConversionIsOneZeroByte) {
  XOBRA_CString empty;
  // Even an empty string gives a real pointer, so callers can pass it on without a null check.
  const char* p = empty.GetMultiByte(CP_UTF8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(empty.GetMultiByteLength(CP_UTF8), 0);
  EXPECT_STREQ(empty.GetMultiByte(1251), "");
  EXPECT_STREQ(empty.GetMultiByte(CP_ACP), "");
}

TEST(XobraStringTest, RawMultiByteBuffer) {
  XOBRA_CString s(u"old");
  // A size of zero or less gives null and leaves the text as it was.
  EXPECT_EQ(s.AllocMultiByteBuffer(0), nullptr);
  EXPECT_EQ(s.AllocMultiByteBuffer(-4), nullptr);
  EXPECT_EQ(Str(s), u"old");
  // Raw bytes are written here first. ReleaseMultiByteBuffer then converts them from the given
  // code page, makes them the new text and drops the buffer.
  char* raw = s.AllocMultiByteBuffer(8);
  ASSERT_NE(raw, nullptr);
  std::memcpy(raw, "\xD0\x96x", 3);
  // Ends the text after the three bytes copied in; conversion stops at this zero.
  s.SetMultiByteAt(3, 0);
  s.SetMultiByteAt(100, 'z');  // outside the buffer: ignored
  s.SetMultiByteAt(-1, 'z');
  s.ReleaseMultiByteBuffer(CP_UTF8);
  EXPECT_EQ(Str(s), u"\u0416x");
  EXPECT_FALSE(s.HasSideBufferForTest());
  s.ReleaseMultiByteBuffer(CP_UTF8);  // nothing without a side buffer
  EXPECT_EQ(Str(s), u"\u0416x");
  // Bytes without a terminator are bounded by the buffer.
  char* full = s.AllocMultiByteBuffer(4);
  std::memcpy(full, "abcd", 4);
  s.ReleaseMultiByteBuffer(CP_UTF8);
  EXPECT_EQ(Str(s), u"abcd");
  // Code page 1251 bytes.
  char* cyr = s.AllocMultiByteBuffer(3);
  cyr[0] = '\xC0';
  cyr[1] = '\xFF';
  cyr[2] = 0;
  s.ReleaseMultiByteBuffer(1251);
  EXPECT_EQ(Str(s), u"\u0410\u044F");
  // Nothing convertible gives the empty string.
  char* nothing = s.AllocMultiByteBuffer(2);
  nothing[0] = 0;
  s.ReleaseMultiByteBuffer(CP_UTF8);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(XobraStringTest, RawWideBuffer) {
  XOBRA_CString s(u"old");
  EXPECT_EQ(s.AllocWideBuffer(0), nullptr);
  // The size is in bytes and a unit takes two, so index 4 is the last one that can be written.
  char16_t* w = s.AllocWideBuffer(10);  // five units
  ASSERT_NE(w, nullptr);
  s.SetWideAt(0, u'h');
  s.SetWideAt(1, u'\u0436');
  s.SetWideAt(2, 0);
  s.SetWideAt(5, u'x');  // outside: ignored
  s.ReleaseWideBuffer();
  EXPECT_EQ(Str(s), u"h\u0436");
  EXPECT_FALSE(s.HasSideBufferForTest());
  // Without a zero unit the buffer's size bounds the text.
  s.AllocWideBuffer(6);
  for (int i = 0; i < 3; ++i) s.SetWideAt(i, static_cast<char16_t>(u'a' + i));
  s.ReleaseWideBuffer();
  EXPECT_EQ(Str(s), u"abc");
}

// A negative start becomes 0 without shortening the count, so Mid(-3, 2) is ab. A start beyond the
// end or a negative count gives the empty string, and a count that is too large stops at the end.
TEST(XobraStringTest, MidRules) {
  XOBRA_CString s(u"abcd");
  EXPECT_EQ(Str(s.Mid(5, 3)), u"");
  EXPECT_EQ(Str(s.Mid(2, 100)), u"cd");
  EXPECT_EQ(Str(s.Mid(-1)), u"abcd");
  EXPECT_EQ(Str(s.Mid(4)), u"");
  EXPECT_EQ(Str(s.Mid(9)), u"");
  EXPECT_EQ(Str(s.Mid(1)), u"bcd");
  EXPECT_EQ(Str(s.Mid(-3, 2)), u"ab");
  EXPECT_EQ(Str(s.Mid(1, -2)), u"");
  EXPECT_EQ(Str(s.Mid(4, 1)), u"");
  XOBRA_CString whole = s.Mid(0, 4);
  EXPECT_EQ(whole.GetString(), s.GetString());
  // The sum of start and count is checked before either is limited to the text, so an overflowing
  // pair throws even where a large count alone would be cut short.
  EXPECT_EQ(HResultOf([&] { s.Mid(INT_MAX, 1); }), platform::E_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(HResultOf([&] { s.Mid(2, INT_MAX); }), platform::E_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(static_cast<std::uint32_t>(platform::E_ARITHMETIC_OVERFLOW), 0x80070216u);
  EXPECT_EQ(Str(s.Left(-1)), u"");
  EXPECT_EQ(Str(s.Left(2)), u"ab");
  EXPECT_EQ(s.Left(4).GetString(), s.GetString());
  EXPECT_EQ(s.Left(10).GetString(), s.GetString());
}

TEST(XobraStringTest, FindRules) {
  XOBRA_CString s(u"abcabc");
  struct Case {
    const char16_t* sub;
    int start;
    int expected;
  };
  // The empty text is found at the start position itself, up to and including the end: 6 is
  // accepted for six units, 7 is not. A negative start or a null text finds nothing and does not
  // throw.
  const Case cases[] = {
      {u"bc", 0, 1}, {u"bc", 2, 4}, {u"bc", 5, -1}, {u"", 0, 0},   {u"", 3, 3},
      {u"", 6, 6},   {u"", 7, -1},  {u"a", -1, -1}, {nullptr, 0, -1}, {u"abcabcx", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(c.sub, c.start), c.expected) << c.start;
  }
  EXPECT_EQ(s.Find(u'c'), 2);
  EXPECT_EQ(s.Find(u'c', 3), 5);
  EXPECT_EQ(s.Find(u'c', 6), -1);
  EXPECT_EQ(s.Find(u'c', -1), -1);
  EXPECT_EQ(s.Find(u'z'), -1);
  EXPECT_EQ(XOBRA_CString().Find(u'a', 0), -1);
}

TEST(XobraStringTest, CompareRules) {
  XOBRA_CString s(u"abc");
  EXPECT_EQ(s.Compare(u"abc"), 0);
  // The result is exactly -1, 0 or 1, and a text sorts before its own extension.
  EXPECT_EQ(s.Compare(u"abd"), -1);
  EXPECT_EQ(s.Compare(u"ab"), 1);
  EXPECT_EQ(s.Compare(u"abcd"), -1);
  // Code units compare unsigned: U+E000 sorts after U+0041.
  EXPECT_EQ(XOBRA_CString(u"\uE000").Compare(u"A"), 1);
  EXPECT_EQ(HResultOf([&] { s.Compare(nullptr); }), platform::E_FAIL);
  EXPECT_EQ(HResultOf([&] { s.CompareNoCase(nullptr); }), platform::E_FAIL);
  EXPECT_EQ(s.CompareNoCase(u"ABC"), 0);
  EXPECT_LT(s.CompareNoCase(u"ABD"), 0);
  // Only ASCII letters fold.
  EXPECT_NE(XOBRA_CString(u"\u0416").CompareNoCase(u"\u0436"), 0);
  EXPECT_TRUE(s == XOBRA_CString(u"abc"));
  EXPECT_TRUE(s == u"abc");
  EXPECT_TRUE(s != XOBRA_CString(u"ABC"));
  // A narrow literal is converted before it is compared.
  EXPECT_TRUE(s != "abd");
  EXPECT_FALSE(s != "abc");
  EXPECT_FALSE(XOBRA_CString(u"\u0416") != "\xC6");  // 0xC6 is U+0416 in the ANSI code page 1251
  std::map<XOBRA_CString, int> ordered{{XOBRA_CString(u"b"), 2}, {XOBRA_CString(u"B"), 1}, {XOBRA_CString(u"a"), 3}};
  // The order goes by code unit, so B, U+0042, comes before a, U+0061.
  EXPECT_EQ(Str(ordered.begin()->first), u"B");
  std::unordered_map<XOBRA_CString, int> hashed;
  hashed[XOBRA_CString(u"k")] = 1;
  EXPECT_EQ(hashed.count(XOBRA_CString(u"k")), 1u);
  EXPECT_EQ(hashed.count(XOBRA_CString(u"K")), 0u);
}

// Text read from a file may carry zero units; equality reads up to the first
// one, so hashed containers must see such strings as the same key.
TEST(XobraStringTest, StringsThatCompareEqualHashEqual) {
  const XOBRA_CString plain(u"key");
  // The explicit length keeps the zero and the tail: 3 + 1 + 4 = 8 units.
  const XOBRA_CString withTail(u"key\0tail", 8);
  ASSERT_EQ(withTail.GetLength(), 8);
  ASSERT_TRUE(plain == withTail);
  EXPECT_EQ(std::hash<XOBRA_CString>()(plain), std::hash<XOBRA_CString>()(withTail));
  std::unordered_map<XOBRA_CString, int> hashed;
  hashed[plain] = 1;
  // Overwrites the entry made for plain, which is possible only if both the hash and the equality
  // agree.
  hashed[withTail] = 2;
  EXPECT_EQ(hashed.size(), 1u);
  EXPECT_EQ(hashed.at(plain), 2);
  EXPECT_NE(std::hash<XOBRA_CString>()(plain), std::hash<XOBRA_CString>()(XOBRA_CString(u"kez")));
}

TEST(XobraStringTest, GetAtSetAt) {
  XOBRA_CString s(u"ab");
  EXPECT_EQ(s.GetAt(0), u'a');
  // Reading at the length is allowed and gives the terminator. SetAt refuses the same index, since
  // a write there would remove the end of the text.
  EXPECT_EQ(s.GetAt(2), 0);  // the terminator
  EXPECT_EQ(HResultOf([&] { s.GetAt(3); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { s.GetAt(-1); }), platform::E_INVALIDARG);
  s.SetAt(1, u'z');
  EXPECT_EQ(Str(s), u"az");
  EXPECT_EQ(HResultOf([&] { s.SetAt(2, u'x'); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { s.SetAt(-1, u'x'); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { XOBRA_CString().SetAt(0, u'x'); }), platform::E_INVALIDARG);
}

TEST(XobraStringTest, ReplaceRules) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    int count;
    const char16_t* result;
  };
  // The search goes on behind each replaced piece, so matches do not overlap and inserted text is
  // not searched again: aaa gives ba with one match, and xx doubles to xxxx without running on. A
  // null replacement deletes the match.
  const Case cases[] = {
      {u"aaaa", u"aa", u"b", 2, u"bb"},
      {u"aaa", u"aa", u"b", 1, u"ba"},
      {u"abcabc", u"b", nullptr, 2, u"acac"},
      {u"abc", u"", u"x", 0, u"abc"},
      {u"abc", nullptr, u"x", 0, u"abc"},
      {u"abc", u"z", u"x", 0, u"abc"},
      {u"a.b.c", u".", u"::", 2, u"a::b::c"},
      {u"xx", u"x", u"xx", 2, u"xxxx"},
  };
  for (const Case& c : cases) {
    XOBRA_CString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << std::string(XOBRA_CString(c.text).GetMultiByte(CP_UTF8));
    EXPECT_EQ(Str(s), c.result);
  }
  // The replacement may come from the string itself.
  XOBRA_CString self(u"ab");
  // The replacement points into the block being rewritten, so it must stay readable until the
  // result is built: ab in place of a, then b, gives abb.
  self.Replace(u"a", self.GetString());
  EXPECT_EQ(Str(self), u"abb");
}

TEST(XobraStringTest, TrimRules) {
  XOBRA_CString s(u"--ab--");
  // Five copies of one block, each trimmed differently, so a trim that wrote into shared text
  // would spoil the others.
  XOBRA_CString left(s), right(s), both(s), none(s), nullSet(s);
  EXPECT_EQ(Str(left.TrimLeft(u"-")), u"ab--");
  EXPECT_EQ(Str(right.TrimRight(u"-")), u"--ab");
  EXPECT_EQ(Str(both.Trim(u"-")), u"ab");
  EXPECT_EQ(Str(none.Trim(u"")), u"--ab--");
  EXPECT_EQ(Str(nullSet.Trim(nullptr)), u"--ab--");
  XOBRA_CString all(u"xyxy");
  // The argument is a set of characters, not a prefix, so its order does not matter. Nothing is
  // left when all characters are in the set.
  EXPECT_EQ(all.Trim(u"yx").GetLength(), 0);
  XOBRA_CString mixed(u" \t a b \r\n");
  EXPECT_EQ(Str(mixed.Trim(u" \t\r\n")), u"a b");
}

TEST(XobraStringTest, TokenizeRules) {
  XOBRA_CString s(u",,ab,c,,d,");
  int pos = 0;
  std::vector<std::u16string> tokens;
  std::vector<int> positions;
  for (;;) {
    XOBRA_CString t = s.Tokenize(u",", pos);
    // The end is signalled by the position, not by the empty token.
    if (pos < 0) {
      EXPECT_EQ(t.GetLength(), 0);
      break;
    }
    tokens.push_back(Str(t));
    positions.push_back(pos);
  }
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"ab", u"c", u"d"}));
  // Runs of delimiters are skipped, so there are no empty tokens. Each position is one past the
  // delimiter that ended the token: ab ends at 4 and gives 5, c gives 7, d gives 10.
  EXPECT_EQ(positions, (std::vector<int>{5, 7, 10}));
  // A token that ends the text moves the position one past the end.
  XOBRA_CString t2(u"a b");
  pos = 2;
  EXPECT_EQ(Str(t2.Tokenize(u" ", pos)), u"b");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(Str(t2.Tokenize(u" ", pos)), u"");
  EXPECT_EQ(pos, -1);
  // Null or empty set: the rest from the position, position unchanged.
  pos = 1;
  EXPECT_EQ(Str(t2.Tokenize(nullptr, pos)), u" b");
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(Str(t2.Tokenize(u"", pos)), u" b");
  EXPECT_EQ(pos, 1);
  pos = 3;
  EXPECT_EQ(Str(t2.Tokenize(u"", pos)), u"");
  EXPECT_EQ(pos, -1);
  // Only delimiters left.
  XOBRA_CString t3(u"a,,,");
  pos = 1;
  EXPECT_EQ(Str(t3.Tokenize(u",", pos)), u"");
  EXPECT_EQ(pos, -1);
  // The -1 that ends a series is not accepted as a start, so a loop has to stop when it sees it.
  pos = -1;
  EXPECT_EQ(HResultOf([&] { t3.Tokenize(u",", pos); }), platform::E_INVALIDARG);
}

TEST(XobraStringTest, GetBufferReleaseBuffer) {
  XOBRA_CString s(u"abc");
  XOBRA_CString shared(s);
  // Gives s a block of its own before handing out a writable pointer, so the string shared keeps
  // its text.
  char16_t* p = s.GetBuffer(10);
  EXPECT_EQ(std::u16string(p, 3), u"abc");  // the text is kept
  p[3] = u'd';
  p[4] = 0;
  // Without a length the text ends at the first zero, here the one written at index 4.
  s.ReleaseBuffer();
  EXPECT_EQ(Str(s), u"abcd");
  EXPECT_EQ(Str(shared), u"abc");
  p = s.GetBuffer(4);
  p[0] = u'X';
  // An explicit length cuts the text there: the b is left over from abcd, and the rest goes.
  s.ReleaseBuffer(2);
  EXPECT_EQ(Str(s), u"Xb");
  EXPECT_EQ(HResultOf([&] { s.GetBuffer(-1); }), platform::E_INVALIDARG);
  s.GetBuffer(5);
  // 1048576 units are far more than the buffer holds, and a length beyond the capacity is refused.
  EXPECT_EQ(HResultOf([&] { s.ReleaseBuffer(1 << 20); }), platform::E_INVALIDARG);
  XOBRA_CString e;
  e.GetBuffer(0);
  e.ReleaseBuffer(0);
  EXPECT_EQ(e.GetLength(), 0);
  // -1 with no zero inside the capacity takes the whole capacity.
  XOBRA_CString f;
  char16_t* q = f.GetBuffer(3);
  q[0] = u'x';
  q[1] = u'y';
  q[2] = u'z';
  f.ReleaseBuffer(-1);
  EXPECT_EQ(Str(f), u"xyz");
}

TEST(XobraStringTest, AppendAndAssignAliasing) {
  XOBRA_CString s(u"ab");
  // The source is the block being changed, here and in the next two operations. It has to be read
  // before the old block is given up: ab becomes abab, then ababab, then babab.
  s += s;
  EXPECT_EQ(Str(s), u"abab");
  s += s.GetString() + 2;
  EXPECT_EQ(Str(s), u"ababab");
  s = s.GetString() + 1;
  EXPECT_EQ(Str(s), u"babab");
  s += static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(Str(s), u"babab");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  XOBRA_CString t;
  // Repeated growth by one unit must not lose any. The last index, 999, leaves remainder 11, which
  // is the letter l.
  for (int i = 0; i < 1000; ++i) t += static_cast<char16_t>(u'a' + i % 26);
  EXPECT_EQ(t.GetLength(), 1000);
  EXPECT_EQ(t.GetAt(999), static_cast<char16_t>(u'a' + 999 % 26));
  XOBRA_CString moved(std::move(t));
  EXPECT_EQ(moved.GetLength(), 1000);
  // A string that was moved from is empty and can still be used.
  EXPECT_EQ(t.GetLength(), 0);  // NOLINT(bugprone-use-after-move)
}

// Growing a private block (in place where the allocator can) keeps the text,
// finds units appended from the block itself, never touches a copy taken
// before, and frees every block through the allocator it came from.
TEST(XobraStringTest, GrowthKeepsTextCopiesAndAllocator) {
  CountingAllocator counting;
  // Runs once with the default allocator and once with one that only allocates and frees, so both
  // ways of growing are covered.
  for (XOBRA_CStringAllocator* allocator : {XOBRA_CStringAllocator::Default(),
                                            static_cast<XOBRA_CStringAllocator*>(&counting)}) {
    std::u16string expected;
    // Outlives s on purpose, to show that its text does not depend on the string it was copied
    // from.
    XOBRA_CString snapshot;
    {
      XOBRA_CString s(allocator);
      for (int i = 0; i < 4096; ++i) {  // a full block of 4096 units
        const char16_t unit = static_cast<char16_t>(u'a' + i % 26);
        s += unit;
        expected += unit;
        // At this point s holds 101 units. The copy shares the block, so the next append must move
        // s to a new one.
        if (i == 100) snapshot = s;
      }
      // The source lies inside the block that grows. If the block moves, the ten units must be
      // found at their new place.
      s += s.GetString() + 4086;  // ten units from the full block, which must grow
      expected += expected.substr(4086);
      EXPECT_EQ(Str(s), expected);
      EXPECT_EQ(s.GetAllocator(), allocator);
    }
    EXPECT_EQ(Str(snapshot), expected.substr(0, 101));
  }
  // The default Reallocate allocates, copies and frees: the counts balance
  // once the last string is gone (the snapshot above included).
  EXPECT_GT(counting.allocations, 1);
  EXPECT_EQ(counting.allocations, counting.frees);
}

TEST(XobraStringTest, ConcatenationForms) {
  XOBRA_CString a(u"ab");
  EXPECT_EQ(Str(a + XOBRA_CString(u"cd")), u"abcd");
  EXPECT_EQ(Str(a + u"x"), u"abx");
  // A null operand counts as empty text on either side.
  EXPECT_EQ(Str(a + static_cast<const char16_t*>(nullptr)), u"ab");
  EXPECT_EQ(Str(u"x" + a), u"xab");
  EXPECT_EQ(Str(static_cast<const char16_t*>(nullptr) + a), u"ab");
  EXPECT_FALSE((a + u"x").HasSideBufferForTest());
}

TEST(XobraStringTest, CaseMapping) {
  XOBRA_CString s(u"abc \u0430\u0431\u0432\u0451 xyz");
  XOBRA_CString copy(s);
  s.MakeUpper();
  // Case mapping goes beyond ASCII, even to U+0451, which lies outside the main Cyrillic run.
  // CompareNoCase, by contrast, folds only ASCII letters.
  EXPECT_EQ(Str(s), u"ABC \u0410\u0411\u0412\u0401 XYZ");
  EXPECT_EQ(s.GetLength(), copy.GetLength());
  EXPECT_EQ(Str(copy), u"abc \u0430\u0431\u0432\u0451 xyz");
  s.MakeLower();
  EXPECT_EQ(Str(s), u"abc \u0430\u0431\u0432\u0451 xyz");
  // A character whose full mapping would grow keeps the length.
  XOBRA_CString eszett(u"\u00DF");
  // The full capital form of this letter is SS, two units, but mapping goes unit by unit and must
  // not change the length.
  eszett.MakeUpper();
  EXPECT_EQ(eszett.GetLength(), 1);
}

TEST(XobraStringTest, NumberParsing) {
  struct Case {
    const char16_t* text;
    bool isSigned;
    int base;
    int expected;
  };
  // A signed conversion reads decimal whatever the base, so 1f gives 1; an unsigned one gives 31
  // in base 16. Base 0 takes the base from the prefix, which makes 010 octal 8. Reading stops at
  // the first character that does not fit, and 4294967295 comes back with the same bits as -1.
  const Case cases[] = {
      {u"1f", true, 16, 1},       {u"1f", false, 16, 31},      {u"0x1f", false, 0, 31},
      {u"  -42abc", true, 10, -42}, {u"abc", true, 10, 0},       {u"010", false, 0, 8},
      {u"+17", true, 10, 17},     {u"4294967295", false, 10, -1}, {u"", true, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XOBRA_CString(c.text).ToInt(c.isSigned, c.base), c.expected)
        << std::string(XOBRA_CString(c.text).GetMultiByte(CP_UTF8));
  }
  EXPECT_EQ(XOBRA_CString(u"-9000000000").ToInt64(true, 10), -9000000000LL);
  EXPECT_EQ(XOBRA_CString(u"ffffffffff").ToInt64(false, 16), 0xFFFFFFFFFFLL);
  // The largest unsigned 64-bit value has all bits set, which reads as -1 in the signed result.
  EXPECT_EQ(XOBRA_CString(u"18446744073709551615").ToInt64(false, 10), -1LL);
}

TEST(XobraStringTest, CopiesAcrossThreads) {
  // Copies of one string made, used and dropped on several threads at once.
  XOBRA_CString source(u"travelling between threads");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share source by reference but only copy from it; each one modifies strings of
    // its own.
    threads.emplace_back([&source, &mismatches] {
      for (int i = 0; i < 2000; ++i) {
        XOBRA_CString copy(source);
        XOBRA_CString second;
        second = copy;
        if (second.GetLength() != 26) ++mismatches;
        if (i % 7 == 0) {
          // At this moment the block is shared with copy and source, so the append must move
          // second to a new block while other threads go on reading the old one.
          second += u'!';
          if (second.GetLength() != 27) ++mismatches;
        }
      }
    });
  }
  // All threads must have ended before the count is read and before source goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // A lost or doubled change of the shared count in any of the 8000 rounds would leave a number
  // other than 1.
  EXPECT_EQ(source.SharedCountForTest(), 1);
}

}  // namespace
