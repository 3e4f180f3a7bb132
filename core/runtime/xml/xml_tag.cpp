#include "core/runtime/xml/xml_tag.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/runtime/xml/xml_arena.h"
#include "platform/core/exception.h"
#include "platform/text/wcrt.h"

namespace {

XOBRA_CString FromView(std::u16string_view text) { return XOBRA_CString(text); }

}  // namespace

// --- XMLTag ---

XMLTag::XMLTag(XMLTag* parent) : parent_(parent) {
  state_ = parent ? parent->SharedState() : std::make_shared<XMLParseState>();
}

XMLTag::XMLTag(ReaderMade, XMLTag* parent, XMLArena* arena)
    : attributes_(XMLListAllocator<XMLAttribute*>(arena)), children_(XMLListAllocator<XMLTag*>(arena)), parent_(parent) {
  arena_owner_ = arena;
}

const std::shared_ptr<XMLParseState>& XMLTag::SharedState() const {
  return state_ ? state_ : arena_owner_->state;
}

void* XMLArenaAllocate(XMLArena* arena, std::size_t bytes) { return arena->Allocate(bytes, alignof(void*)); }

XMLStrings* XMLArenaNewStrings(XMLArena* arena) { return arena->NewStrings(); }

XMLTag::~XMLTag() {
  DeleteChildren();
  ClearAttributes();
}

void XMLTag::DeleteChildren() {
  // Without recursion: each element's children join the work list before
  // the element itself is deleted with an empty child list.
  std::vector<XMLTag*> pending(children_.begin(), children_.end());
  children_.clear();
  // Arenas the deleted elements held stay until the end: elements still in
  // the work list may live in them.
  std::vector<std::shared_ptr<XMLArena>> arenas;
  while (!pending.empty()) {
    XMLTag* tag = pending.back();
    pending.pop_back();
    if (tag->arena_owner_ != nullptr && tag->arena_owner_->pristine) {
      // Its whole subtree lives in that arena and holds nothing else.
      if (tag->arena_) arenas.push_back(std::move(tag->arena_));
      continue;
    }
    pending.insert(pending.end(), tag->children_.begin(), tag->children_.end());
    tag->children_.clear();
    if (tag->arena_) {
      arenas.push_back(std::move(tag->arena_));
    } else if (tag->arena_owner_ != nullptr && tag->attributes_.size() == tag->reader_attributes_) {
      // An element the reader made that holds nothing outside its arena is
      // left to the arena.
      continue;
    }
    delete tag;
  }
}

void XMLTag::ClearAttributes() {
  // Attributes the reader made go with its arena; the others are deleted.
  for (std::size_t i = reader_attributes_; i < attributes_.size(); ++i) delete attributes_[i];
  attributes_.clear();
  reader_attributes_ = 0;
}

void XMLTag::Clear() {
  DeleteChildren();
  ClearAttributes();
  SetNameView({});
  SetValueView({});
  // Nothing of this element lives in the reader's memory any more, unless
  // the element itself does.
  if (arena_owner_ == nullptr) arena_.reset();
}

std::shared_ptr<void> XMLTag::DetachKeepAlive() { return std::move(arena_); }


void XMLTag::MarkArenaChanged() {
  if (arena_owner_ != nullptr) arena_owner_->pristine = false;
}

XMLTag* XMLTag::AddChild(const XOBRA_CString& name) {
  MarkArenaChanged();
  auto* child = new XMLTag(this);
  child->SetName(name);
  children_.push_back(child);
  return child;
}

void XMLTag::AppendChild(XMLTag* child) {
  if (child == nullptr || child == this) return;
  for (const XMLTag* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (ancestor == child) return;  // would make a cycle
  }
  MarkArenaChanged();
  if (child->parent_ != nullptr) {
    auto& siblings = child->parent_->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == child) {
        siblings.erase(it);
        break;
      }
    }
  }
  children_.push_back(child);
  child->parent_ = this;
  // An element the reader made keeps its document's memory alive wherever
  // it goes.
  if (child->arena_owner_ != nullptr && !child->arena_) child->arena_ = child->arena_owner_->shared_from_this();
}

XMLAttribute* XMLTag::AddAttribute(const XOBRA_CString& name, const XOBRA_CString& value) {
  MarkArenaChanged();
  auto* attribute = new XMLAttribute();
  attributes_.push_back(attribute);
  attribute->SetName(name);
  attribute->SetValue(value);
  return attribute;
}

void XMLTag::AppendAttribute(XMLAttribute* attribute) {
  if (attribute == nullptr) return;
  MarkArenaChanged();
  attributes_.push_back(attribute);
}

XMLAttribute* XMLTag::GetAttribute(const char16_t* name) const {
  return GetAttribute(name ? std::u16string_view(name) : std::u16string_view());
}

XMLAttribute* XMLTag::GetAttribute(std::u16string_view name) const {
  for (XMLAttribute* attribute : attributes_) {
    if (attribute->NameView() == name) return attribute;
  }
  return nullptr;
}

XMLAttribute* XMLTag::SetAttribute(const XOBRA_CString& name, const XOBRA_CString& value) {
  if (XMLAttribute* attribute = GetAttribute(name.View())) {
    attribute->SetValue(value);
    return attribute;
  }
  return AddAttribute(name, value);
}

XMLAttribute* XMLTag::SetAttributeInt(const XOBRA_CString& name, int value) {
  const std::string digits = std::to_string(value);
  return SetAttribute(name, FromView(std::u16string(digits.begin(), digits.end())));
}

XMLAttribute* XMLTag::SetAttributeInt64(const XOBRA_CString& name, std::int64_t value) {
  const std::string digits = std::to_string(value);
  return SetAttribute(name, FromView(std::u16string(digits.begin(), digits.end())));
}

XOBRA_CString XMLTag::GetAttributeText(const char16_t* name) const {
  const XMLAttribute* attribute = GetAttribute(name);
  return attribute ? attribute->GetValue() : XOBRA_CString();
}

bool XMLTag::GetAttributeInt(const char16_t* name, int& value) const {
  const XMLAttribute* attribute = GetAttribute(name);
  if (attribute == nullptr) return false;
  value = platform::text::_wtoi(attribute->GetValue().GetString());
  return true;
}

bool XMLTag::GetAttributeInt64(const char16_t* name, std::int64_t& value) const {
  const XMLAttribute* attribute = GetAttribute(name);
  if (attribute == nullptr) return false;
  value = platform::text::_wtoi64(attribute->GetValue().GetString());
  return true;
}

XMLTag* XMLTag::FindChildTag(const char16_t* name) const {
  return FindChildTag(name ? std::u16string_view(name) : std::u16string_view());
}

XMLTag* XMLTag::FindChildTag(std::u16string_view name) const {
  for (XMLTag* child : children_) {
    if (child->NameView() == name) return child;
  }
  return nullptr;
}

void XMLTag::Write(std::u16string& out) const {
  // Writes the start of an element; true when it stays open for its text
  // and children.
  auto open = [&out](const XMLTag* tag) {
    out += u'<';
    out += tag->NameView();
    for (const XMLAttribute* attribute : tag->attributes_) {
      out += u' ';
      out += attribute->NameView();
      out += u"=\"";
      // A value read from apostrophes may hold a double quote, which would
      // end the value early; it is written as its entity.
      const std::u16string_view value = attribute->RawValueView();
      if (value.find(u'"') == std::u16string_view::npos) {
        out += value;
      } else {
        for (char16_t c : value) {
          if (c == u'"') {
            out += u"&quot;";
          } else {
            out += c;
          }
        }
      }
      out += u'"';
    }
    if (tag->children_.empty() && tag->RawValueView().empty()) {
      out += u"/>";
      return false;
    }
    out += u'>';
    out += tag->RawValueView();
    return true;
  };
  struct Frame {
    const XMLTag* tag;
    std::size_t next;
  };
  if (!open(this)) return;
  std::vector<Frame> stack{{this, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.tag->children_.size()) {
      const XMLTag* child = frame.tag->children_[frame.next++];
      if (open(child)) stack.push_back({child, 0});
    } else {
      out += u"</";
      out += frame.tag->NameView();
      out += u'>';
      stack.pop_back();
    }
  }
}

XOBRA_CString XMLTag::ToString() const {
  std::u16string out;
  Write(out);
  return FromView(out);
}
