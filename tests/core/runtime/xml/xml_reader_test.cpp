/*
 * Feeds short XML documents to XMLTag and checks which it accepts, what tree results and how that
 * tree is written back. Most checks go through the text of ToString, so quotes come out double,
 * elements without content self-close and an element's text stands before its children. ParseUtf8
 * and Utf16Bytes supply 8-bit and 16-bit input, while Parse takes text that is already UTF-16. A
 * table of cases covers the grammar and the encodings. The separate tests cover buffer ends,
 * repeated parsing into one element, the nesting limit and trees built by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/xml/xml_tag.h"
#include "tests/support/xobra_string_text.h"

namespace {

// Passes the byte count explicitly, so a zero byte inside the text reaches the reader instead of
// cutting the input short here. The root is not reset first; a second call on the same element
// shows how parses combine.
bool ParseUtf8(XMLTag& root, const std::string& text) {
  return root.ParseBytes(text.data(), static_cast<std::uint32_t>(text.size()));
}

// ToString returns a temporary and View only refers to its characters, so the text is copied
// before the temporary is destroyed.
std::u16string Written(const XMLTag& tag) { return std::u16string(tag.ToString().View()); }

using velkin_test::Str;

// UTF-16 bytes of a text, little- or big-endian, with an optional mark.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool bigEndian, bool mark) {
  std::vector<std::uint8_t> out;
  if (mark) {
    // The mark is U+FEFF in the chosen order: FE FF for big-endian, FF FE for little-endian.
    out.push_back(bigEndian ? 0xFE : 0xFF);
    out.push_back(bigEndian ? 0xFF : 0xFE);
  }
  for (char16_t c : text) {
    const auto hi = static_cast<std::uint8_t>(c >> 8);
    const auto lo = static_cast<std::uint8_t>(c & 0xFF);
    // Each unit is split on its own, so U+0416 becomes 04 16 in big-endian order and 16 04 in
    // little-endian order.
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

// One row of the document table. The name becomes the suffix of the test's name, so it must be
// unique and hold only characters GoogleTest allows there.
struct DocCase {
  const char* name;
  // A std::string rather than a literal pointer, because some rows hold a zero byte and must carry
  // their length.
  std::string input;
  bool ok;
  std::u16string written;  // the tree written back (when accepted)
};

}  // namespace

class XmlDocumentTest : public ::testing::TestWithParam<DocCase> {};

TEST_P(XmlDocumentTest, AcceptsOrRefuses) {
  const DocCase& c = GetParam();
  XMLTag root(nullptr);
  // EXPECT rather than ASSERT, so the state of the element is still checked after a wrong verdict.
  EXPECT_EQ(ParseUtf8(root, c.input), c.ok);
  if (c.ok) {
    EXPECT_EQ(Written(root), c.written);
  } else {
    // A refused document leaves the element empty.
    EXPECT_TRUE(root.Name().IsEmpty());
    EXPECT_TRUE(root.GetChildTags().empty());
    EXPECT_TRUE(root.GetAttributes().empty());
    EXPECT_TRUE(root.RawValue().IsEmpty());
  }
}

// Rows with a zero byte give the length by hand: "<a>", the zero and "</a>" make 8, and without it
// the string would end at "<a>". In LastTextTokenWins " y " replaces " x ", loses its leading
// space but keeps the trailing one, and is written before the child. An encoding in single quotes
// is not recognised, so the byte C0 is read as UTF-8 and becomes U+FFFD. In the UTF-7 row "+BBY-"
// is the Base64 form of U+0416 and "+-" stands for a plain plus sign.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlDocumentTest,
    ::testing::Values(
        DocCase{"SelfClosingRoot", "<a/>", true, u"<a/>"},
        DocCase{"SpaceAndCommentAfterRoot", "<a/>  \r\n<!-- c -->\t", true, u"<a/>"},
        DocCase{"ElementAfterSelfClosingRoot", "<a/><b/>", false, u""},
        DocCase{"TextAfterSelfClosingRoot", "<a/>x<!-- -->", false, u""},
        DocCase{"TextBeforeRoot", "x<a></a>", false, u""},
        DocCase{"TextAfterRootEnd", "<a></a>x<!---->", false, u""},
        DocCase{"TrailingTextWithoutLt", "<a></a>x", false, u""},
        DocCase{"EndNameMismatch", "<a><b></a>", false, u""},
        DocCase{"WrongEnd", "<a></b>", false, u""},
        DocCase{"StillOpen", "<a>\n", false, u""},
        DocCase{"EndWithTrailingSpace", "<a></a >", true, u"<a/>"},
        DocCase{"EndWithLeadingSpace", "<a></ a>", false, u""},
        DocCase{"QuotedAttributes", "<a x='1' y=\"2\"/>", true, u"<a x=\"1\" y=\"2\"/>"},
        DocCase{"QuoteInApostrophes", "<a x='say \"hi\"' y=\"it's\"/>", true,
                u"<a x=\"say &quot;hi&quot;\" y=\"it's\"/>"},
        DocCase{"UnquotedAttribute", "<a x=1/>", false, u""},
        DocCase{"MissingClosingQuote", "<r><a x=\"1/></r>", false, u""},
        DocCase{"EntitiesKeptAsWritten", "<a x=\"&lt;\">1 &amp; 2</a>", true, u"<a x=\"&lt;\">1 &amp; 2</a>"},
        DocCase{"LastTextTokenWins", "<a> x <b/> y </a>", true, u"<a>y <b/></a>"},
        DocCase{"EmptyCommentIsAnElement", "<!----><a/>", false, u""},
        DocCase{"CommentBeforeRoot", "<!-- x --><a/>", true, u"<a/>"},
        DocCase{"CommentEndsAtFirstGt", "<a><!-- 1 > 2 --></a>", false, u""},
        DocCase{"DeclarationOnly", "<?xml version=\"1.0\"?>  \n", false, u""},
        DocCase{"Declaration", "  <?xml version=\"1.0\"?>\n<a/>", true, u"<a/>"},
        DocCase{"EmptyEncodingToken", "<?xml encoding=\"><a/>", false, u""},
        DocCase{"ProcessingInstruction", "<?xml version='1.0'?><?pi x?><a/>", false, u""},
        DocCase{"CData", "<a><![CDATA[x]]></a>", false, u""},
        DocCase{"DocType", "<!DOCTYPE a><a/>", false, u""},
        DocCase{"NameOnlyAttributeDropped", "<a b></a>", true, u"<a/>"},
        DocCase{"NameOnlyAttributeDroppedSelfClosing", "<a b/>", true, u"<a/>"},
        DocCase{"AttributeWithoutEquals", "<a b c></a>", false, u""},
        DocCase{"EmptyAttributeName", "<a =\"1\"></a>", false, u""},
        DocCase{"SpacesAroundEquals", "<a  x = \"1\"  ></a>", true, u"<a x=\"1\"/>"},
        DocCase{"AttributesWithoutSpaceBetween", "<a x=\"1\"y='2'/>", true, u"<a x=\"1\" y=\"2\"/>"},
        DocCase{"DuplicateAttributes", "<a x=\"1\" x=\"2\"/>", true, u"<a x=\"1\" x=\"2\"/>"},
        DocCase{"TabAfterName", "<a\tb=\"1\"></a>", false, u""},
        DocCase{"LineBreakAfterName", "<a\n></a>", false, u""},
        DocCase{"ForbiddenInName", "<a&b></a&b>", false, u""},
        DocCase{"ForbiddenInAttributeName", "<a b<c=\"1\"/>", false, u""},
        DocCase{"WhiteSpaceOnlyText", "<a>  \n </a>", true, u"<a/>"},
        DocCase{"Utf8Mark", "\xEF\xBB\xBF<a>\xD0\x96</a>", true, u"<a>\u0416</a>"},
        DocCase{"ZeroByteEndsInput", std::string("<a>\0</a>", 8), false, u""},
        DocCase{"ZeroByteInMarkup", std::string("<a\0b/>", 6), false, u""},
        DocCase{"ZeroAfterRoot", std::string("<a/>\0junk", 9), true, u"<a/>"},
        DocCase{"Nested", "<r><a k=\"v\"><b>t</b></a><c/></r>", true, u"<r><a k=\"v\"><b>t</b></a><c/></r>"},
        DocCase{"SlashAloneIsNoName", "<r></></r>", false, u""},
        DocCase{"OtherEncodingIsUtf8", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a>\xD0\x96</a>", true,
                u"<a>\u0416</a>"},
        DocCase{"SingleQuotedEncodingIgnored", "<?xml version='1.0' encoding='windows-1251'?><a>\xC0</a>", true,
                u"<a>\uFFFD</a>"},
        DocCase{"Windows1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a n=\"\xC0\xE1\">\xC6</a>", true,
                u"<a n=\"\u0410\u0431\">\u0416</a>"},
        DocCase{"UpperCaseDeclarationValue", "<?xml version=\"1.0\" ENCODING=\"Windows-1251\"?><a>\xC0</a>", true,
                u"<a>\u0410</a>"},
        DocCase{"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>", true,
                u"<a>\u20AC</a>"},
        DocCase{"Utf7", "<?xml version=\"1.0\" encoding=\"utf-7\"?><a x=\"+BBY-\">1+-2</a>", true,
                u"<a x=\"\u0416\">1+2</a>"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlReaderTest, LongAndMixedTextsConvert) {
  // ASCII runs longer than a vector, non-ASCII at every offset, values that
  // end at the very end of the input.
  for (int offset = 0; offset < 40; ++offset) {
    std::string ascii(static_cast<std::size_t>(offset), 'a');
    // The two-byte letter moves one byte further each round, in the attribute and in the text. At
    // offset 0 the document is just the letter in both places.
    const std::string doc = "<r v=\"" + ascii + "\xD0\x96" + ascii + "\">" + ascii + "\xD0\x96</r>";
    XMLTag root(nullptr);
    ASSERT_TRUE(ParseUtf8(root, doc)) << offset;
    const std::u16string a(static_cast<std::size_t>(offset), u'a');
    EXPECT_EQ(Str(root.GetAttributeText(u"v")), a + u"\u0416" + a) << offset;
    EXPECT_EQ(Str(root.GetValue()), a + u"\u0416") << offset;
    // The same with the document cut right after the text, as tight as it gets.
    const std::string tight = "<r>" + ascii + "x</r>";
    // The vector holds exactly the document's bytes, without the terminating zero a std::string
    // keeps, so reading past the final ">" would leave the array.
    std::vector<std::uint8_t> exact(tight.begin(), tight.end());
    XMLTag t(nullptr);
    ASSERT_TRUE(t.ParseBytes(exact.data(), static_cast<std::uint32_t>(exact.size())));
    EXPECT_EQ(Str(t.GetValue()), a + u"x");
  }
}

// Input that is too short or null is turned down before the element is touched, unlike a malformed
// document, which empties it. The name "keep" tells the two kinds of refusal apart.
TEST(XmlReaderTest, ShortInputLeavesTheElementAsItWas) {
  XMLTag root(nullptr);
  root.SetName(XOBRA_CString(u"keep"));
  EXPECT_FALSE(root.ParseBytes("<a>", 3));
  EXPECT_FALSE(root.ParseBytes(nullptr, 10));
  EXPECT_EQ(Str(root.GetName()), u"keep");
}

TEST(XmlReaderTest, TreeOfAQaroAnswer) {
  XMLTag root(nullptr);
  ASSERT_TRUE(ParseUtf8(root,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<response xmlns=\"http://example.org/\">\n"
                        "  <statusCode>200</statusCode>\n"
                        "  <statusText>OK</statusText>\n"
                        "  <data>\n"
                        "    <buddy aimId=\"a1\" state=\"online\" seq=\"-7\" big=\"8589934592\"/>\n"
                        "    <buddy aimId=\"a2\" state=\"offline\"><name>B &lt;2&gt;</name></buddy>\n"
                        "  </data>\n"
                        "</response>\n"));
  EXPECT_EQ(Str(root.GetName()), u"response");
  EXPECT_EQ(Str(root.GetAttributeText(u"xmlns")), u"http://example.org/");
  ASSERT_NE(root.FindChildTag(u"statusCode"), nullptr);
  EXPECT_EQ(Str(root.FindChildTag(u"statusCode")->GetValue()), u"200");
  EXPECT_EQ(root.FindChildTag(u"missing"), nullptr);
  XMLTag* data = root.FindChildTag(u"data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetParent(), &root);
  // The line breaks and indentation between the two buddies add no children.
  ASSERT_EQ(data->GetChildTags().size(), 2u);
  XMLTag* first = data->GetChildTags()[0];
  XMLTag* second = data->GetChildTags()[1];
  EXPECT_EQ(Str(first->GetAttributeText(u"aimId")), u"a1");
  int seq = 0;
  EXPECT_TRUE(first->GetAttributeInt(u"seq", seq));
  EXPECT_EQ(seq, -7);
  // The value is 2 to the power 33, too large for 32 bits, so a narrower conversion on the way
  // would show.
  std::int64_t big = 0;
  EXPECT_TRUE(first->GetAttributeInt64(u"big", big));
  EXPECT_EQ(big, 8589934592LL);
  // GetValue decodes the entities, while RawValue below returns the text as it stands in the
  // document.
  EXPECT_EQ(Str(second->FindChildTag(u"name")->GetValue()), u"B <2>");
  EXPECT_EQ(Str(second->FindChildTag(u"name")->RawValue()), u"B &lt;2&gt;");
}

TEST(XmlReaderTest, Utf16WithEitherByteOrderMark) {
  // Written in the exact form ToString produces, so the same string serves as input and as
  // expected output.
  const std::u16string doc = u"<a x=\"\u0416\">\u0436<b/></a>";
  for (bool bigEndian : {false, true}) {
    const auto bytes = Utf16Bytes(doc, bigEndian, true);
    XMLTag root(nullptr);
    EXPECT_TRUE(root.ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) << bigEndian;
    EXPECT_EQ(Written(root), doc) << bigEndian;
  }
  // Little-endian without a mark is found by its zero bytes.
  const auto plain = Utf16Bytes(doc, false, false);
  XMLTag root(nullptr);
  EXPECT_TRUE(root.ParseBytes(plain.data(), static_cast<std::uint32_t>(plain.size())));
  EXPECT_EQ(Written(root), doc);
  // A lone last byte is no unit.
  auto odd = Utf16Bytes(u"<a/>", false, true);
  // The buffer is now 11 bytes: the mark, four units and one spare byte. Read as a character, the
  // x would be text after the root, which is refused.
  odd.push_back('x');
  XMLTag oddRoot(nullptr);
  EXPECT_TRUE(oddRoot.ParseBytes(odd.data(), static_cast<std::uint32_t>(odd.size())));
}

// 16-bit input is searched several units at a time: markup and text at
// every offset, in both byte orders and through XMLTag::Parse, and a zero
// unit that ends the input wherever it stands.
TEST(XmlReaderTest, Utf16MarkupAtEveryOffset) {
  for (int offset = 0; offset < 12; ++offset) {
    const std::u16string a(static_cast<std::size_t>(offset), u'a');
    // At offset 7 this puts three spaces before v and seven letters in front of each later piece,
    // so names, quotes and brackets all shift. The extra spaces are the only difference from the
    // expected text.
    const std::u16string doc = u"<r" + std::u16string(static_cast<std::size_t>(offset % 5), u' ') + u" v=\"" + a +
                               u"\u0416\"><" + a + u"b>" + a + u"\u0436</" + a + u"b><c/></r>";
    const std::u16string expected = u"<r v=\"" + a + u"\u0416\"><" + a + u"b>" + a + u"\u0436</" + a + u"b><c/></r>";
    for (bool bigEndian : {false, true}) {
      const auto bytes = Utf16Bytes(doc, bigEndian, true);
      XMLTag root(nullptr);
      ASSERT_TRUE(root.ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) << offset << bigEndian;
      EXPECT_EQ(Written(root), expected) << offset << bigEndian;
    }
    XMLTag fromText(nullptr);
    ASSERT_TRUE(fromText.Parse(XOBRA_CString(std::u16string_view(doc)))) << offset;
    EXPECT_EQ(Written(fromText), expected) << offset;
    // A zero unit ends the input: the document is whole before it.
    std::u16string cut = u"<r>x" + a + u"</r>";
    // Added by push_back because appending a literal stops at its first zero.
    cut.push_back(u'\0');
    // Were these units read, they would be an unclosed element after the root and the document
    // would be refused.
    cut += u"<x";
    const auto bytes = Utf16Bytes(cut, false, false);
    XMLTag zero(nullptr);
    ASSERT_TRUE(zero.ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) << offset;
    EXPECT_EQ(Written(zero), u"<r>x" + a + u"</r>") << offset;
    // Cut inside the document, it is refused.
    std::u16string early = u"<r>" + a;
    // The end tag lies behind the zero unit, so r is still open where the input ends.
    early.push_back(u'\0');
    early += u"</r>";
    const auto earlyBytes = Utf16Bytes(early, false, true);
    XMLTag refused(nullptr);
    EXPECT_FALSE(refused.ParseBytes(earlyBytes.data(), static_cast<std::uint32_t>(earlyBytes.size()))) << offset;
  }
}

// The byte order mark settles the encoding, so the windows-1251 named in the declaration has no
// effect and the letter arrives unchanged.
TEST(XmlReaderTest, Utf16DeclarationIsSkipped) {
  const std::u16string doc = u"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\u0416</a>";
  const auto bytes = Utf16Bytes(doc, false, true);
  XMLTag root(nullptr);
  ASSERT_TRUE(root.ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  EXPECT_EQ(Str(root.GetValue()), u"\u0416");
}

TEST(XmlReaderTest, ParseTakesUtf16Text) {
  XMLTag root(nullptr);
  ASSERT_TRUE(root.Parse(XOBRA_CString(u"<members><m id=\"1\">\u0416</m><m id=\"2\"/></members>")));
  EXPECT_EQ(root.GetChildTags().size(), 2u);
  EXPECT_EQ(Str(root.GetChildTags()[0]->GetValue()), u"\u0416");
  XMLTag bad(nullptr);
  EXPECT_FALSE(bad.Parse(XOBRA_CString(u"<a><b></a>")));
}

TEST(XmlReaderTest, SecondParseAddsToTheTree) {
  XMLTag root(nullptr);
  ASSERT_TRUE(ParseUtf8(root, "<?xml version=\"1.0\"?><a x=\"1\"><b/></a>"));
  // The declaration is not recognised again: it becomes an unclosed element.
  XMLTag copy(nullptr);
  ASSERT_TRUE(ParseUtf8(copy, "<a/>"));
  EXPECT_FALSE(ParseUtf8(copy, "<?xml version=\"1.0\"?><a/>"));
  // The new root's name and attributes replace the old ones, but its children join those already
  // there: b from the first parse stays in front of d.
  ASSERT_TRUE(ParseUtf8(root, "<c y=\"2\"><d/></c>"));
  EXPECT_EQ(Written(root), u"<c y=\"2\"><b/><d/></c>");
}

TEST(XmlReaderTest, DepthIsBounded) {
  // Builds depth start tags followed by as many end tags; depth 2 gives "<e><e></e></e>". The root
  // counts as the first level.
  auto nested = [](int depth) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<e>";
    for (int i = 0; i < depth; ++i) doc += "</e>";
    return doc;
  };
  XMLTag ok(nullptr);
  EXPECT_TRUE(ParseUtf8(ok, nested(XMLTag::kMaxDepth)));
  XMLTag tooDeep(nullptr);
  EXPECT_FALSE(ParseUtf8(tooDeep, nested(XMLTag::kMaxDepth + 1)));
  EXPECT_TRUE(tooDeep.GetChildTags().empty());
  // Self-closing elements at the deepest level do not open a level.
  std::string leaf;
  for (int i = 0; i < XMLTag::kMaxDepth; ++i) leaf += "<e>";
  // This element sits inside kMaxDepth open ones, one level lower than any element that may be
  // opened.
  leaf += "<x/>";
  for (int i = 0; i < XMLTag::kMaxDepth; ++i) leaf += "</e>";
  XMLTag leafRoot(nullptr);
  EXPECT_TRUE(ParseUtf8(leafRoot, leaf));
  // A network-sized bomb of open elements is refused quickly.
  std::string bomb;
  // 200000 tags of three bytes make 600000 bytes without a single end tag.
  for (int i = 0; i < 200000; ++i) bomb += "<e>";
  XMLTag bombRoot(nullptr);
  EXPECT_FALSE(ParseUtf8(bombRoot, bomb));
}

// Trees built through the API may be of any depth: writing and deleting
// them does not recurse.
TEST(XmlReaderTest, DeepBuiltTreeWritesAndDeletes) {
  constexpr int kDepth = 100000;
  auto root = std::make_unique<XMLTag>(nullptr);
  root->SetName(XOBRA_CString(u"e"));
  XMLTag* tag = root.get();
  // AddChild returns the new element, so each round goes one level down. With the root the chain
  // has 100001 elements.
  for (int i = 0; i < kDepth; ++i) tag = tag->AddChild(XOBRA_CString(u"e"));
  const XOBRA_CString text = root->ToString();
  // Only the innermost element has no child and is written as "<e/>"; the total is 300000 + 4 +
  // 400000 = 700004 characters.
  EXPECT_EQ(text.GetLength(), kDepth * 3 + 4 + kDepth * 4);  // "<e>" x depth, "<e/>", "</e>" x depth
  // Deleting the root deletes the whole chain, so tag must not be used afterwards. One nested call
  // per level could exhaust the stack here.
  root.reset();
}
