// XMLTag: an element of the core's XML tree, with its attributes and child
// elements, and the reader and writer of XML text.
//
// The reader is a forgiving tokenizer plus a tree builder, not a validating
// parser: it accepts elements, attributes in single or double quotes,
// self-closing elements, text, comments and one leading XML declaration, and
// answers false on anything else (leaving the element it was called on
// empty). Input is 8-bit text (UTF-8 unless the declaration names
// "windows-1251", "windows-1252" or "utf-7") or UTF-16 (little-endian, or
// big-endian after an FE FF byte-order mark). Text and attribute values stay
// exactly as written, entities included, and are decoded on request.
// Documents nested deeper than kMaxDepth elements are refused.
//
// The writer emits "<name attr="value">text children</name>" (or "/>" for
// an element with neither text nor children) with the stored, escaped
// values (a double quote inside an attribute value, which only a value read
// from apostrophes can hold, is written as "&quot;"); no declaration,
// indentation or line breaks.
//
// A tree is used by one thread at a time. Deleting an element deletes its
// children and attributes; deletion and writing do not recurse, so any
// depth is safe. The reader keeps the converted text of a document and the
// elements it makes in blocks of its own (an arena), freed with the last
// element of that document; an element moved into another tree keeps them
// alive. Every parse into the same element adds to its arena, so every
// document gets a fresh root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/xml/xml_object.h"
#include "core/runtime/text/xobra_string.h"

class XMLTag;

// Memory from the reader's arena (freed with the arena).
void* XMLArenaAllocate(XMLArena* arena, std::size_t bytes);

// Allocator of the child and attribute lists: from the reader's arena for
// elements the reader makes, else from the heap.
template <class T>
class XMLListAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;

  XMLListAllocator() noexcept = default;
  explicit XMLListAllocator(XMLArena* arena) noexcept : arena_(arena) {}
  template <class U>
  XMLListAllocator(const XMLListAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (arena_ == nullptr) return std::allocator<T>().allocate(n);
    return static_cast<T*>(XMLArenaAllocate(arena_, n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ == nullptr) std::allocator<T>().deallocate(p, n);
  }
  XMLArena* arena() const noexcept { return arena_; }
  friend bool operator==(const XMLListAllocator& a, const XMLListAllocator& b) noexcept {
    return a.arena_ == b.arena_;
  }

 private:
  XMLArena* arena_ = nullptr;
};

// The child and attribute lists (vectors; iterate them like any).
using XMLTagList = std::vector<XMLTag*, XMLListAllocator<XMLTag*>>;
using XMLAttributeList = std::vector<XMLAttribute*, XMLListAllocator<XMLAttribute*>>;

// Parsing state shared by all elements of a tree.
struct XMLParseState {
  bool wide = false;        // 16-bit input
  bool big_endian = false;  // 16-bit input after an FE FF byte-order mark
  std::uint32_t code_page = 65001;
  bool declaration_seen = false;
  // One past the last input byte of the parse in progress (a zero character
  // ends the input: this is then its position).
  const std::uint8_t* end = nullptr;
  bool root_pending = false;          // no element read yet in the parse in progress
};

class XMLTag : public XMLObject {
 public:
  // Deepest nesting of elements a parsed document may have.
  static constexpr int kMaxDepth = 256;

  // An empty element. A null parent makes a root with a state of its own;
  // otherwise the element shares the parent's state (it is not appended to
  // the parent: AddChild does both).
  explicit XMLTag(XMLTag* parent = nullptr);
  ~XMLTag() override;

  // Parses UTF-16 text (its code units as bytes) into this element.
  bool Parse(XOBRA_CString text);
  // Parses a document of `count` bytes into this element. Fewer than 4
  // bytes answer false and change nothing; any other failure leaves this
  // element cleared (Clear).
  bool ParseBytes(const void* data, std::uint32_t count);

  // A new child element with that name, appended; answers it.
  XMLTag* AddChild(const XOBRA_CString& name);
  // Appends an element and makes this its parent; an element that another
  // element holds is taken out of that element's children first. An element
  // that is this one or one of its ancestors is refused (nothing happens).
  void AppendChild(XMLTag* child);
  // A new attribute with that name and the value escaped, appended.
  XMLAttribute* AddAttribute(const XOBRA_CString& name, const XOBRA_CString& value);
  // Appends an attribute; this element owns it from then on.
  void AppendAttribute(XMLAttribute* attribute);
  // The first attribute with that name, or null.
  XMLAttribute* GetAttribute(const char16_t* name) const;
  // Sets the first attribute of that name (escaped), adding one when there
  // is none; answers it.
  XMLAttribute* SetAttribute(const XOBRA_CString& name, const XOBRA_CString& value);
  XMLAttribute* SetAttributeInt(const XOBRA_CString& name, int value);
  XMLAttribute* SetAttributeInt64(const XOBRA_CString& name, std::int64_t value);
  // The decoded value of the first attribute of that name; empty when none.
  XOBRA_CString GetAttributeText(const char16_t* name) const;
  // False (value untouched) when there is no such attribute; otherwise the
  // decoded value as a decimal number (_wtol / _wtoi64: 0 for non-numeric
  // text) and true.
  bool GetAttributeInt(const char16_t* name, int& value) const;
  bool GetAttributeInt64(const char16_t* name, std::int64_t& value) const;
  // The first child element with that name, or null.
  XMLTag* FindChildTag(const char16_t* name) const;
  // The children, in document or call order.
  const XMLTagList& GetChildTags() const noexcept { return children_; }
  // The attributes, in document or call order.
  const XMLAttributeList& GetAttributes() const noexcept { return attributes_; }
  XMLTag* GetParent() const noexcept { return parent_; }

  // The first child element / attribute with that name, by view.
  XMLTag* FindChildTag(std::u16string_view name) const;
  XMLAttribute* GetAttribute(std::u16string_view name) const;

  // Deletes all children and attributes and empties name and value.
  void Clear();
  // This element written as XML text.
  XOBRA_CString ToString() const;
  // Appends this element as XML text to `out`.
  void Write(std::u16string& out) const;

 protected:
  std::shared_ptr<void> DetachKeepAlive() override;

 private:
  friend class XMLTreeBuilder;

  // An element the reader makes: it reaches the tree's state through its
  // arena.
  struct ReaderMade {};
  XMLTag(ReaderMade, XMLTag* parent, XMLArena* arena);

  const std::shared_ptr<XMLParseState>& SharedState() const;
  // Notes that an element the reader made got something from outside its
  // arena, so deleting its document must visit each element.
  void MarkArenaChanged();
  void ClearAttributes();
  void DeleteChildren();

  XMLAttributeList attributes_;
  XMLTagList children_;
  // The first reader_attributes_ attributes were made by the reader, with
  // everything they hold in its arena: they need no deleting.
  std::uint32_t reader_attributes_ = 0;
  XMLTag* parent_ = nullptr;
  std::shared_ptr<XMLParseState> state_;  // empty in an element the reader made
  // The reader's memory this element's texts, attributes (and, for an
  // element the reader made, the element itself) live in.
  std::shared_ptr<XMLArena> arena_;
};
