// XAML type metadata: how the markup loader creates objects by type name and
// reads and writes their members.
//
// XamlType describes one type (full name, base type, activator, members,
// content property); XamlMember one member (value type name, getter, setter,
// or an adder for collection members). XamlTypeRegistry is a provider built
// from registrations: the layer's own registry (Platform()) holds this
// layer's element types by full name ("Windows.UI.Xaml.Controls.Grid"); the
// application builds one for its own types ("GUI.*") and answers for it
// through IXamlMetadataProvider, which the loader asks through the
// application object. Members of a platform type that are dependency
// properties need no registration: the loader finds them by name.
// Threading: registration at start-up, lookups on the UI thread.
// Failures: lookups answer null; nothing throws.
#pragma once

#include <cstddef>

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/xaml/dependency_object.h"

namespace platform::xaml::markup {

// Wires the elements of a view's markup to the view's handlers.
class IComponentConnector {
 public:
  virtual ~IComponentConnector() = default;
  virtual void Connect(std::int32_t connection_id, const Ref<Object>& target) = 0;
};

struct XamlMember {
  String name;
  String type;  // full name of the value's type ("Double", "GUI.CContact")
  std::function<Ref<Object>(const Ref<Object>& instance)> getter;
  std::function<void(const Ref<Object>& instance, const Ref<Object>& value)> setter;  // null: read-only
  // Collection members: adds one item (key: the item's x:Key, may be empty).
  std::function<void(const Ref<Object>& instance, const Ref<Object>& item, const String& key)> adder = {};
  // A member backed by a dependency property: markup bindings on it bind
  // that property (plain values still go through the setter).
  Ref<DependencyProperty> dependency_property = nullptr;
};

class XamlType : public Object {
 public:
  String full_name;
  String base_type;  // empty at the root of the hierarchy
  std::function<Ref<Object>()> activator;  // null: not creatable from markup
  String content_property;                 // empty: no content
  std::map<String, XamlMember> members;

  XamlType& Member(XamlMember m) {
    auto name = m.name;
    members[name] = std::move(m);
    return *this;
  }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Markup.IXamlType"; }
};

// A member found in a type entry. It holds the entry, so the member stays
// valid while it is kept: a provider may hold its entries weakly and let one
// go as soon as no one else does.
class XamlMemberRef {
 public:
  XamlMemberRef() = default;
  XamlMemberRef(std::nullptr_t) {}
  XamlMemberRef(Ref<XamlType> owner, const XamlMember* member) : owner_(std::move(owner)), member_(member) {}
  const XamlMember* get() const { return member_; }
  const XamlMember* operator->() const { return member_; }
  const XamlMember& operator*() const { return *member_; }
  explicit operator bool() const { return member_ != nullptr; }
  friend bool operator==(const XamlMemberRef& r, std::nullptr_t) { return r.member_ == nullptr; }

 private:
  Ref<XamlType> owner_;
  const XamlMember* member_ = nullptr;
};

class IXamlMetadataProvider {
 public:
  virtual ~IXamlMetadataProvider() = default;
  // Null when the provider does not know the name.
  virtual Ref<XamlType> GetXamlType(const String& full_name) = 0;
};

class XamlTypeRegistry : public IXamlMetadataProvider {
 public:
  // Adds or replaces a type. Answers it for further member registration.
  XamlType& Add(String full_name, String base_type, std::function<Ref<Object>()> activator = {},
                String content_property = {});
  Ref<XamlType> GetXamlType(const String& full_name) override;
  // A member of `type` or of its bases (through `provider` for bases it
  // does not hold; null: this registry only).
  XamlMemberRef FindMember(const String& type, const String& member, IXamlMetadataProvider* fallback = nullptr);
  // The content property of `type` or its nearest base that has one.
  String FindContentProperty(const String& type, IXamlMetadataProvider* fallback = nullptr);
  // Short name ("Grid") to full name, for the presentation namespace.
  String FullNameOf(const String& short_name) const;
  // Every type registered, by full name.
  const std::map<String, Ref<XamlType>>& Types() const { return types_; }

  // This layer's registry, filled on first use.
  static XamlTypeRegistry& Platform();

 private:
  std::map<String, Ref<XamlType>> types_;
  // The same types by hash of their full names: a load asks for a type at
  // every member it sets (and again for each base the member is looked for
  // in), and names that share "Windows.UI.Xaml." made each ordered lookup a
  // dozen long comparisons.
  std::unordered_map<String, Ref<XamlType>> by_name_;
  std::map<String, String> short_names_;
};

}  // namespace platform::xaml::markup
