// Internal node storage of the XML document object model. Only the data
// library's own sources include this file.
#pragma once

#include <memory>
#include <vector>

#include "platform/data/xml_dom.h"

namespace platform::data::detail {

struct XmlNodeImpl {
  platform::data::NodeType type = platform::data::NodeType::Invalid;
  String name;   // tag name, attribute name, processing-instruction target
  String value;  // attribute value, character data, processing-instruction data
  XmlNodeImpl* parent = nullptr;  // the element holding an attribute, or the parent node
  std::vector<XmlNodeImpl*> children;
  std::vector<XmlNodeImpl*> attributes;
  IXmlNode* wrapper = nullptr;  // the live handle object, if any (not owned)
};

// All nodes of one document live as long as the document state: every
// handle object keeps the state alive, so parent links never dangle.
struct XmlDocState {
  std::vector<std::unique_ptr<XmlNodeImpl>> arena;
  XmlNodeImpl* root = nullptr;  // the document node

  XmlDocState();
  XmlNodeImpl* NewNode(platform::data::NodeType type, String name = String(), String value = String());
};

// Evaluates an XPath location path (the subset documented in xml_dom.h)
// from the context node; throws E_INVALIDARG for a path outside it.
std::vector<XmlNodeImpl*> EvaluateXPath(XmlNodeImpl* context, std::u16string_view path);

}  // namespace platform::data::detail
