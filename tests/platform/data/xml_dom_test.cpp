/*
 * Checks the XML DOM mostly through its text: a test parses or builds a tree, changes it, and
 * compares GetXml with an exact literal. That pins attribute order, escaping and the short form of
 * empty elements along with the tree itself. Failures are told apart by HRESULT: malformed text
 * gives E_XML_PARSE, while refused tree changes, names and paths give E_INVALIDARG. A node is
 * created by a document but shows up in its text only once it is attached. Each test makes its own
 * documents, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/data/xml_dom.h"
#include "tests/support/hresult_of.h"

namespace {

using velkin_test::HResultOf;

using platform::as;
using platform::Ref;
using platform::String;
using namespace platform::data;

// A stored login record is built through the element's owner document, with
// the attributes in the order they are set.
TEST(XmlDomTest, BuildsLoginRecordWithAttributeOrderKept) {
  auto doc = platform::make<XmlDocument>();
  auto login = doc->CreateElement(u"login");
  doc->AppendChild(login);
  const char16_t* names[] = {u"l", u"p", u"i", u"w", u"wb", u"n", u"s", u"f", u"a"};
  const char16_t* values[] = {u"user@x", u"", u"velkin", u"", u"", u"Nick", u"0", u"0", u"1"};
  for (int i = 0; i < 9; ++i) login->SetAttribute(names[i], values[i]);
  // Code that holds only an element can reach the right factory this way. A node made by another
  // document would be refused by AppendChild.
  auto child = login->OwnerDocument()->CreateElement(u"im_login");
  login->AppendChild(child);
  child->SetAttribute(u"l", u"c1");
  child->SetAttribute(u"i", u"tazu");
  // Setting an existing attribute keeps its place.
  login->SetAttribute(u"n", u"Nick2");
  // Empty attributes are written as name="" and not dropped, and n stays in sixth place although
  // it was set again last. An element without children takes the short form.
  EXPECT_EQ(doc->GetXml(),
            String(u"<login l=\"user@x\" p=\"\" i=\"velkin\" w=\"\" wb=\"\" n=\"Nick2\" s=\"0\" f=\"0\" a=\"1\">"
                   u"<im_login l=\"c1\" i=\"tazu\"/></login>"));
}

// The stored text nests one im_login inside another, so a search through all descendants of the
// first root_login would find three where a search of its children finds two.
TEST(XmlDomTest, ReadsStoredFormBack) {
  auto doc = XmlDocument::Parse(
      u"<logins><root_login l=\"a\" i=\"velkin\"><im_login l=\"k1\" i=\"tazu\"><im_login l=\"deep\" i=\"velkin\"/>"
      u"</im_login><other/><im_login l=\"k2\"/></root_login><root_login l=\"b\" i=\"tazu\"/></logins>");
  auto logins = doc->SelectSingleNode(u"logins");
  ASSERT_TRUE(logins);
  auto roots = logins->SelectNodes(u"root_login");
  ASSERT_EQ(roots->Length(), 2u);
  // Item past the end gives a null reference; GetAt is the accessor that throws.
  EXPECT_FALSE(roots->Item(2));
  auto first = roots->Item(0);
  auto attrs = first->Attributes();
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->GetNamedItem(u"l")->NodeValue(), String(u"a"));
  EXPECT_FALSE(attrs->GetNamedItem(u"p"));
  // "im_login" selects only the direct children of that name.
  auto kids = first->SelectNodes(u"im_login");
  ASSERT_EQ(kids->Length(), 2u);
  EXPECT_EQ(as<XmlElement>(kids->Item(0))->GetAttribute(u"l"), String(u"k1"));
  EXPECT_EQ(as<XmlElement>(kids->Item(1))->GetAttribute(u"l"), String(u"k2"));
  // A missing attribute reads as an empty string, the same as one stored empty. Only HasAttribute
  // tells the two apart.
  EXPECT_EQ(as<XmlElement>(kids->Item(1))->GetAttribute(u"i"), String());
  EXPECT_FALSE(as<XmlElement>(kids->Item(1))->HasAttribute(u"i"));
  // The document's own child is selected by name, nothing else is.
  EXPECT_FALSE(doc->SelectSingleNode(u"login"));
  // A bare name looks one level down. The root_login elements are grandchildren of the document,
  // so they are not found from here.
  EXPECT_FALSE(doc->SelectSingleNode(u"root_login"));
}

TEST(XmlDomTest, EscapesAndReadsBackEverySpecialCharacter) {
  // The \x01 escape ends at j because j is not a hex digit. A letter from a to f in that place
  // would be read as part of the escape and change the string.
  const String tricky(u"a&b<c>d\"e'f\tg\nh\ri\x01j\u00e9\u4e2d");
  auto doc = platform::make<XmlDocument>();
  auto r = doc->CreateElement(u"r");
  doc->AppendChild(r);
  r->SetAttribute(u"v", tricky);
  r->InnerText(tricky);
  // The same value is escaped differently in the two places. A parser turns a raw tab or newline
  // inside an attribute into a space, so there they become references, while in text they stay
  // raw. A raw carriage return would be read back as a newline anywhere, so it is a reference in
  // both. The apostrophe needs no escape because attributes are written in double quotes.
  EXPECT_EQ(doc->GetXml(), String(u"<r v=\"a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i&#1;j\u00e9\u4e2d\">"
                                  u"a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i&#1;j\u00e9\u4e2d</r>"));
  // XML 1.0 does not allow U+0001 even as a reference, so this round trip also requires the parser
  // to accept the &#1; that the writer produces.
  auto back = XmlDocument::Parse(doc->GetXml());
  EXPECT_EQ(back->DocumentElement()->GetAttribute(u"v"), tricky);
  EXPECT_EQ(back->DocumentElement()->InnerText(), tricky);
}

TEST(XmlDomTest, BadTextFailsWithTheParseError) {
  const char16_t* bad[] = {u"",
                           u"not xml",
                           u"<a>",
                           u"<a></b>",
                           u"<a/><b/>",
                           u"text<a/>",
                           u"<a/>text",
                           u"<a x='1' x='2'/>",
                           u"<a x=1/>",
                           u"<<a/>",
                           u"<a><!-- unterminated </a>",
                           u"\uFFFD\uFFFD"};
  for (const char16_t* text : bad) {
    SCOPED_TRACE(String(text).ToUtf8());
    EXPECT_EQ(HResultOf([&] { XmlDocument::Parse(text); }), E_XML_PARSE);
    // Starts out non-null, so the last check shows that a failed TryParse leaves null here and not
    // the earlier document.
    Ref<XmlDocument> out = platform::make<XmlDocument>();
    EXPECT_FALSE(XmlDocument::TryParse(text, &out));
    EXPECT_FALSE(out);
  }
}

// The new text must parse completely before the old tree is given up. "<broken>" goes wrong only
// at its end, where the closing tag is missing, so a loader that filled the document while reading
// would already have lost "keep".
TEST(XmlDomTest, FailedLoadLeavesTheDocumentAsItWas) {
  auto doc = XmlDocument::Parse(u"<keep a=\"1\"/>");
  EXPECT_THROW(doc->LoadXml(u"<broken>"), platform::Exception);
  EXPECT_EQ(doc->GetXml(), String(u"<keep a=\"1\"/>"));
  doc->LoadXml(u"<new/>");
  EXPECT_EQ(doc->GetXml(), String(u"<new/>"));
}

TEST(XmlDomTest, KeepsDeclarationCommentsAndDropsLayoutWhitespace) {
  auto doc = XmlDocument::Parse(
      u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE r>\n<r>\n  <i l=\"x\"/>\n  <!--c-->\n  <t> a b </t><![CDATA[<raw>]]></r>\n");
  EXPECT_EQ(doc->DocumentElement()->TagName(), String(u"r"));
  // The four are i, the comment, t and the CDATA section. The line breaks and indents between them
  // make no text nodes, but the spaces inside t survive because that text is not all whitespace.
  EXPECT_EQ(doc->DocumentElement()->ChildNodes()->Length(), 4u);
  // The DOCTYPE is not written back. The CDATA section stays one, so its angle brackets are not
  // escaped.
  EXPECT_EQ(doc->GetXml(), String(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r><i l=\"x\"/><!--c--><t> a b </t>"
                                  u"<![CDATA[<raw>]]></r>"));
  // CDATA content counts as inner text; the comment's "c" does not.
  EXPECT_EQ(doc->DocumentElement()->InnerText(), String(u" a b <raw>"));
  EXPECT_EQ(doc->FirstChild()->NodeType(), NodeType::ProcessingInstructionNode);
  EXPECT_EQ(doc->FirstChild()->NodeName(), String(u"xml"));
}

TEST(XmlDomTest, BuildsToastDocument) {
  auto doc = platform::make<XmlDocument>();
  auto toast = doc->CreateElement(u"toast");
  doc->AppendChild(toast);
  auto visual = doc->CreateElement(u"visual");
  toast->AppendChild(visual);
  auto binding = doc->CreateElement(u"binding");
  visual->AppendChild(binding);
  binding->SetAttribute(u"template", u"ToastText01");
  auto text = doc->CreateElement(u"text");
  // The text goes in before the id attribute, and both before the element is attached. None of
  // that order shows in the output.
  text->AppendChild(doc->CreateTextNode(u"Hi & bye"));
  text->SetAttribute(u"id", u"1");
  binding->AppendChild(text);
  EXPECT_EQ(doc->GetXml(), String(u"<toast><visual><binding template=\"ToastText01\"><text id=\"1\">Hi &amp; bye</text>"
                                  u"</binding></visual></toast>"));
  EXPECT_EQ(text->GetXml(), String(u"<text id=\"1\">Hi &amp; bye</text>"));
  EXPECT_EQ(text->GetAttributeNode(u"id")->GetXml(), String(u"id=\"1\""));
}

TEST(XmlDomTest, NodesKeepTheirDocumentAliveAndKeepIdentity) {
  // Declared outside the block so that it outlives the local document reference. After the brace,
  // only what the element itself holds can keep the document alive.
  Ref<XmlElement> root;
  {
    auto doc = XmlDocument::Parse(u"<r><c/></r>");
    root = doc->DocumentElement();
    EXPECT_EQ(doc->DocumentElement(), root);
  }
  auto owner = root->OwnerDocument();
  ASSERT_TRUE(owner);
  // The reference taken before the document handle went away must equal the one handed out now, so
  // callers may compare nodes by reference.
  EXPECT_EQ(owner->DocumentElement(), root);
  root->AppendChild(owner->CreateElement(u"d"));
  EXPECT_EQ(owner->GetXml(), String(u"<r><c/><d/></r>"));
  EXPECT_EQ(root->FirstChild()->ParentNode(), Ref<platform::data::IXmlNode>(root));
  EXPECT_EQ(root->FirstChild()->NextSibling()->NodeName(), String(u"d"));
  EXPECT_FALSE(root->LastChild()->NextSibling());
  EXPECT_FALSE(root->FirstChild()->PreviousSibling());
}

TEST(XmlDomTest, TreeChangesFollowTheDomRules) {
  auto doc = XmlDocument::Parse(u"<r><a><b/></a><c/></r>");
  auto r = doc->DocumentElement();
  auto a = as<XmlElement>(r->FirstChild());
  auto b = a->FirstChild();
  auto c = r->LastChild();
  // A node into its own subtree, or into itself.
  EXPECT_EQ(HResultOf([&] { b->AppendChild(a); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { a->AppendChild(a); }), platform::E_INVALIDARG);
  // A node of another document.
  auto other = platform::make<XmlDocument>();
  // A foreign node is not adopted silently; ImportNode makes a copy that belongs to the target
  // document.
  EXPECT_EQ(HResultOf([&] { r->AppendChild(other->CreateElement(u"x")); }), platform::E_INVALIDARG);
  // A second document element, text at the document level, children of a text.
  EXPECT_EQ(HResultOf([&] { doc->AppendChild(doc->CreateElement(u"second")); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([&] { doc->AppendChild(doc->CreateTextNode(u"t")); }), platform::E_INVALIDARG);
  auto t = doc->CreateTextNode(u"t");
  EXPECT_EQ(HResultOf([&] { t->AppendChild(doc->CreateElement(u"x")); }), platform::E_INVALIDARG);
  // Removing a node that is not a child.
  EXPECT_EQ(HResultOf([&] { r->RemoveChild(b); }), platform::E_INVALIDARG);
  // Every refusal has to come before anything is detached. If AppendChild unlinked the node first
  // and checked afterwards, the first case would already have taken a out of r.
  EXPECT_EQ(doc->GetXml(), String(u"<r><a><b/></a><c/></r>"));

  // Moving, inserting, replacing, removing.
  r->AppendChild(b);
  // Appending a node that already has a parent moves it: b leaves a, which is then empty and
  // written in the short form.
  EXPECT_EQ(doc->GetXml(), String(u"<r><a/><c/><b/></r>"));
  r->InsertBefore(b, a);
  EXPECT_EQ(doc->GetXml(), String(u"<r><b/><a/><c/></r>"));
  auto old = r->ReplaceChild(doc->CreateElement(u"n"), c);
  // ReplaceChild hands back the node that was taken out, the same reference as before and now
  // without a parent.
  EXPECT_EQ(old, c);
  EXPECT_FALSE(c->ParentNode());
  r->RemoveChild(a);
  EXPECT_EQ(doc->GetXml(), String(u"<r><b/><n/></r>"));
  // A removed node can be put back.
  r->AppendChild(a);
  EXPECT_EQ(doc->GetXml(), String(u"<r><b/><n/><a/></r>"));
  // The document element may be replaced.
  doc->ReplaceChild(doc->CreateElement(u"z"), r);
  // A second root is refused by AppendChild, but a replacement passes because the document still
  // ends up with one element.
  EXPECT_EQ(doc->GetXml(), String(u"<z/>"));
}

TEST(XmlDomTest, RefusesNamesThatWouldBreakTheText) {
  auto doc = platform::make<XmlDocument>();
  // Written out unchecked, such names would alter the markup: "a b" would read as an element a
  // followed by an attribute. Digits and hyphens are refused only at the start, as "x:y.z-1" below
  // shows.
  const char16_t* bad[] = {u"", u"1a", u"a b", u"a<b", u"a\"", u"-x", u"a=b"};
  for (const char16_t* name : bad) {
    SCOPED_TRACE(String(name).ToUtf8());
    EXPECT_EQ(HResultOf([&] { doc->CreateElement(name); }), platform::E_INVALIDARG);
    // Never attached, so a new element on each round does not run into the limit of one document
    // element.
    auto e = doc->CreateElement(u"e");
    EXPECT_EQ(HResultOf([&] { e->SetAttribute(name, u"v"); }), platform::E_INVALIDARG);
  }
  EXPECT_TRUE(IsValidXmlName(u"tazu_aol_token_v2"));
  EXPECT_TRUE(IsValidXmlName(u"x:y.z-1"));
  EXPECT_TRUE(IsValidXmlName(u"\u0438\u043c\u044f"));
}

TEST(XmlDomTest, AttributeNodesAndMaps) {
  auto doc = XmlDocument::Parse(u"<r a=\"1\" b=\"2\"/>");
  auto r = doc->DocumentElement();
  auto map = r->Attributes();
  ASSERT_EQ(map->Length(), 2u);
  EXPECT_EQ(map->Item(1)->NodeName(), String(u"b"));
  EXPECT_FALSE(map->Item(2));
  EXPECT_THROW(map->GetAt(2), platform::OutOfBoundsException);
  auto attr = doc->CreateAttribute(u"c");
  attr->Value(u"3");
  // Setting the node through the map attaches it to r, as OwnerElement then shows.
  map->SetNamedItem(attr);
  EXPECT_EQ(attr->OwnerElement(), r);
  auto replaced = doc->CreateAttribute(u"a");
  replaced->Value(u"9");
  auto old = r->SetAttributeNode(replaced);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Value(), String(u"1"));
  // The new a node takes the place of the old one and does not go to the end, so the order is
  // still a, b, c.
  EXPECT_EQ(doc->GetXml(), String(u"<r a=\"9\" b=\"2\" c=\"3\"/>"));
  // An attribute in use by one element cannot be set on another.
  auto other = doc->CreateElement(u"o");
  EXPECT_EQ(HResultOf([&] { other->SetAttributeNode(attr); }), platform::E_INVALIDARG);
  EXPECT_EQ(map->RemoveNamedItem(u"b")->NodeValue(), String(u"2"));
  // Removing a name that is no longer there gives null and does not throw.
  EXPECT_FALSE(map->RemoveNamedItem(u"b"));
  r->RemoveAttribute(u"a");
  EXPECT_EQ(doc->GetXml(), String(u"<r c=\"3\"/>"));
  // A document node has no attribute map at all: the result is null, not an empty map.
  EXPECT_FALSE(doc->Attributes());
}

TEST(XmlDomTest, InnerTextAndNodeValues) {
  auto doc = XmlDocument::Parse(u"<r><p id=\"1\">3</p><p id=\"x\">a<b>b</b>c</p></r>");
  auto r = doc->DocumentElement();
  // Text is gathered depth first in document order: "3" from the first p, then "a", "b" and "c"
  // from the second, with nothing put between them.
  EXPECT_EQ(r->InnerText(), String(u"3abc"));
  auto p = r->LastChild();
  // Setting the text replaces all children, the nested b included, but leaves the attributes
  // alone.
  p->InnerText(u"new");
  EXPECT_EQ(doc->GetXml(), String(u"<r><p id=\"1\">3</p><p id=\"x\">new</p></r>"));
  // An empty string leaves no child behind, not even an empty text node, which is why p is written
  // as <p id="x"/> below.
  p->InnerText(String());
  EXPECT_FALSE(p->HasChildNodes());
  EXPECT_EQ(r->NodeValue(), String());
  // An element has no value of its own: reading gives an empty string and writing does nothing,
  // without an error. On a text node the same setter changes the content.
  r->NodeValue(u"ignored");
  EXPECT_EQ(doc->GetXml(), String(u"<r><p id=\"1\">3</p><p id=\"x\"/></r>"));
  auto text = r->FirstChild()->FirstChild();
  EXPECT_EQ(text->NodeName(), String(u"#text"));
  text->NodeValue(u"4");
  EXPECT_EQ(r->FirstChild()->InnerText(), String(u"4"));
}

TEST(XmlDomTest, XPathSubset) {
  auto doc = XmlDocument::Parse(
      u"<r><i l=\"a\" p=\"velkin\"><c l=\"1\"/><c l=\"2\"/></i><i l=\"b\" p=\"tazu\"><c l=\"3\"/></i>"
      u"<n>x</n></r>");
  // Each row gives a path, its starting node, the number of hits and a label for the first.
  // Positions count from 1, so i[2] is the element with l="b". A leading slash starts at the
  // document even when the search is called on the root. A node reached twice counts once: both i
  // elements lead to the same parent in "./i/..", which gives one hit.
  struct Case {
    const char16_t* path;
    const char16_t* from;  // "doc" or "root"
    int count;
    const char16_t* first;  // l attribute or node name of the first hit
  } cases[] = {
      {u"r", u"doc", 1, u"r"},
      {u"/r/i", u"root", 2, u"a"},
      {u"i", u"root", 2, u"a"},
      {u"i[2]", u"root", 1, u"b"},
      {u"i[last()]", u"root", 1, u"b"},
      {u"i[@p='tazu']/c", u"root", 1, u"3"},
      {u"i[@p!=\"tazu\"]/c", u"root", 2, u"1"},
      {u"//c", u"root", 3, u"1"},
      {u"i//c[@l='2']", u"root", 1, u"2"},
      {u"*", u"root", 3, u"a"},
      {u"n[text()='x']", u"root", 1, u"n"},
      {u"*[n='x']", u"doc", 1, u"r"},
      {u"i/@l", u"root", 2, u"l"},
      {u"i[@missing]", u"root", 0, nullptr},
      {u"./i/..", u"root", 1, u"r"},
      {u"child::i/attribute::p", u"root", 2, u"p"},
      {u"nothing/here", u"root", 0, nullptr},
      {u"/", u"root", 1, u"#document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.path).ToUtf8());
    Ref<IXmlNode> from = std::u16string_view(c.from) == u"doc" ? Ref<IXmlNode>(doc) : Ref<IXmlNode>(doc->DocumentElement());
    auto list = from->SelectNodes(c.path);
    ASSERT_EQ(list->Length(), static_cast<std::uint32_t>(c.count));
    if (c.count == 0) {
      // Without hits the list is empty and the single-node form gives null. The loop must move on
      // here, since "first" is a null pointer in these rows.
      EXPECT_FALSE(from->SelectSingleNode(c.path));
      continue;
    }
    auto first = list->Item(0);
    // Null when the hit is an attribute or the document, so the label falls back to the node name:
    // "i/@l" expects "l", the attribute's name and not its value.
    auto e = as<XmlElement>(first);
    String label = e && e->HasAttribute(u"l") ? e->GetAttribute(u"l") : first->NodeName();
    EXPECT_EQ(label, String(c.first));
    EXPECT_EQ(from->SelectSingleNode(c.path), first);
  }
  // Unsupported or unfinished paths must fail and not return an empty list, or a caller could not
  // tell them from a path that matches nothing.
  const char16_t* unsupported[] = {u"", u"count(i)", u"i[", u"i[@l='a'", u"i | n", u"following::i", u"i[position()>1]"};
  for (const char16_t* path : unsupported) {
    SCOPED_TRACE(String(path).ToUtf8());
    EXPECT_EQ(HResultOf([&] { doc->SelectNodes(path); }), platform::E_INVALIDARG);
  }
}

TEST(XmlDomTest, ChildNodesIsLiveAndSelectionIsFixed) {
  auto doc = XmlDocument::Parse(u"<r><a/></r>");
  auto r = doc->DocumentElement();
  auto live = r->ChildNodes();
  // Taken before b is added, so it stays at one entry while the live list grows to two.
  auto fixed = r->SelectNodes(u"*");
  r->AppendChild(doc->CreateElement(u"b"));
  EXPECT_EQ(live->Length(), 2u);
  EXPECT_EQ(fixed->Length(), 1u);
  EXPECT_THROW(live->GetAt(2), platform::OutOfBoundsException);
  // Counts the descendants a and b, but not r itself.
  EXPECT_EQ(r->GetElementsByTagName(u"*")->Length(), 2u);
  EXPECT_EQ(doc->GetElementsByTagName(u"b")->Length(), 1u);
}

TEST(XmlDomTest, CloneAndImport) {
  auto doc = XmlDocument::Parse(u"<r x=\"1\"><c>t</c></r>");
  auto r = doc->DocumentElement();
  // A shallow clone keeps the attributes and drops the children.
  auto shallow = r->CloneNode(false);
  EXPECT_EQ(shallow->GetXml(), String(u"<r x=\"1\"/>"));
  EXPECT_FALSE(shallow->ParentNode());
  auto deep = r->CloneNode(true);
  EXPECT_EQ(deep->GetXml(), String(u"<r x=\"1\"><c>t</c></r>"));
  auto other = platform::make<XmlDocument>();
  auto imported = other->ImportNode(r, true);
  other->AppendChild(imported);
  // Changes only the imported copy; the source document still has x="1" afterwards.
  as<XmlElement>(imported)->SetAttribute(u"x", u"2");
  EXPECT_EQ(other->GetXml(), String(u"<r x=\"2\"><c>t</c></r>"));
  EXPECT_EQ(doc->GetXml(), String(u"<r x=\"1\"><c>t</c></r>"));
  auto copy = doc->CloneNode(true);
  EXPECT_EQ(copy->GetXml(), doc->GetXml());
  EXPECT_NE(copy->OwnerDocument(), doc);
}

TEST(XmlDomTest, DeepNestingNeitherCrashesNorRecurses) {
  // Deep enough to exhaust an ordinary call stack if parsing, writing, searching or cloning used
  // one call per level.
  const int depth = 100000;
  std::u16string text;
  for (int i = 0; i < depth; ++i) text += u"<a>";
  for (int i = 0; i < depth; ++i) text += u"</a>";
  auto doc = XmlDocument::Parse(text);
  // Each level takes 7 characters, 700,000 in all. The innermost "<a></a>" shrinks from 7 to 4,
  // which leaves 699,997.
  EXPECT_EQ(doc->GetXml().Length(), text.size() - 3);  // the innermost becomes <a/>
  EXPECT_EQ(doc->SelectNodes(u"//a")->Length(), static_cast<std::uint32_t>(depth));
  auto copy = doc->DocumentElement()->CloneNode(true);
  // Both trees are released when the test ends, so tearing them down must cope with the same
  // depth.
  EXPECT_TRUE(copy->HasChildNodes());
}

}  // namespace
