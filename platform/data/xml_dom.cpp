/*
 * Keeps each XML document as a tree of plain nodes owned by one shared state, and hands nodes out
 * through counted handles that hold that state alive. Text comes in through ParseToState, which
 * copies the tree pugixml built into a fresh state, and goes out through Serialize. WrapNode is
 * the bridge from a node to its handle and reuses a live handle where it can. InsertBefore and
 * ReplaceChild check first, then detach, then relink, so a refused call leaves the tree as it was.
 * Detaching unlinks a node but leaves it in the arena, so handles on it stay usable and it can be
 * inserted again. Tree walks here keep explicit work lists instead of recursing.
 */
#include "platform/data/xml_dom.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/core/exception.h"
#include "platform/data/xml_dom_impl.h"

namespace platform::data {

using detail::XmlDocState;
using detail::XmlNodeImpl;

namespace detail {

// The root is an ordinary arena node of the document kind, so the functions that walk or edit
// children need no special case for the top level.
XmlDocState::XmlDocState() { root = NewNode(platform::data::NodeType::DocumentNode); }

// The arena owns the node; the returned pointer is borrowed and the caller does the linking. Since
// the arena holds pointers, its growth moves those pointers and not the nodes, so node addresses
// taken earlier stay valid.
XmlNodeImpl* XmlDocState::NewNode(platform::data::NodeType type, String name, String value) {
  auto node = std::make_unique<XmlNodeImpl>();
  node->type = type;
  node->name = std::move(name);
  node->value = std::move(value);
  XmlNodeImpl* raw = node.get();
  arena.push_back(std::move(node));
  return raw;
}

}  // namespace detail

namespace {

// Being noreturn lets callers use a pointer right after the check that refused null, and lets a
// switch case end with this call without falling into the next one.
[[noreturn]] void Invalid(const char* what) { throw InvalidArgumentException(what); }

// XML 1.0 name characters; a surrogate is taken as part of a pair
// (supplementary characters are allowed in names).
bool IsNameStart(char16_t c) {
  // The gaps between the ranges are deliberate limits: 0xD7 and 0xF7 are the multiplication and
  // division signs and 0x37E is the Greek question mark, none of which may stand in a name.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xDFFF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

// Adds what may follow the first character but not open a name: "a-1" passes as a name, while "1a"
// and "-a" fail on their first character.
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// These are the two kinds that can hold children; CheckInsert refuses other parents on this test.
bool IsElementOrDocument(const XmlNodeImpl* n) {
  return n->type == NodeType::ElementNode || n->type == NodeType::DocumentNode;
}

bool IsTextLike(const XmlNodeImpl* n) {
  return n->type == NodeType::TextNode || n->type == NodeType::DataSectionNode;
}

// A parent keeps attributes and children in separate lists, so the kind of the node decides which
// list to clean. A node without a parent is left alone, which lets callers detach newly created
// nodes without asking first.
void Detach(XmlNodeImpl* node) {
  XmlNodeImpl* p = node->parent;
  if (p == nullptr) return;
  auto& list = node->type == NodeType::AttributeNode ? p->attributes : p->children;
  list.erase(std::remove(list.begin(), list.end(), node), list.end());
  node->parent = nullptr;
}

// Gives list.size() when the node is not in the list, so callers must test the result against the
// size before using it as an index.
std::size_t IndexIn(const std::vector<XmlNodeImpl*>& list, const XmlNodeImpl* node) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), node) - list.begin());
}

// The concrete handle class of a node kind.
Ref<IXmlNode> NewWrapper(const std::shared_ptr<XmlDocState>& doc, XmlNodeImpl* node) {
  // Callers convert the result with as<XmlElement> and the like, so the class made here has to
  // agree with the node's type. A new kind needs a case here as well as in GetRuntimeClassName and
  // WriteLeaf.
  switch (node->type) {
    case NodeType::ElementNode: return make<XmlElement>(doc, node);
    case NodeType::AttributeNode: return make<XmlAttribute>(doc, node);
    case NodeType::TextNode: return make<XmlText>(doc, node);
    case NodeType::DataSectionNode: return make<XmlCDataSection>(doc, node);
    case NodeType::CommentNode: return make<XmlComment>(doc, node);
    case NodeType::ProcessingInstructionNode: return make<XmlProcessingInstruction>(doc, node);
    case NodeType::DocumentNode: return make<XmlDocument>(doc, node);
    default: throw FailureException("unexpected XML node kind");
  }
}

// WrapNode reads through the node pointer at once, so null has to be turned into an empty
// reference before it.
Ref<IXmlNode> WrapOrNull(const std::shared_ptr<XmlDocState>& doc, XmlNodeImpl* node) {
  return node == nullptr ? Ref<IXmlNode>() : WrapNode(doc, node);
}

// Checks that `child` may be placed below `parent`, at the place of
// `replacing` (or in addition when null).
void CheckInsert(const std::shared_ptr<XmlDocState>& doc, XmlNodeImpl* parent, const Ref<IXmlNode>& child,
                 XmlNodeImpl* replacing) {
  // Callers run this before they touch a list. The order of the first checks matters too: the
  // handle must be non-null before its state is read.
  if (!child) Invalid("no node to insert");
  // Two handles are of the same document when they share the same state object. A node linked in
  // from another state would be freed with that state's arena while this tree still pointed at it;
  // ImportNode makes a copy for such cases.
  if (child->State() != doc) Invalid("the node belongs to another document");
  XmlNodeImpl* c = child->Impl();
  if (!IsElementOrDocument(parent)) Invalid("this node cannot have children");
  if (c->type == NodeType::DocumentNode || c->type == NodeType::AttributeNode) Invalid("this node cannot be a child");
  // The walk starts at the parent itself, so inserting a node into itself is refused along with
  // inserting it below one of its descendants. A cycle would keep Serialize and the other walks
  // from ending.
  for (XmlNodeImpl* a = parent; a != nullptr; a = a->parent) {
    if (a == c) Invalid("a node cannot be inserted into its own subtree");
  }
  if (parent->type == NodeType::DocumentNode) {
    if (IsTextLike(c)) Invalid("text cannot be a child of the document");
    if (c->type == NodeType::ElementNode) {
      for (XmlNodeImpl* k : parent->children) {
        // Keeps the document at one element at most. The node being moved does not count against
        // itself, so the document element can be appended again to move it behind a comment, and
        // the node being replaced does not count because it is about to leave.
        if (k->type == NodeType::ElementNode && k != c && k != replacing) Invalid("the document already has an element");
      }
    }
  }
}

// ---------------------------------------------------------------- writing

void AppendNumericRef(std::u16string& out, char16_t c) {
  // The digits are plain ASCII, so widening them one by one to char16_t is exact. A carriage
  // return, code 13, becomes "&#13;".
  std::string digits = "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
  out.append(digits.begin(), digits.end());
}

// Used for element text and for attribute values; the flag turns on the extra escapes that are
// needed between double quotes.
void AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute) {
  for (char16_t c : text) {
    switch (c) {
      case u'&': out.append(u"&amp;"); break;
      case u'<': out.append(u"&lt;"); break;
      // Escaping this sign keeps the sequence "]]>" out of element text, where XML does not allow
      // it.
      case u'>': out.append(u"&gt;"); break;
      case u'"':
        if (attribute) out.append(u"&quot;");
        else out.push_back(c);
        break;
      case u'\n':
        // A reader turns a literal line break or tab inside an attribute value into a space.
        // Written as "&#10;" or "&#9;" it comes back unchanged, while in element text it can stand
        // as it is.
        if (attribute) AppendNumericRef(out, c);
        else out.push_back(c);
        break;
      case u'\t':
        if (attribute) AppendNumericRef(out, c);
        else out.push_back(c);
        break;
      default:
        // Carriage returns and other control characters would be lost or
        // refused by a reader; a character reference keeps them.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) AppendNumericRef(out, c);
        else out.push_back(c);
        break;
    }
  }
}

void AppendCData(std::u16string& out, std::u16string_view data) {
  // "]]>" cannot stand inside a section: split it across two.
  out.append(u"<![CDATA[");
  // Cuts after the two brackets, so that neither part holds the full end mark. For "a]]>b" the hit
  // is at 1: "a]]" is written, the section is closed and reopened, pos becomes 3, and ">b"
  // follows. The result is "<![CDATA[a]]]]><![CDATA[>b]]>", which reads back as "a]]>b".
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = data.find(u"]]>", pos);
    if (hit == std::u16string_view::npos) break;
    out.append(data.substr(pos, hit + 2 - pos));
    out.append(u"]]><![CDATA[");
    pos = hit + 2;
  }
  out.append(data.substr(pos));
  out.append(u"]]>");
}

// Writes the kinds that have no children to visit. Serialize calls it for the attributes inside a
// start tag too, and an attribute taken as the starting node is written the same way, as
// name="value".
void WriteLeaf(std::u16string& out, const XmlNodeImpl* n) {
  switch (n->type) {
    case NodeType::TextNode: AppendEscaped(out, n->value.View(), false); break;
    case NodeType::DataSectionNode: AppendCData(out, n->value.View()); break;
    case NodeType::CommentNode:
      out.append(u"<!--").append(n->value.View()).append(u"-->");
      break;
    case NodeType::ProcessingInstructionNode:
      out.append(u"<?").append(n->name.View());
      // The space separates target and data, so it is left out with empty data: "<?target?>".
      if (!n->value.IsEmpty()) out.append(u" ").append(n->value.View());
      out.append(u"?>");
      break;
    case NodeType::AttributeNode:
      out.append(n->name.View()).append(u"=\"");
      AppendEscaped(out, n->value.View(), true);
      out.append(u"\"");
      break;
    default: break;
  }
}

// Iterative, so a deep tree cannot exhaust the stack.
std::u16string Serialize(const XmlNodeImpl* start) {
  std::u16string out;
  struct Frame {
    const XmlNodeImpl* node;
    std::size_t next;  // next child to write
  };
  std::vector<Frame> stack;
  // Writes the opening part of a node and pushes a frame when children are still to come. A
  // childless element is closed at once as "<a/>" and gets no frame, so the end tag below belongs
  // to elements that had a ">" written. A document pushes a frame but writes nothing of its own.
  auto open = [&](const XmlNodeImpl* n) {
    if (n->type == NodeType::ElementNode) {
      out.push_back(u'<');
      out.append(n->name.View());
      for (const XmlNodeImpl* a : n->attributes) {
        out.push_back(u' ');
        WriteLeaf(out, a);
      }
      if (n->children.empty()) {
        out.append(u"/>");
        return;
      }
      out.push_back(u'>');
      stack.push_back({n, 0});
    } else if (n->type == NodeType::DocumentNode) {
      stack.push_back({n, 0});
    } else {
      WriteLeaf(out, n);
    }
  };
  open(start);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.node->children.size()) {
      // The index moves on here, before open can push a frame and relocate the ones in the vector;
      // on return the loop fetches the top frame afresh.
      const XmlNodeImpl* child = f.node->children[f.next++];
      open(child);  // may grow the stack: `f` is not used after this
      continue;
    }
    // Reached when the children of the top frame are used up. Nested elements have popped their
    // frames by then, so end tags come out innermost first; a document frame just goes away.
    if (f.node->type == NodeType::ElementNode) {
      out.append(u"</").append(f.node->name.View()).push_back(u'>');
    }
    stack.pop_back();
  }
  return out;
}

// ---------------------------------------------------------------- reading

// Fragment mode keeps text at the top level, so it can be refused below.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;

// Parses into a fresh state; throws E_XML_PARSE for anything that is not one
// well-formed document.
std::shared_ptr<XmlDocState> ParseToState(const String& xml) {
  // The parser works on UTF-8, so the offset in the error text below counts bytes of this buffer
  // and not UTF-16 units of the input.
  const std::string utf8 = xml.ToUtf8();
  pugi::xml_document src;
  // The flags do not ask pugixml for whitespace-only text, so it drops such runs. Thus a line
  // break between the declaration and the document element does not count as text at the top
  // level, and indentation between tags yields no text nodes.
  pugi::xml_parse_result res = src.load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
  if (!res) {
    throw COMException(E_XML_PARSE, std::string("XML text is not well formed: ") + res.description() +
                                        " at offset " + std::to_string(res.offset));
  }
  auto state = std::make_shared<XmlDocState>();
  int elements = 0;
  // Pairs of a source node and its copy whose children are still to be copied. The last pair is
  // taken first, yet document order holds, because the loop below appends the whole child list of
  // one parent in a single pass.
  std::vector<std::pair<pugi::xml_node, XmlNodeImpl*>> work;
  work.emplace_back(src, state->root);
  std::unordered_set<std::string> seen;
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    // True while the children of the document itself are copied; the rules on the number of
    // elements and on loose text apply to that level alone.
    const bool top = to == state->root;
    for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling()) {
      XmlNodeImpl* n = nullptr;
      switch (c.type()) {
        case pugi::node_element: {
          if (top) ++elements;
          n = state->NewNode(NodeType::ElementNode, String::FromUtf8(c.name()));
          // One set serves the whole parse to save allocations, so it has to be emptied for each
          // element; otherwise the same attribute name on two elements would be taken for a
          // duplicate. The check is made here because pugixml accepts repeated attributes.
          seen.clear();
          for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
            if (!seen.insert(a.name()).second) {
              throw COMException(E_XML_PARSE, "XML text is not well formed: duplicate attribute");
            }
            XmlNodeImpl* an = state->NewNode(NodeType::AttributeNode, String::FromUtf8(a.name()), String::FromUtf8(a.value()));
            an->parent = n;
            n->attributes.push_back(an);
          }
          work.emplace_back(c, n);
          break;
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
          // Fragment mode lets this text through the parser, so it is refused here, be it plain
          // characters or a CDATA section.
          if (top) throw COMException(E_XML_PARSE, "XML text is not well formed: text outside the document element");
          n = state->NewNode(c.type() == pugi::node_pcdata ? NodeType::TextNode : NodeType::DataSectionNode, String(),
                             String::FromUtf8(c.value()));
          break;
        case pugi::node_comment:
          n = state->NewNode(NodeType::CommentNode, String(), String::FromUtf8(c.value()));
          break;
        case pugi::node_pi:
          n = state->NewNode(NodeType::ProcessingInstructionNode, String::FromUtf8(c.name()), String::FromUtf8(c.value()));
          break;
        // pugixml holds the declaration as a node with attributes, while this tree has no such
        // kind. The pairs are joined into the data of an instruction named "xml", for instance
        // version="1.0" encoding="utf-8", so that Serialize writes the declaration back in its
        // place.
        case pugi::node_declaration: {
          std::string data;
          for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
            if (!data.empty()) data += ' ';
            data += a.name();
            data += "=\"";
            data += a.value();
            data += '"';
          }
          n = state->NewNode(NodeType::ProcessingInstructionNode, String(u"xml"), String::FromUtf8(data));
          break;
        }
        default:
          break;  // document type declarations are skipped
      }
      // Stays null for the kinds that are skipped, which then leave no trace in the tree.
      if (n != nullptr) {
        n->parent = to;
        to->children.push_back(n);
      }
    }
  }
  // In fragment mode the parser reports success for input with no element at all, or with several
  // side by side, so the count decides. The new state is dropped on the throw, and no caller sees
  // a partial tree.
  if (elements != 1) {
    throw COMException(E_XML_PARSE, elements == 0 ? "XML text has no document element"
                                                  : "XML text has more than one document element");
  }
  return state;
}

// Copies a subtree of any document into `doc` (iteratively).
XmlNodeImpl* CopyTree(XmlDocState& doc, const XmlNodeImpl* src, bool deep) {
  // Copies one node with its attributes, leaving its parent to the caller. The source may lie in
  // the same document: adding to the arena while reading from it does no harm, as the nodes
  // themselves do not move.
  auto copy_one = [&doc](const XmlNodeImpl* s) {
    XmlNodeImpl* n = doc.NewNode(s->type, s->name, s->value);
    for (const XmlNodeImpl* a : s->attributes) {
      XmlNodeImpl* an = doc.NewNode(a->type, a->name, a->value);
      an->parent = n;
      n->attributes.push_back(an);
    }
    return n;
  };
  XmlNodeImpl* top = copy_one(src);
  // A shallow copy of an element still carries its attributes; just the children are left out.
  if (!deep) return top;
  std::vector<std::pair<const XmlNodeImpl*, XmlNodeImpl*>> work{{src, top}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    for (const XmlNodeImpl* c : from->children) {
      XmlNodeImpl* n = copy_one(c);
      n->parent = to;
      to->children.push_back(n);
      // Leaves are complete once copied, so they are not queued.
      if (!c->children.empty()) work.emplace_back(c, n);
    }
  }
  return top;
}

// Joins text and CDATA in document order; comments and instructions add nothing. Children are
// pushed in reverse so that the first one is popped first: "<a>x<b>y</b>z</a>" gives "xyz", with
// "y" read before "z" because b's child lands on top of the stack.
void CollectText(const XmlNodeImpl* n, std::u16string& out) {
  std::vector<const XmlNodeImpl*> stack{n};
  while (!stack.empty()) {
    const XmlNodeImpl* c = stack.back();
    stack.pop_back();
    if (IsTextLike(c)) out.append(c->value.View());
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
  }
}

// Starts from the children, so the node itself is not in the result even when its name matches.
// Matches come in document order, by the same reversed pushing as in CollectText. Names are
// compared whole, prefix included, and "*" takes every element.
void CollectElements(const XmlNodeImpl* n, std::u16string_view name, std::vector<XmlNodeImpl*>& out) {
  std::vector<XmlNodeImpl*> stack(n->children.rbegin(), n->children.rend());
  while (!stack.empty()) {
    XmlNodeImpl* c = stack.back();
    stack.pop_back();
    if (c->type != NodeType::ElementNode) continue;
    if (name == u"*" || c->name.View() == name) out.push_back(c);
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
  }
}

// Compares code units exactly, so case matters. SetAttribute and SetAttributeNode look here first,
// which keeps names within one element unique.
XmlNodeImpl* FindAttribute(const XmlNodeImpl* element, std::u16string_view name) {
  for (XmlNodeImpl* a : element->attributes) {
    if (a->name.View() == name) return a;
  }
  return nullptr;
}

// Builds a fixed list that holds a reference on each handle. Later changes to the tree do not
// alter it, unlike the list from ChildNodes.
Ref<XmlNodeList> ListOf(const std::shared_ptr<XmlDocState>& doc, const std::vector<XmlNodeImpl*>& nodes) {
  std::vector<Ref<IXmlNode>> out;
  out.reserve(nodes.size());
  for (XmlNodeImpl* n : nodes) out.push_back(WrapNode(doc, n));
  return make<XmlNodeList>(std::move(out));
}

}  // namespace

bool IsValidXmlName(std::u16string_view name) {
  // The test for empty must come first, as name[0] needs at least one character.
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char16_t c : name.substr(1)) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Gives callers one handle per node for as long as that handle lives, so two lookups of a node
// yield the same object. If TryAddRef refuses, the stored handle can no longer be used and a new
// one takes its place.
Ref<IXmlNode> WrapNode(const std::shared_ptr<XmlDocState>& doc, XmlNodeImpl* node) {
  if (node->wrapper != nullptr && node->wrapper->TryAddRef()) return Ref<IXmlNode>(node->wrapper, AdoptRef{});
  Ref<IXmlNode> w = NewWrapper(doc, node);
  // Stored as a bare pointer, without a count. A counted one would form a ring, since the handle
  // holds the state and the state owns the node, and neither would be released.
  node->wrapper = w.get();
  return w;
}

// ---------------------------------------------------------------- IXmlNode

IXmlNode::IXmlNode(std::shared_ptr<XmlDocState> doc, XmlNodeImpl* node) : doc_(std::move(doc)), node_(node) {}

IXmlNode::~IXmlNode() {
  // WrapNode may already have put a newer handle in the node while this one was going away, so the
  // field is cleared just when it still names this object.
  if (node_ != nullptr && node_->wrapper == this) node_->wrapper = nullptr;
}

NodeType IXmlNode::NodeType() const { return node_->type; }

// Elements, attributes and processing instructions fall to the default and give their own name;
// the other kinds have fixed names in the DOM.
String IXmlNode::NodeName() const {
  switch (node_->type) {
    case NodeType::DocumentNode: return String(u"#document");
    case NodeType::TextNode: return String(u"#text");
    case NodeType::DataSectionNode: return String(u"#cdata-section");
    case NodeType::CommentNode: return String(u"#comment");
    default: return node_->name;
  }
}

String IXmlNode::NodeValue() const {
  if (node_->type == NodeType::ElementNode || node_->type == NodeType::DocumentNode) return String();
  return node_->value;
}

void IXmlNode::NodeValue(const String& value) {
  // Setting a value on an element or a document does nothing and raises no error; InnerText is the
  // call that replaces the content of an element.
  if (node_->type == NodeType::ElementNode || node_->type == NodeType::DocumentNode) return;
  node_->value = value;
}

Ref<IXmlNode> IXmlNode::ParentNode() const {
  if (node_->type == NodeType::AttributeNode) return nullptr;  // attributes have no parent in the DOM
  return WrapOrNull(doc_, node_->parent);
}

// The list keeps this handle and reads the children afresh on each call, so it follows later
// changes. The cast is there because the list stores a non-const reference.
Ref<XmlNodeList> IXmlNode::ChildNodes() const { return make<XmlNodeList>(Ref<IXmlNode>(const_cast<IXmlNode*>(this))); }

Ref<IXmlNode> IXmlNode::FirstChild() const {
  return node_->children.empty() ? nullptr : WrapNode(doc_, node_->children.front());
}

Ref<IXmlNode> IXmlNode::LastChild() const {
  return node_->children.empty() ? nullptr : WrapNode(doc_, node_->children.back());
}

Ref<IXmlNode> IXmlNode::PreviousSibling() const {
  if (node_->parent == nullptr || node_->type == NodeType::AttributeNode) return nullptr;
  const auto& list = node_->parent->children;
  std::size_t i = IndexIn(list, node_);
  // With i at 0 there is nothing before the node, and a node that was not found has i equal to the
  // size; both give null.
  return (i == 0 || i >= list.size()) ? nullptr : WrapNode(doc_, list[i - 1]);
}

Ref<IXmlNode> IXmlNode::NextSibling() const {
  if (node_->parent == nullptr || node_->type == NodeType::AttributeNode) return nullptr;
  const auto& list = node_->parent->children;
  std::size_t i = IndexIn(list, node_);
  // In a list of three the last node has i = 2, and 2 + 1 reaches the size, so the answer is null.
  // A node that was not found ends the same way.
  return (i + 1 >= list.size()) ? nullptr : WrapNode(doc_, list[i + 1]);
}

Ref<XmlNamedNodeMap> IXmlNode::Attributes() const {
  if (node_->type != NodeType::ElementNode) return nullptr;
  // Goes through WrapNode to get a counted XmlElement reference, which the map keeps as its owner.
  // The map thus works on the element's own list and not on a copy.
  return make<XmlNamedNodeMap>(as<XmlElement>(WrapNode(doc_, node_)));
}

bool IXmlNode::HasChildNodes() const { return !node_->children.empty(); }

// The state outlives the XmlDocument handle as long as some node handle holds it. If that handle
// is gone, WrapNode makes a new one for the same root. A document has no owner and gives null.
Ref<XmlDocument> IXmlNode::OwnerDocument() const {
  if (node_->type == NodeType::DocumentNode) return nullptr;
  return as<XmlDocument>(WrapNode(doc_, doc_->root));
}

Ref<IXmlNode> IXmlNode::AppendChild(const Ref<IXmlNode>& newChild) { return InsertBefore(newChild, nullptr); }

// A null reference node means the end of the list. A child that already has a place, here or
// elsewhere in the document, is moved and not copied.
Ref<IXmlNode> IXmlNode::InsertBefore(const Ref<IXmlNode>& newChild, const Ref<IXmlNode>& referenceChild) {
  CheckInsert(doc_, node_, newChild, nullptr);
  XmlNodeImpl* c = newChild->Impl();
  XmlNodeImpl* ref = nullptr;
  if (referenceChild) {
    ref = referenceChild->Impl();
    // An attribute also has the element as its parent but sits in the other list, so a test of the
    // parent alone would let it pass and the search below would not find it.
    if (referenceChild->State() != doc_ || ref->parent != node_ || ref->type == NodeType::AttributeNode) {
      Invalid("the reference node is not a child of this node");
    }
    // Inserting a node before itself changes nothing. Without this exit, Detach would take the
    // node out, the search for ref would reach the end, and in [a, b, c] node a would land behind
    // c.
    if (ref == c) return newChild;
  }
  // Must come before the position is looked up, because erasing from the same list would
  // invalidate it. For [a, b, c] and c before a: the list shrinks to [a, b], the position is that
  // of a, and the result is [c, a, b].
  Detach(c);
  auto& list = node_->children;
  auto pos = ref == nullptr ? list.end() : std::find(list.begin(), list.end(), ref);
  list.insert(pos, c);
  c->parent = node_;
  return newChild;
}

// Returns the node that was taken out, which then has no parent.
Ref<IXmlNode> IXmlNode::ReplaceChild(const Ref<IXmlNode>& newChild, const Ref<IXmlNode>& referenceChild) {
  if (!referenceChild || referenceChild->State() != doc_ || referenceChild->Impl()->parent != node_ ||
      referenceChild->Impl()->type == NodeType::AttributeNode) {
    Invalid("the node to replace is not a child of this node");
  }
  XmlNodeImpl* old = referenceChild->Impl();
  CheckInsert(doc_, node_, newChild, old);
  XmlNodeImpl* c = newChild->Impl();
  // Replacing a node by itself must stop here, since Detach would remove the very entry that is
  // searched for below.
  if (c == old) return referenceChild;
  // The new child may be a sibling of the old one, so it leaves the list before the old one is
  // searched: replacing c by a in [a, b, c] gives [b, c] and then [b, a].
  Detach(c);
  auto& list = node_->children;
  *std::find(list.begin(), list.end(), old) = c;
  c->parent = node_;
  old->parent = nullptr;
  return referenceChild;
}

// Only direct children qualify; a deeper descendant is refused. The returned handle can be passed
// to InsertBefore again.
Ref<IXmlNode> IXmlNode::RemoveChild(const Ref<IXmlNode>& child) {
  if (!child || child->State() != doc_ || child->Impl()->parent != node_ ||
      child->Impl()->type == NodeType::AttributeNode) {
    Invalid("the node is not a child of this node");
  }
  Detach(child->Impl());
  return child;
}

Ref<IXmlNode> IXmlNode::CloneNode(bool deep) const {
  if (node_->type == NodeType::DocumentNode) {
    // A document copies into a new document of its own.
    auto state = std::make_shared<XmlDocState>();
    // A shallow copy of a document is an empty document. The children are copied one by one
    // because the new state already has a root to hang them on.
    if (deep) {
      for (const XmlNodeImpl* c : node_->children) {
        XmlNodeImpl* n = CopyTree(*state, c, true);
        n->parent = state->root;
        state->root->children.push_back(n);
      }
    }
    return WrapNode(state, state->root);
  }
  // The copy belongs to the same document but has no parent until it is inserted.
  return WrapNode(doc_, CopyTree(*doc_, node_, deep));
}

String IXmlNode::InnerText() const {
  switch (node_->type) {
    case NodeType::ElementNode:
    case NodeType::DocumentNode: {
      std::u16string out;
      CollectText(node_, out);
      return String(std::move(out));
    }
    default: return node_->value;
  }
}

void IXmlNode::InnerText(const String& text) {
  switch (node_->type) {
    case NodeType::ElementNode: {
      // Handles on the old children may still be in use, so their parent links are cut before the
      // list is emptied; they would otherwise report a parent that no longer lists them.
      for (XmlNodeImpl* c : node_->children) c->parent = nullptr;
      node_->children.clear();
      // Empty text leaves the element without children, so it is written as "<a/>". Other text is
      // stored unescaped, and markup in it stays text: "a<b" is written as "a&lt;b".
      if (!text.IsEmpty()) {
        XmlNodeImpl* t = doc_->NewNode(NodeType::TextNode, String(), text);
        t->parent = node_;
        node_->children.push_back(t);
      }
      break;
    }
    case NodeType::DocumentNode: Invalid("a document cannot hold text");
    default: node_->value = text; break;
  }
}

// Takes the first node of the evaluated set, or gives null when the set is empty.
Ref<IXmlNode> IXmlNode::SelectSingleNode(const String& xpath) const {
  auto nodes = detail::EvaluateXPath(node_, xpath.View());
  return nodes.empty() ? nullptr : WrapNode(doc_, nodes.front());
}

Ref<XmlNodeList> IXmlNode::SelectNodes(const String& xpath) const {
  return ListOf(doc_, detail::EvaluateXPath(node_, xpath.View()));
}

// The starting node is part of the text: an element comes with its own tags, a document as the
// sequence of its children.
String IXmlNode::GetXml() const { return String(Serialize(node_)); }

String IXmlNode::GetRuntimeClassName() const {
  switch (node_->type) {
    case NodeType::ElementNode: return String(u"Windows.Data.Xml.Dom.XmlElement");
    case NodeType::AttributeNode: return String(u"Windows.Data.Xml.Dom.XmlAttribute");
    case NodeType::TextNode: return String(u"Windows.Data.Xml.Dom.XmlText");
    case NodeType::DataSectionNode: return String(u"Windows.Data.Xml.Dom.XmlCDataSection");
    case NodeType::CommentNode: return String(u"Windows.Data.Xml.Dom.XmlComment");
    case NodeType::ProcessingInstructionNode: return String(u"Windows.Data.Xml.Dom.XmlProcessingInstruction");
    case NodeType::DocumentNode: return String(u"Windows.Data.Xml.Dom.XmlDocument");
    default: return String(u"Windows.Data.Xml.Dom.IXmlNode");
  }
}

// ---------------------------------------------------------------- XmlElement

String XmlElement::TagName() const { return node_->name; }

// An absent attribute and one with an empty value both give an empty string; HasAttribute tells
// them apart.
String XmlElement::GetAttribute(const String& name) const {
  XmlNodeImpl* a = FindAttribute(node_, name.View());
  return a == nullptr ? String() : a->value;
}

void XmlElement::SetAttribute(const String& name, const String& value) {
  // An existing attribute keeps its node and its place, so handles on it see the new value. The
  // name needs checking just when a new node is made.
  if (XmlNodeImpl* a = FindAttribute(node_, name.View())) {
    a->value = value;
    return;
  }
  if (!IsValidXmlName(name.View())) Invalid("not a valid XML attribute name");
  XmlNodeImpl* a = doc_->NewNode(NodeType::AttributeNode, name, value);
  a->parent = node_;
  node_->attributes.push_back(a);
}

void XmlElement::RemoveAttribute(const String& name) {
  if (XmlNodeImpl* a = FindAttribute(node_, name.View())) Detach(a);
}

bool XmlElement::HasAttribute(const String& name) const { return FindAttribute(node_, name.View()) != nullptr; }

Ref<XmlAttribute> XmlElement::GetAttributeNode(const String& name) const {
  XmlNodeImpl* a = FindAttribute(node_, name.View());
  return a == nullptr ? nullptr : as<XmlAttribute>(WrapNode(doc_, a));
}

// Returns the attribute that was pushed out by one of the same name, or null when there was none.
// An attribute already on this element is left as it is, and one on another element must be
// removed there first, since a node has a single parent.
Ref<XmlAttribute> XmlElement::SetAttributeNode(const Ref<XmlAttribute>& attribute) {
  if (!attribute) Invalid("no attribute");
  if (attribute->State() != doc_) Invalid("the attribute belongs to another document");
  XmlNodeImpl* a = attribute->Impl();
  if (a->parent == node_) return nullptr;
  if (a->parent != nullptr) Invalid("the attribute is in use by another element");
  XmlNodeImpl* old = FindAttribute(node_, a->name.View());
  a->parent = node_;
  // A new name goes to the end of the list; otherwise the new node takes over the place of the old
  // one, so the order of the attributes is kept.
  if (old == nullptr) {
    node_->attributes.push_back(a);
    return nullptr;
  }
  *std::find(node_->attributes.begin(), node_->attributes.end(), old) = a;
  old->parent = nullptr;
  return as<XmlAttribute>(WrapNode(doc_, old));
}

Ref<XmlAttribute> XmlElement::RemoveAttributeNode(const Ref<XmlAttribute>& attribute) {
  if (!attribute || attribute->State() != doc_ || attribute->Impl()->parent != node_) {
    Invalid("the attribute does not belong to this element");
  }
  Detach(attribute->Impl());
  return attribute;
}

// Searches below this element, at any depth; the element itself is not included.
Ref<XmlNodeList> XmlElement::GetElementsByTagName(const String& name) const {
  std::vector<XmlNodeImpl*> out;
  CollectElements(node_, name.View(), out);
  return ListOf(doc_, out);
}

// ---------------------------------------------------------------- attributes, character data

String XmlAttribute::Name() const { return node_->name; }
String XmlAttribute::Value() const { return node_->value; }
void XmlAttribute::Value(const String& value) { node_->value = value; }
Ref<XmlElement> XmlAttribute::OwnerElement() const {
  // The parent link that ParentNode hides for attributes is exposed here; it is null for an
  // attribute that is not on an element.
  return node_->parent == nullptr ? nullptr : as<XmlElement>(WrapNode(doc_, node_->parent));
}

String XmlCharacterData::Data() const { return node_->value; }
void XmlCharacterData::Data(const String& data) { node_->value = data; }
std::uint32_t XmlCharacterData::Length() const { return static_cast<std::uint32_t>(node_->value.Length()); }
void XmlCharacterData::AppendData(const String& data) { node_->value = node_->value + data; }

String XmlProcessingInstruction::Target() const { return node_->name; }
String XmlProcessingInstruction::Data() const { return node_->value; }
void XmlProcessingInstruction::Data(const String& data) { node_->value = data; }

// ---------------------------------------------------------------- XmlDocument

XmlDocument::XmlDocument() : IXmlNode(std::make_shared<XmlDocState>(), nullptr) {
  // The base constructor creates the state, so the root is known just now. Storing this object as
  // the root's wrapper makes OwnerDocument return it and not a second handle for the same
  // document.
  node_ = doc_->root;
  node_->wrapper = this;
}

void XmlDocument::LoadXml(const String& xml) {
  // Parsing fills a separate state, so text that is not well formed throws before this document
  // loses its content.
  std::shared_ptr<XmlDocState> parsed = ParseToState(xml);
  // Move the parsed nodes into this document, whose state other handles share.
  for (XmlNodeImpl* c : node_->children) c->parent = nullptr;
  node_->children.clear();
  // The parent link has to be turned to this document's root, because the parsed root is left
  // behind and goes away with its state.
  for (XmlNodeImpl* c : parsed->root->children) {
    c->parent = node_;
    node_->children.push_back(c);
  }
  // Ownership passes to this document while the node addresses stay the same, so the links just
  // made remain good. The nodes of the previous content also stay in this arena, where older
  // handles can still reach them.
  for (auto& n : parsed->arena) {
    if (n.get() != parsed->root) doc_->arena.push_back(std::move(n));
  }
}

Ref<XmlDocument> XmlDocument::Parse(const String& xml) {
  auto doc = make<XmlDocument>();
  doc->LoadXml(xml);
  return doc;
}

// The result pointer may be null when just the answer is wanted. On failure it is set to null, so
// no earlier value is left in it. What does not derive from Exception passes through to the
// caller.
bool XmlDocument::TryParse(const String& xml, Ref<XmlDocument>* result) {
  try {
    Ref<XmlDocument> doc = Parse(xml);
    if (result != nullptr) *result = std::move(doc);
    return true;
  } catch (const Exception&) {
    if (result != nullptr) *result = nullptr;
    return false;
  }
}

Ref<XmlElement> XmlDocument::DocumentElement() const {
  // Comments and instructions may come before the document element, so the first child is not
  // enough. A document that was just created has none and gives null.
  for (XmlNodeImpl* c : node_->children) {
    if (c->type == NodeType::ElementNode) return as<XmlElement>(WrapNode(doc_, c));
  }
  return nullptr;
}

// The new element belongs to this document but is in no tree until it is inserted, so
// DocumentElement and the searches do not see it before then.
Ref<XmlElement> XmlDocument::CreateElement(const String& tagName) {
  if (!IsValidXmlName(tagName.View())) Invalid("not a valid XML element name");
  return as<XmlElement>(WrapNode(doc_, doc_->NewNode(NodeType::ElementNode, tagName)));
}

Ref<XmlAttribute> XmlDocument::CreateAttribute(const String& name) {
  if (!IsValidXmlName(name.View())) Invalid("not a valid XML attribute name");
  return as<XmlAttribute>(WrapNode(doc_, doc_->NewNode(NodeType::AttributeNode, name)));
}

Ref<XmlText> XmlDocument::CreateTextNode(const String& data) {
  return as<XmlText>(WrapNode(doc_, doc_->NewNode(NodeType::TextNode, String(), data)));
}

Ref<XmlCDataSection> XmlDocument::CreateCDataSection(const String& data) {
  return as<XmlCDataSection>(WrapNode(doc_, doc_->NewNode(NodeType::DataSectionNode, String(), data)));
}

Ref<XmlComment> XmlDocument::CreateComment(const String& data) {
  // The end mark is "-->", so inner "--" is not allowed in XML, and data "a-" would be written as
  // "<!--a--->", which a reader refuses.
  if (data.View().find(u"--") != std::u16string_view::npos || (!data.IsEmpty() && data.View().back() == u'-')) {
    Invalid("a comment cannot contain \"--\" or end with \"-\"");
  }
  return as<XmlComment>(WrapNode(doc_, doc_->NewNode(NodeType::CommentNode, String(), data)));
}

Ref<XmlProcessingInstruction> XmlDocument::CreateProcessingInstruction(const String& target, const String& data) {
  if (!IsValidXmlName(target.View())) Invalid("not a valid processing-instruction target");
  // Data is written without escapes, and "?>" inside it would end the instruction early.
  if (data.View().find(u"?>") != std::u16string_view::npos) Invalid("processing-instruction data cannot contain \"?>\"");
  return as<XmlProcessingInstruction>(
      WrapNode(doc_, doc_->NewNode(NodeType::ProcessingInstructionNode, target, data)));
}

// The source may come from any document and stays where it is; the copy has no parent yet, and
// unlike the source it passes the document check in CheckInsert.
Ref<IXmlNode> XmlDocument::ImportNode(const Ref<IXmlNode>& node, bool deep) {
  if (!node) Invalid("no node to import");
  if (node->NodeType() == NodeType::DocumentNode) Invalid("a document cannot be imported");
  return WrapNode(doc_, CopyTree(*doc_, node->Impl(), deep));
}

// The search starts below the root, so the document element itself can be among the matches, in
// contrast to the call on an element.
Ref<XmlNodeList> XmlDocument::GetElementsByTagName(const String& name) const {
  std::vector<XmlNodeImpl*> out;
  CollectElements(node_, name.View(), out);
  return ListOf(doc_, out);
}

// ---------------------------------------------------------------- lists and maps

XmlNodeList::XmlNodeList(std::vector<Ref<IXmlNode>> nodes) : nodes_(std::move(nodes)) {}
// A list is in one of two modes: with a parent it reads that node's children live, without one it
// serves the fixed nodes it was given. The other methods choose by testing parent_.
XmlNodeList::XmlNodeList(Ref<IXmlNode> liveParent) : parent_(std::move(liveParent)) {}

std::uint32_t XmlNodeList::Length() const {
  if (parent_) return static_cast<std::uint32_t>(parent_->Impl()->children.size());
  return static_cast<std::uint32_t>(nodes_.size());
}

// Past the end this gives null, while GetAt throws. In live mode the same index may name another
// node after the tree has changed.
Ref<IXmlNode> XmlNodeList::Item(std::uint32_t index) const {
  if (parent_) {
    const auto& list = parent_->Impl()->children;
    return index < list.size() ? WrapNode(parent_->State(), list[index]) : nullptr;
  }
  return index < nodes_.size() ? nodes_[index] : nullptr;
}

Ref<IXmlNode> XmlNodeList::GetAt(std::uint32_t index) const {
  if (index >= Length()) throw OutOfBoundsException();
  return Item(index);
}

// The result is a copy in both modes, so a caller can remove or move nodes while going through it
// without skipping any.
std::vector<Ref<IXmlNode>> XmlNodeList::Items() const {
  if (!parent_) return nodes_;
  std::vector<Ref<IXmlNode>> out;
  for (XmlNodeImpl* c : parent_->Impl()->children) out.push_back(WrapNode(parent_->State(), c));
  return out;
}

String XmlNodeList::GetRuntimeClassName() const { return String(u"Windows.Data.Xml.Dom.XmlNodeList"); }

// Read from the element on each call, so the map follows attributes that are set or removed
// elsewhere.
std::uint32_t XmlNamedNodeMap::Length() const { return static_cast<std::uint32_t>(owner_->Impl()->attributes.size()); }

Ref<IXmlNode> XmlNamedNodeMap::Item(std::uint32_t index) const {
  const auto& list = owner_->Impl()->attributes;
  return index < list.size() ? WrapNode(owner_->State(), list[index]) : nullptr;
}

Ref<IXmlNode> XmlNamedNodeMap::GetAt(std::uint32_t index) const {
  if (index >= Length()) throw OutOfBoundsException();
  return Item(index);
}

Ref<IXmlNode> XmlNamedNodeMap::GetNamedItem(const String& name) const { return owner_->GetAttributeNode(name); }

Ref<IXmlNode> XmlNamedNodeMap::SetNamedItem(const Ref<IXmlNode>& node) {
  // The conversion gives null for a node of another kind, which is refused here; the rules on
  // ownership and on equal names are then those of SetAttributeNode.
  auto attribute = as<XmlAttribute>(node);
  if (!attribute) Invalid("only attributes can be set in an attribute map");
  return owner_->SetAttributeNode(attribute);
}

// Gives back the removed attribute, which can then be set on another element, or null when the
// name is missing.
Ref<IXmlNode> XmlNamedNodeMap::RemoveNamedItem(const String& name) {
  auto a = owner_->GetAttributeNode(name);
  if (a) owner_->RemoveAttributeNode(a);
  return a;
}

String XmlNamedNodeMap::GetRuntimeClassName() const { return String(u"Windows.Data.Xml.Dom.XmlNamedNodeMap"); }

}  // namespace platform::data
