#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/xml/xml_tag.h"
#include "tests/support/xobra_string_text.h"

namespace {
using velkin_test::Str;
}  // namespace

TEST(XmlWriterTest, ExactText) {
  XMLTag root(nullptr);
  root.SetName(XOBRA_CString(u"r"));
  root.SetAttribute(XOBRA_CString(u"k"), XOBRA_CString(u"a<b"));
  EXPECT_EQ(Str(root.ToString()), u"<r k=\"a&lt;b\"/>");
  root.SetValue(XOBRA_CString(u"t"));
  root.AddChild(XOBRA_CString(u"c"));
  EXPECT_EQ(Str(root.ToString()), u"<r k=\"a&lt;b\">t<c/></r>");
  // SetAttribute replaces the first attribute of the name.
  root.SetAttribute(XOBRA_CString(u"k"), XOBRA_CString(u"\"q\""));
  root.SetAttributeInt(XOBRA_CString(u"n"), -5);
  root.SetAttributeInt64(XOBRA_CString(u"w"), -8589934592LL);
  EXPECT_EQ(Str(root.ToString()), u"<r k=\"&quot;q&quot;\" n=\"-5\" w=\"-8589934592\">t<c/></r>");
  EXPECT_EQ(root.GetAttributes().size(), 3u);
}

TEST(XmlWriterTest, ChildrenWithoutTextAndTextWithoutChildren) {
  XMLTag root(nullptr);
  root.SetName(XOBRA_CString(u"a"));
  XMLTag* b = root.AddChild(XOBRA_CString(u"b"));
  b->SetValueInt(42);
  XMLTag* c = root.AddChild(XOBRA_CString(u"c"));
  c->AddChild(XOBRA_CString(u"d"))->AddAttribute(XOBRA_CString(u"x"), XOBRA_CString(u"1"));
  EXPECT_EQ(Str(root.ToString()), u"<a><b>42</b><c><d x=\"1\"/></c></a>");
  std::u16string out = u"prefix:";
  b->Write(out);
  EXPECT_EQ(out, u"prefix:<b>42</b>");
}

TEST(XmlEscapeTest, EscapeTable) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"&", u"&amp;"},
      {u"&lt;", u"&amp;lt;"},
      {u"<>'\"", u"&lt;&gt;&apos;&quot;"},
      {u"a\nb\rc\td", u"a&#10;b&#13;c&#9;d"},
      {u"\u0416&\u0416", u"\u0416&amp;\u0416"},
  };
  for (const Case& c : cases) {
    XOBRA_CString s{std::u16string_view(c.in)};
    XMLObject::Escape(s);
    EXPECT_EQ(Str(s), c.out);
    // Round trip.
    EXPECT_EQ(Str(XMLObject::Unescape(s)), c.in);
  }
}

TEST(XmlEscapeTest, UnescapeTable) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"1 &amp; 2", u"1 & 2"},
      {u"&#8212;", u"&#8212;"},          // four digits stay
      {u"&#65;", u"A"},
      {u"&#9;&#10;&#13;", u"\t\n\r"},
      {u"&#x41;", u"&#x41;"},            // hexadecimal stays
      {u"a & b", u"a & b"},              // no ";" after it
      {u"a &amp b", u"a &amp b"},
      {u"&nbsp;", u"&nbsp;"},
      {u"&AMP;", u"&AMP;"},              // exact case only
      {u"&#0;", u"&#0;"},                // no character
      {u"&&amp;", u"&&"},
      {u"&lt;&gt;&apos;&quot;", u"<>'\""},
      {u"x&;y", u"x&;y"},
      {u"&#a;", u"&#a;"},
      {u"tail&", u"tail&"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(XMLObject::Unescape(XOBRA_CString(std::u16string_view(c.in)))), c.out)
        << std::string(c.in.begin(), c.in.end());
  }
}

TEST(XmlTagTest, ValuesAndAttributes) {
  XMLTag tag(nullptr);
  tag.SetValue(XOBRA_CString(u"1 < 2"));
  EXPECT_EQ(Str(tag.RawValue()), u"1 &lt; 2");
  EXPECT_EQ(Str(tag.GetValue()), u"1 < 2");
  tag.SetValueInt(-12);
  EXPECT_EQ(Str(tag.GetValue()), u"-12");
  EXPECT_EQ(tag.GetAttribute(u"x"), nullptr);
  EXPECT_TRUE(tag.GetAttributeText(u"x").IsEmpty());
  int v = 99;
  std::int64_t w = 99;
  EXPECT_FALSE(tag.GetAttributeInt(u"x", v));
  EXPECT_FALSE(tag.GetAttributeInt64(u"x", w));
  EXPECT_EQ(v, 99);
  EXPECT_EQ(w, 99);
  tag.SetAttribute(XOBRA_CString(u"x"), XOBRA_CString(u"abc"));
  EXPECT_TRUE(tag.GetAttributeInt(u"x", v));
  EXPECT_EQ(v, 0);
  tag.SetAttribute(XOBRA_CString(u"x"), XOBRA_CString(u" 12abc"));
  EXPECT_TRUE(tag.GetAttributeInt(u"x", v));
  EXPECT_EQ(v, 12);
  auto* own = new XMLAttribute();
  own->SetName(XOBRA_CString(u"o"));
  own->SetValue(XOBRA_CString(u"&"));
  tag.AppendAttribute(own);
  EXPECT_EQ(tag.GetAttribute(u"o"), own);
  EXPECT_EQ(Str(tag.GetAttributeText(u"o")), u"&");
  tag.Clear();
  EXPECT_TRUE(tag.GetAttributes().empty());
  EXPECT_TRUE(tag.Name().IsEmpty());
  EXPECT_TRUE(tag.RawValue().IsEmpty());
}

TEST(XmlTagTest, MovedChildren) {
  auto a = std::make_unique<XMLTag>(nullptr);
  a->SetName(XOBRA_CString(u"a"));
  auto b = std::make_unique<XMLTag>(nullptr);
  b->SetName(XOBRA_CString(u"b"));
  XMLTag* x = a->AddChild(XOBRA_CString(u"x"));
  x->AddChild(XOBRA_CString(u"y"));
  a->AddChild(XOBRA_CString(u"z"));
  // Moving x from a to b takes it out of a.
  b->AppendChild(x);
  EXPECT_EQ(x->GetParent(), b.get());
  EXPECT_EQ(Str(a->ToString()), u"<a><z/></a>");
  EXPECT_EQ(Str(b->ToString()), u"<b><x><y/></x></b>");
  // An ancestor cannot become its own descendant's child.
  XMLTag* y = x->GetChildTags()[0];
  y->AppendChild(b.get());
  y->AppendChild(y);
  EXPECT_EQ(Str(b->ToString()), u"<b><x><y/></x></b>");
  // Appending a child twice keeps one entry.
  b->AppendChild(x);
  EXPECT_EQ(Str(b->ToString()), u"<b><x><y/></x></b>");
  // A parsed subtree moved into a built tree.
  XMLTag parsed(nullptr);
  ASSERT_TRUE(parsed.Parse(XOBRA_CString(u"<p><q k=\"&amp;\"/></p>")));
  a->AppendChild(parsed.GetChildTags()[0]);
  EXPECT_EQ(Str(a->ToString()), u"<a><z/><q k=\"&amp;\"/></a>");
  EXPECT_EQ(Str(parsed.ToString()), u"<p/>");
  a.reset();  // each element deleted exactly once (AddressSanitizer checks)
  b.reset();
}

// Trees the reader made mixed with API calls: strings made on demand,
// elements and attributes added to parsed elements, parsed subtrees moved
// to other trees and outliving their document, parses into a parsed element.
TEST(XmlTagTest, ParsedTreesMixWithTheApi) {
  XOBRA_CString kept;
  auto moved = std::make_unique<XMLTag>(nullptr);
  moved->SetName(XOBRA_CString(u"holder"));
  {
    auto root = std::make_unique<XMLTag>(nullptr);
    ASSERT_TRUE(root->Parse(XOBRA_CString(u"<r a=\"1\"><x k=\"v&amp;\">t</x><y/></r>")));
    XMLTag* x = root->FindChildTag(u"x");
    ASSERT_NE(x, nullptr);
    const XOBRA_CString& name = x->Name();
    EXPECT_EQ(&name, &x->Name());  // made once, then the same string
    kept = x->GetAttributeText(u"k");
    x->SetAttribute(XOBRA_CString(u"k"), XOBRA_CString(u"<"));
    x->SetAttribute(XOBRA_CString(u"n"), XOBRA_CString(u"new"));
    x->SetName(x->Name() + u"2");
    x->SetValue(x->GetValue() + u"!");
    x->AddChild(XOBRA_CString(u"z"))->SetAttributeInt(XOBRA_CString(u"i"), 3);
    EXPECT_EQ(Str(root->ToString()), u"<r a=\"1\"><x2 k=\"&lt;\" n=\"new\">t!<z i=\"3\"/></x2><y/></r>");
    // Parse into a parsed element: it gets the new document's root.
    XMLTag* y = root->FindChildTag(u"y");
    ASSERT_TRUE(y->Parse(XOBRA_CString(u"<w q='1'><v/></w>")));
    EXPECT_EQ(Str(root->ToString()), u"<r a=\"1\"><x2 k=\"&lt;\" n=\"new\">t!<z i=\"3\"/></x2><w q=\"1\"><v/></w></r>");
    // A failed parse into a parsed element empties it and nothing more.
    EXPECT_FALSE(y->Parse(XOBRA_CString(u"<w><v></w>")));
    EXPECT_EQ(Str(root->ToString()), u"<r a=\"1\"><x2 k=\"&lt;\" n=\"new\">t!<z i=\"3\"/></x2></></r>");
    moved->AppendChild(x);
    x->Clear();
    x->SetName(XOBRA_CString(u"cleared"));
  }
  // The parsed document is gone; the moved element and the kept text live on.
  EXPECT_EQ(Str(kept), u"v&");
  EXPECT_EQ(Str(moved->ToString()), u"<holder><cleared/></holder>");
}

TEST(XmlTagTest, MovedSubtreeOutlivesItsDocument) {
  auto holder = std::make_unique<XMLTag>(nullptr);
  holder->SetName(XOBRA_CString(u"h"));
  {
    XMLTag doc(nullptr);
    ASSERT_TRUE(doc.Parse(XOBRA_CString(u"<d><s a=\"\u0416\"><t>1</t><t>2</t></s></d>")));
    holder->AppendChild(doc.GetChildTags()[0]);
  }
  XMLTag* s = holder->FindChildTag(u"s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Str(s->GetAttributeText(u"a")), u"\u0416");
  EXPECT_EQ(s->GetChildTags().size(), 2u);
  EXPECT_EQ(Str(s->GetChildTags()[1]->GetValue()), u"2");
  EXPECT_EQ(Str(holder->ToString()), u"<h><s a=\"\u0416\"><t>1</t><t>2</t></s></h>");
  holder.reset();
}

TEST(XmlTagTest, ParsedChildOfABuiltTree) {
  auto root = std::make_unique<XMLTag>(nullptr);
  root->SetName(XOBRA_CString(u"root"));
  XMLTag* h = root->AddChild(XOBRA_CString(u"h"));
  ASSERT_TRUE(h->Parse(XOBRA_CString(u"<p a='1'><q><r/></q><q/></p>")));
  root->AddChild(XOBRA_CString(u"after"));
  EXPECT_EQ(Str(root->ToString()), u"<root><p a=\"1\"><q><r/></q><q/></p><after/></root>");
  root.reset();  // the parsed document's memory goes last (AddressSanitizer checks)
}

// Random and mutated documents, 8-bit and 16-bit: the reader never crashes;
// whatever it accepts is written and read back.
TEST(XmlRobustnessTest, RandomAndMutatedInputs) {
  const std::vector<std::string> seeds = {
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a='1'><b x=\"&amp;\">t\xC0</b><!-- c --><c/></r>",
      "<response><statusCode>200</statusCode><data><buddy aimId=\"x\" state=\"online\"/></data></response>",
      "<a><b><c><d>deep</d></c></b></a>",
      "<?xml version=\"1.0\" encoding=\"utf-7\"?><a x=\"+BBY-\">+AGEAYg-</a>",
  };
  const char alphabet[] = "<>/=\"' !-?abx&;#\n\t\0\xC0\xD0\x96+";
  std::mt19937 rng(424242);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string doc;
    if (round % 4 == 0) {
      doc.resize(rng() % 64);
      for (char& ch : doc) ch = alphabet[rng() % (sizeof(alphabet) - 1)];
    } else {
      doc = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < edits && !doc.empty(); ++i) {
        const std::size_t at = rng() % doc.size();
        switch (rng() % 3) {
          case 0: doc[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
          case 1: doc.erase(at, 1 + rng() % 4); break;
          default: doc.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
        }
      }
    }
    std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
    if (round % 5 == 1) {  // as UTF-16, either order, sometimes with a mark
      const bool be = rng() % 2;
      std::vector<std::uint8_t> wide;
      if (rng() % 2) {
        wide.push_back(be ? 0xFE : 0xFF);
        wide.push_back(be ? 0xFF : 0xFE);
      }
      for (char ch : doc) {
        wide.push_back(be ? 0 : static_cast<std::uint8_t>(ch));
        wide.push_back(be ? static_cast<std::uint8_t>(ch) : 0);
      }
      bytes = wide;
    }
    XMLTag root(nullptr);
    bool ok = false;
    ASSERT_NO_THROW(ok = root.ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    if (!ok) continue;
    ++accepted;
    const XOBRA_CString written = root.ToString();
    // The written text reads again (a 16-bit reread may differ where a
    // decoded text begins with white space, so only the reread is required).
    XMLTag again(nullptr);
    if (!again.Parse(written)) {
      std::string hex;
      for (char16_t ch : written.View()) hex += std::to_string(static_cast<int>(ch)) + " ";
      ADD_FAILURE() << hex;
    }
    for (XMLTag* child : root.GetChildTags()) (void)child->GetValue();
  }
  EXPECT_GT(accepted, 100);
}
