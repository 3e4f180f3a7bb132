// The XPath location paths that SelectNodes and SelectSingleNode accept: a
// small, predictable subset (see xml_dom.h). Anything outside it is refused
// with E_INVALIDARG rather than guessed at.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/exception.h"
#include "platform/data/xml_dom_impl.h"

namespace platform::data::detail {

namespace {

[[noreturn]] void Unsupported(const char* what) {
  throw InvalidArgumentException(std::string("unsupported XPath expression: ") + what);
}

enum class Axis { Child, Attribute, Self, Parent, Descendant, DescendantOrSelf };
enum class Test { Name, Any, Node, Text, Comment, ProcessingInstruction };

enum class OperandKind { Position, Last, Attribute, AnyAttribute, ChildElement, Text, Self };

struct Predicate {
  OperandKind kind = OperandKind::Self;
  std::u16string name;     // attribute or child element name
  long number = 0;         // for Position
  bool compare = false;    // has "=" or "!="
  bool negate = false;     // "!="
  std::u16string literal;  // right-hand side
};

struct Step {
  Axis axis = Axis::Child;
  Test test = Test::Any;
  std::u16string name;
  std::vector<Predicate> predicates;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsNamePart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'-' || c == u'.' || c == u':' || c >= 0x80;
}

class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text) {}

  bool absolute = false;
  std::vector<Step> steps;

  void Parse() {
    SkipSpace();
    if (Peek(u"//")) {
      pos_ += 2;
      absolute = true;
      steps.push_back(DescendantOrSelfNode());
    } else if (Peek(u"/")) {
      ++pos_;
      absolute = true;
      SkipSpace();
      if (AtEnd()) return;  // "/" alone: the root
    }
    for (;;) {
      steps.push_back(ParseStep());
      SkipSpace();
      if (AtEnd()) break;
      if (Peek(u"//")) {
        pos_ += 2;
        steps.push_back(DescendantOrSelfNode());
      } else if (Peek(u"/")) {
        ++pos_;
      } else {
        Unsupported("unexpected character");
      }
    }
  }

 private:
  static Step DescendantOrSelfNode() {
    Step st;
    st.axis = Axis::DescendantOrSelf;
    st.test = Test::Node;
    return st;
  }

  bool AtEnd() const { return pos_ >= s_.size(); }
  bool Peek(std::u16string_view t) const { return s_.substr(pos_, t.size()) == t; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }
  void Expect(char16_t c) {
    SkipSpace();
    if (AtEnd() || s_[pos_] != c) Unsupported("missing bracket or parenthesis");
    ++pos_;
  }

  std::u16string Name() {
    std::size_t start = pos_;
    while (!AtEnd() && IsNamePart(s_[pos_])) {
      // "::" ends a name (axis separator).
      if (s_[pos_] == u':' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u':') break;
      ++pos_;
    }
    if (pos_ == start) Unsupported("a name was expected");
    return std::u16string(s_.substr(start, pos_ - start));
  }

  // name, "*", or a node-type test; `pos_` is at its start.
  void NodeTest(Step& st) {
    SkipSpace();
    if (Peek(u"*")) {
      ++pos_;
      st.test = Test::Any;
      return;
    }
    std::u16string n = Name();
    SkipSpace();
    if (Peek(u"(")) {
      ++pos_;
      Expect(u')');
      if (n == u"node") st.test = Test::Node;
      else if (n == u"text") st.test = Test::Text;
      else if (n == u"comment") st.test = Test::Comment;
      else if (n == u"processing-instruction") st.test = Test::ProcessingInstruction;
      else Unsupported("unknown node test");
      return;
    }
    st.test = Test::Name;
    st.name = std::move(n);
  }

  Step ParseStep() {
    SkipSpace();
    Step st;
    if (Peek(u"..")) {
      pos_ += 2;
      st.axis = Axis::Parent;
      st.test = Test::Node;
      return st;
    }
    if (Peek(u".")) {
      ++pos_;
      st.axis = Axis::Self;
      st.test = Test::Node;
      return st;
    }
    if (Peek(u"@")) {
      ++pos_;
      st.axis = Axis::Attribute;
    } else {
      // An explicit axis?
      std::size_t save = pos_;
      if (!AtEnd() && IsNamePart(s_[pos_])) {
        std::u16string n = Name();
        SkipSpace();
        if (Peek(u"::")) {
          pos_ += 2;
          if (n == u"child") st.axis = Axis::Child;
          else if (n == u"attribute") st.axis = Axis::Attribute;
          else if (n == u"self") st.axis = Axis::Self;
          else if (n == u"parent") st.axis = Axis::Parent;
          else if (n == u"descendant") st.axis = Axis::Descendant;
          else if (n == u"descendant-or-self") st.axis = Axis::DescendantOrSelf;
          else Unsupported("unknown axis");
        } else {
          pos_ = save;
        }
      }
    }
    NodeTest(st);
    SkipSpace();
    while (Peek(u"[")) {
      ++pos_;
      st.predicates.push_back(ParsePredicate());
      Expect(u']');
      SkipSpace();
    }
    return st;
  }

  std::u16string Literal() {
    SkipSpace();
    if (AtEnd() || (s_[pos_] != u'\'' && s_[pos_] != u'"')) Unsupported("a quoted literal was expected");
    char16_t q = s_[pos_++];
    std::size_t end = s_.find(q, pos_);
    if (end == std::u16string_view::npos) Unsupported("unterminated literal");
    std::u16string lit(s_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return lit;
  }

  Predicate ParsePredicate() {
    SkipSpace();
    Predicate p;
    if (!AtEnd() && s_[pos_] >= u'0' && s_[pos_] <= u'9') {
      long n = 0;
      while (!AtEnd() && s_[pos_] >= u'0' && s_[pos_] <= u'9') {
        n = n * 10 + (s_[pos_++] - u'0');
        if (n > 1000000000) Unsupported("position too large");
      }
      p.kind = OperandKind::Position;
      p.number = n;
      return p;
    }
    if (Peek(u"@")) {
      ++pos_;
      SkipSpace();
      if (Peek(u"*")) {
        ++pos_;
        p.kind = OperandKind::AnyAttribute;
      } else {
        p.kind = OperandKind::Attribute;
        p.name = Name();
      }
    } else if (Peek(u".")) {
      ++pos_;
      p.kind = OperandKind::Self;
    } else {
      std::u16string n = Name();
      SkipSpace();
      if (Peek(u"(")) {
        ++pos_;
        Expect(u')');
        if (n == u"last") p.kind = OperandKind::Last;
        else if (n == u"text") p.kind = OperandKind::Text;
        else Unsupported("unknown function");
      } else {
        p.kind = OperandKind::ChildElement;
        p.name = std::move(n);
      }
    }
    SkipSpace();
    if (p.kind != OperandKind::Last && (Peek(u"=") || Peek(u"!="))) {
      p.negate = Peek(u"!=");
      pos_ += p.negate ? 2 : 1;
      p.compare = true;
      p.literal = Literal();
    }
    return p;
  }

  std::u16string_view s_;
  std::size_t pos_ = 0;
};

bool Matches(const Step& st, const XmlNodeImpl* n) {
  switch (st.test) {
    case Test::Node: return true;
    case Test::Text: return n->type == NodeType::TextNode || n->type == NodeType::DataSectionNode;
    case Test::Comment: return n->type == NodeType::CommentNode;
    case Test::ProcessingInstruction: return n->type == NodeType::ProcessingInstructionNode;
    case Test::Any:
      return st.axis == Axis::Attribute ? n->type == NodeType::AttributeNode : n->type == NodeType::ElementNode;
    case Test::Name:
      if (st.axis == Axis::Attribute) return n->type == NodeType::AttributeNode && n->name.View() == st.name;
      return n->type == NodeType::ElementNode && n->name.View() == st.name;
  }
  return false;
}

std::u16string StringValue(const XmlNodeImpl* n) {
  if (n->type != NodeType::ElementNode && n->type != NodeType::DocumentNode) return std::u16string(n->value.View());
  std::u16string out;
  std::vector<const XmlNodeImpl*> stack{n};
  while (!stack.empty()) {
    const XmlNodeImpl* c = stack.back();
    stack.pop_back();
    if (c->type == NodeType::TextNode || c->type == NodeType::DataSectionNode) out.append(c->value.View());
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

bool Holds(const Predicate& p, const XmlNodeImpl* n, std::size_t position, std::size_t size) {
  auto test = [&p](const std::u16string& value) { return !p.compare || ((value == p.literal) != p.negate); };
  switch (p.kind) {
    case OperandKind::Position: return static_cast<std::size_t>(p.number) == position;
    case OperandKind::Last: return position == size;
    case OperandKind::Self: return test(StringValue(n));
    case OperandKind::Attribute:
    case OperandKind::AnyAttribute:
      for (const XmlNodeImpl* a : n->attributes) {
        if ((p.kind == OperandKind::AnyAttribute || a->name.View() == p.name) && test(std::u16string(a->value.View()))) {
          return true;
        }
      }
      return false;
    case OperandKind::ChildElement:
      for (const XmlNodeImpl* c : n->children) {
        if (c->type == NodeType::ElementNode && c->name.View() == p.name && test(StringValue(c))) return true;
      }
      return false;
    case OperandKind::Text:
      for (const XmlNodeImpl* c : n->children) {
        if ((c->type == NodeType::TextNode || c->type == NodeType::DataSectionNode) &&
            test(std::u16string(c->value.View()))) {
          return true;
        }
      }
      return false;
  }
  return false;
}

void AxisNodes(Axis axis, XmlNodeImpl* ctx, std::vector<XmlNodeImpl*>& out) {
  switch (axis) {
    case Axis::Child: out.insert(out.end(), ctx->children.begin(), ctx->children.end()); break;
    case Axis::Attribute: out.insert(out.end(), ctx->attributes.begin(), ctx->attributes.end()); break;
    case Axis::Self: out.push_back(ctx); break;
    case Axis::Parent:
      if (ctx->parent != nullptr) out.push_back(ctx->parent);
      break;
    case Axis::Descendant:
    case Axis::DescendantOrSelf: {
      if (axis == Axis::DescendantOrSelf) out.push_back(ctx);
      std::vector<XmlNodeImpl*> stack(ctx->children.rbegin(), ctx->children.rend());
      while (!stack.empty()) {
        XmlNodeImpl* c = stack.back();
        stack.pop_back();
        out.push_back(c);
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
      }
      break;
    }
  }
}

}  // namespace

std::vector<XmlNodeImpl*> EvaluateXPath(XmlNodeImpl* context, std::u16string_view path) {
  Parser parser(path);
  if (path.empty()) Unsupported("empty expression");
  parser.Parse();

  std::vector<XmlNodeImpl*> current;
  if (parser.absolute) {
    XmlNodeImpl* root = context;
    while (root->parent != nullptr) root = root->parent;
    current.push_back(root);
  } else {
    current.push_back(context);
  }

  std::vector<XmlNodeImpl*> candidates;
  std::vector<XmlNodeImpl*> kept;
  for (const Step& st : parser.steps) {
    std::vector<XmlNodeImpl*> next;
    std::unordered_set<XmlNodeImpl*> seen;
    for (XmlNodeImpl* ctx : current) {
      candidates.clear();
      AxisNodes(st.axis, ctx, candidates);
      kept.clear();
      for (XmlNodeImpl* n : candidates) {
        if (Matches(st, n)) kept.push_back(n);
      }
      for (const Predicate& p : st.predicates) {
        std::vector<XmlNodeImpl*> filtered;
        for (std::size_t i = 0; i < kept.size(); ++i) {
          if (Holds(p, kept[i], i + 1, kept.size())) filtered.push_back(kept[i]);
        }
        kept.swap(filtered);
      }
      for (XmlNodeImpl* n : kept) {
        if (seen.insert(n).second) next.push_back(n);
      }
    }
    current.swap(next);
    if (current.empty()) break;
  }
  return current;
}

}  // namespace platform::data::detail
