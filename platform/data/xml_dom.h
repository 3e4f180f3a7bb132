// An XML document object model in the shape of Windows.Data.Xml.Dom: a
// document of nodes that can be loaded from text, built and changed through
// the node calls, searched with simple XPath location paths and written back
// as compact XML text (no declaration unless the document holds one, no
// indentation). Attribute order and child order are kept as built or read.
//
// Every node keeps its whole document alive, so an element taken from a
// document stays usable after the document handle is dropped. Like the
// platform's DOM it is not synchronised: one thread at a time per document.
//
// Failures throw platform::Exception: E_XML_PARSE for text that is not a
// well-formed document, E_INVALIDARG for a bad name, a bad XPath or a tree
// change that the DOM forbids (a node into its own subtree, a node of another
// document, a second document element).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/box.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::data {

// Load failure of XML text (MSXML's "invalid at the top level of the document").
constexpr HRESULT E_XML_PARSE = static_cast<HRESULT>(0xC00CE556u);

enum class NodeType : std::int32_t {
  Invalid = 0,
  ElementNode = 1,
  AttributeNode = 2,
  TextNode = 3,
  DataSectionNode = 4,
  EntityReferenceNode = 5,
  EntityNode = 6,
  ProcessingInstructionNode = 7,
  CommentNode = 8,
  DocumentNode = 9,
  DocumentTypeNode = 10,
  DocumentFragmentNode = 11,
  NotationNode = 12,
};

class XmlDocument;
class XmlElement;
class XmlAttribute;
class XmlText;
class XmlNodeList;
class XmlNamedNodeMap;

namespace detail {
struct XmlDocState;
struct XmlNodeImpl;
}  // namespace detail

// Any node of a document. The concrete classes below add the calls of their
// kind; `platform::as<XmlElement>(node)` tells the kinds apart.
class IXmlNode : public Object {
 public:
  ~IXmlNode() override;

  platform::data::NodeType NodeType() const;
  // "#document", "#text", "#cdata-section", "#comment"; the tag name of an
  // element, the name of an attribute, the target of a processing instruction.
  String NodeName() const;
  // The text of an attribute, text, comment, CDATA or processing instruction;
  // empty for elements and documents. Setting it on those does nothing.
  String NodeValue() const;
  void NodeValue(const String& value);

  Ref<IXmlNode> ParentNode() const;
  Ref<XmlNodeList> ChildNodes() const;  // live: follows later changes
  Ref<IXmlNode> FirstChild() const;
  Ref<IXmlNode> LastChild() const;
  Ref<IXmlNode> PreviousSibling() const;
  Ref<IXmlNode> NextSibling() const;
  // The attributes of an element (live); null for every other kind.
  Ref<XmlNamedNodeMap> Attributes() const;
  bool HasChildNodes() const;
  // The document this node belongs to; null for the document itself.
  Ref<XmlDocument> OwnerDocument() const;

  // Tree changes. A node that already has a parent is moved. Each returns
  // the node that was inserted, replaced or removed.
  Ref<IXmlNode> AppendChild(const Ref<IXmlNode>& newChild);
  Ref<IXmlNode> InsertBefore(const Ref<IXmlNode>& newChild, const Ref<IXmlNode>& referenceChild);
  Ref<IXmlNode> ReplaceChild(const Ref<IXmlNode>& newChild, const Ref<IXmlNode>& referenceChild);
  Ref<IXmlNode> RemoveChild(const Ref<IXmlNode>& child);
  // A copy in the same document, without a parent; `deep` copies the subtree.
  Ref<IXmlNode> CloneNode(bool deep) const;

  // The concatenated text of all text and CDATA descendants. Setting it
  // replaces every child with one text node (none for the empty text).
  String InnerText() const;
  void InnerText(const String& text);

  // XPath location paths, evaluated with this node as the context. The
  // subset understood: absolute and relative paths, "/", "//", ".", "..",
  // "*", names, "@name", "@*", node(), text(), comment(), and predicates
  // [n], [last()], [@a], [@a='v'], [name], [name='v'], [text()='v'].
  Ref<IXmlNode> SelectSingleNode(const String& xpath) const;
  Ref<XmlNodeList> SelectNodes(const String& xpath) const;

  // This node and its subtree as compact XML text.
  String GetXml() const;

  String GetRuntimeClassName() const override;

  // For the implementation.
  detail::XmlNodeImpl* Impl() const noexcept { return node_; }
  const std::shared_ptr<detail::XmlDocState>& State() const noexcept { return doc_; }

 protected:
  IXmlNode(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node);

  std::shared_ptr<detail::XmlDocState> doc_;
  detail::XmlNodeImpl* node_;

  friend Ref<IXmlNode> WrapNode(const std::shared_ptr<detail::XmlDocState>&, detail::XmlNodeImpl*);
};

class XmlElement final : public IXmlNode {
 public:
  XmlElement(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node) : IXmlNode(std::move(doc), node) {}

  String TagName() const;
  // The attribute's value, or the empty text when the element has none.
  String GetAttribute(const String& name) const;
  // Sets the value; a new attribute goes after the existing ones.
  void SetAttribute(const String& name, const String& value);
  void RemoveAttribute(const String& name);
  bool HasAttribute(const String& name) const;
  Ref<XmlAttribute> GetAttributeNode(const String& name) const;
  // Adds the attribute node (replacing one of the same name, which is returned).
  Ref<XmlAttribute> SetAttributeNode(const Ref<XmlAttribute>& attribute);
  Ref<XmlAttribute> RemoveAttributeNode(const Ref<XmlAttribute>& attribute);
  // Descendant elements with that tag name ("*" for all), in document order.
  Ref<XmlNodeList> GetElementsByTagName(const String& name) const;
};

class XmlAttribute final : public IXmlNode {
 public:
  XmlAttribute(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node) : IXmlNode(std::move(doc), node) {}
  String Name() const;
  String Value() const;
  void Value(const String& value);
  bool Specified() const { return true; }
  // The element that holds the attribute, or null.
  Ref<XmlElement> OwnerElement() const;
};

// Text, CDATA sections and comments share the character-data calls.
class XmlCharacterData : public IXmlNode {
 public:
  String Data() const;
  void Data(const String& data);
  std::uint32_t Length() const;
  void AppendData(const String& data);

 protected:
  using IXmlNode::IXmlNode;
};

class XmlText final : public XmlCharacterData {
 public:
  XmlText(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node) : XmlCharacterData(std::move(doc), node) {}
};

class XmlCDataSection final : public XmlCharacterData {
 public:
  XmlCDataSection(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node)
      : XmlCharacterData(std::move(doc), node) {}
};

class XmlComment final : public XmlCharacterData {
 public:
  XmlComment(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node) : XmlCharacterData(std::move(doc), node) {}
};

class XmlProcessingInstruction final : public IXmlNode {
 public:
  XmlProcessingInstruction(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node)
      : IXmlNode(std::move(doc), node) {}
  String Target() const;
  String Data() const;
  void Data(const String& data);
};

class XmlDocument final : public IXmlNode {
 public:
  // A new, empty document.
  XmlDocument();
  // A handle on an existing document (used by OwnerDocument).
  XmlDocument(std::shared_ptr<detail::XmlDocState> doc, detail::XmlNodeImpl* node) : IXmlNode(std::move(doc), node) {}

  // Replaces the content with the parsed text. Whitespace-only text between
  // elements is dropped; a DOCTYPE is skipped. Throws E_XML_PARSE for text
  // that is not one well-formed document; the content is then left as it was.
  void LoadXml(const String& xml);
  // A new document parsed from the text (throws as LoadXml).
  static Ref<XmlDocument> Parse(const String& xml);
  // Like Parse, but answers false instead of throwing.
  static bool TryParse(const String& xml, Ref<XmlDocument>* result);

  Ref<XmlElement> DocumentElement() const;

  // New nodes of this document, not yet in its tree.
  Ref<XmlElement> CreateElement(const String& tagName);
  Ref<XmlAttribute> CreateAttribute(const String& name);
  Ref<XmlText> CreateTextNode(const String& data);
  Ref<XmlCDataSection> CreateCDataSection(const String& data);
  Ref<XmlComment> CreateComment(const String& data);
  Ref<XmlProcessingInstruction> CreateProcessingInstruction(const String& target, const String& data);
  // A copy of a node of any document, owned by this one.
  Ref<IXmlNode> ImportNode(const Ref<IXmlNode>& node, bool deep);

  Ref<XmlNodeList> GetElementsByTagName(const String& name) const;
};

// An ordered list of nodes: the result of a selection (fixed) or the
// children of a node (live).
class XmlNodeList final : public Object {
 public:
  explicit XmlNodeList(std::vector<Ref<IXmlNode>> nodes);
  explicit XmlNodeList(Ref<IXmlNode> liveParent);

  std::uint32_t Length() const;
  // The node at the index, or null past the end.
  Ref<IXmlNode> Item(std::uint32_t index) const;
  // Collection form: GetAt throws OutOfBoundsException past the end.
  std::uint32_t Size() const { return Length(); }
  Ref<IXmlNode> GetAt(std::uint32_t index) const;
  std::vector<Ref<IXmlNode>> Items() const;
  String GetRuntimeClassName() const override;

 private:
  std::vector<Ref<IXmlNode>> nodes_;
  Ref<IXmlNode> parent_;
};

// The attributes of an element, in their order (live).
class XmlNamedNodeMap final : public Object {
 public:
  explicit XmlNamedNodeMap(Ref<XmlElement> owner) : owner_(std::move(owner)) {}

  std::uint32_t Length() const;
  Ref<IXmlNode> Item(std::uint32_t index) const;  // null past the end
  std::uint32_t Size() const { return Length(); }
  Ref<IXmlNode> GetAt(std::uint32_t index) const;  // throws past the end
  // The attribute of that name, or null.
  Ref<IXmlNode> GetNamedItem(const String& name) const;
  Ref<IXmlNode> SetNamedItem(const Ref<IXmlNode>& node);
  // Removes and returns the attribute of that name, or null.
  Ref<IXmlNode> RemoveNamedItem(const String& name);
  String GetRuntimeClassName() const override;

 private:
  Ref<XmlElement> owner_;
};

// The handle object of an internal node (the same object while one is alive).
Ref<IXmlNode> WrapNode(const std::shared_ptr<detail::XmlDocState>& doc, detail::XmlNodeImpl* node);

// True when `name` is a valid XML name (as CreateElement and SetAttribute require).
bool IsValidXmlName(std::u16string_view name);

}  // namespace platform::data
