// XMLObject: the base of the nodes of the core's small XML tree (elements
// and attributes): a name and a value. The value is kept in escaped form,
// the way it stands in a document: a parsed value keeps its entities as
// written, a value given through SetValue is escaped when it is stored, and
// GetValue decodes it on demand.
//
// Nodes made by the reader keep their name and value as views of the text
// the reader converted (held by the tree) and make strings of them only when
// asked; nodes may be deleted with `delete` whichever way they were made.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "core/runtime/text/xobra_string.h"

class XMLArena;

// The strings made from a node's views.
struct XMLStrings {
  XOBRA_CString name;
  XOBRA_CString value;
};

// New strings owned by the arena (released with it).
XMLStrings* XMLArenaNewStrings(XMLArena* arena);

class XMLObject {
 public:
  XMLObject() = default;
  XMLObject(const XMLObject&) = delete;
  XMLObject& operator=(const XMLObject&) = delete;
  virtual ~XMLObject();

  virtual void SetName(const XOBRA_CString& name);
  virtual XOBRA_CString GetName() const { return Name(); }
  // The value := the number formatted as "%d".
  virtual void SetValueInt(int value);
  // The value := the text, escaped (Escape).
  virtual void SetValue(const XOBRA_CString& value);
  // The value decoded (Unescape).
  virtual XOBRA_CString GetValue() const;

  // The name and the value as stored (escaped), without copies or decoding.
  const XOBRA_CString& Name() const;
  const XOBRA_CString& RawValue() const;
  std::u16string_view NameView() const noexcept { return {name_data_, name_size_}; }
  std::u16string_view RawValueView() const noexcept { return {value_data_, value_size_}; }
  // Stores a value exactly as given (already in escaped form).
  void SetRawValue(const XOBRA_CString& value);

  // Replaces, in place, "&" by "&amp;", "<" by "&lt;", ">" by "&gt;", "'" by
  // "&apos;", '"' by "&quot;", line feed by "&#10;", carriage return by
  // "&#13;" and tab by "&#9;".
  static void Escape(XOBRA_CString& text);
  // Decodes "&lt;", "&gt;", "&amp;", "&apos;", "&quot;" and decimal
  // references of at most three digits ("&#9;", "&#65;"); anything else
  // (longer or hexadecimal references, other names, an "&" without ";")
  // stays as written.
  static XOBRA_CString Unescape(const XOBRA_CString& text);
  static XOBRA_CString Unescape(std::u16string_view text);

  // Deletes a node made by `new` or by the reader alike.
  void operator delete(XMLObject* node, std::destroying_delete_t);

 protected:
  friend class XMLTreeBuilder;  // the reader fills names and values directly
  friend class XMLTag;          // an element releases its attributes

  // What must outlive the node's own destruction (the memory it lives in).
  virtual std::shared_ptr<void> DetachKeepAlive() { return nullptr; }
  // Name and value as views of text the tree keeps alive.
  void SetNameView(std::u16string_view name) noexcept {
    name_data_ = name.data();
    name_size_ = static_cast<std::uint32_t>(name.size());
  }
  void SetValueView(std::u16string_view value) noexcept {
    value_data_ = value.data();
    value_size_ = static_cast<std::uint32_t>(value.size());
  }

  // Each text is a view, backed either by a string of `strings_` or by the
  // reader's text; the strings are made from the views on first demand, so
  // nodes the reader makes carry none until asked.
  XMLStrings& Strings() const;

  mutable XMLStrings* strings_ = nullptr;  // owned, unless the reader's arena owns it
  mutable const char16_t* name_data_ = nullptr;
  mutable const char16_t* value_data_ = nullptr;
  mutable std::uint32_t name_size_ = 0;
  mutable std::uint32_t value_size_ = 0;
  // The reader's memory this node was made in; null for a node made by new.
  XMLArena* arena_owner_ = nullptr;
};

// An attribute of an element: a name and an escaped value.
class XMLAttribute : public XMLObject {};
