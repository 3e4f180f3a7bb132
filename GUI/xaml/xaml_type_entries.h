// The entries the program's XAML metadata provider hands out: type entries
// (IXamlType) and member records (XamlMember).
//
// IXamlType is the operations of the platform's type interface over the
// layer's type description (platform::xaml::markup::XamlType, which the
// markup loader reads: full name, base type name, activator, members).
// XamlSystemBaseType answers only FullName and UnderlyingType (kind
// Primitive); every other operation throws NotImplementedException.
// XamlUserType is an entry of a platform or program type: its base entry
// (held, so a chain of bases lives as long as its most derived entry), its
// activator, collection add and text converter (each may be absent:
// calling an absent one throws NotImplementedException and calls nothing),
// its members by short name (looked up through the provider's member
// records) and enum values. An entry holds its provider; the provider holds
// entries weakly.
// XamlMember is one member record: name, type name, target type name (only
// attachable members), the three flags and a getter and setter (the table's
// accessor thunks: they check the instance and the value, then call the
// screen's accessor). GetValue without a getter and SetValue without a
// setter throw NullReferenceException. A record holds its provider weakly
// (the provider keeps the records), so Type and TargetType answer null once
// the provider is gone.
// Threading: UI thread only. Failures: platform exceptions, as each
// operation says; nothing is caught.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/core/object.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace XamlTypeInfo::InfoProvider {

class XamlTypeInfoProvider;
class XamlMember;

class IXamlType : public platform::xaml::markup::XamlType {
 public:
  virtual platform::Ref<IXamlType> BaseType() const = 0;
  virtual platform::Ref<XamlMember> ContentProperty() const = 0;
  virtual platform::String FullName() const = 0;
  virtual bool IsArray() const = 0;
  virtual bool IsCollection() const = 0;
  virtual bool IsConstructible() const = 0;
  virtual bool IsDictionary() const = 0;
  virtual bool IsMarkupExtension() const = 0;
  virtual bool IsBindable() const = 0;
  virtual platform::Ref<IXamlType> ItemType() const = 0;
  virtual platform::Ref<IXamlType> KeyType() const = 0;
  virtual platform::xaml::TypeName UnderlyingType() const = 0;
  virtual platform::Ref<platform::Object> ActivateInstance() const = 0;
  virtual platform::Ref<platform::Object> CreateFromString(const platform::String& text) const = 0;
  virtual platform::Ref<XamlMember> GetMember(const platform::String& name) const = 0;
  virtual void AddToVector(const platform::Ref<platform::Object>& vector,
                           const platform::Ref<platform::Object>& item) const = 0;
  virtual void AddToMap(const platform::Ref<platform::Object>& map, const platform::Ref<platform::Object>& key,
                        const platform::Ref<platform::Object>& item) const = 0;
  virtual void RunInitializer() const = 0;
};

class XamlSystemBaseType final : public IXamlType {
 public:
  explicit XamlSystemBaseType(platform::String full_name);
  platform::String GetRuntimeClassName() const override {
    return u"XamlTypeInfo.InfoProvider.XamlSystemBaseType";
  }

  platform::Ref<IXamlType> BaseType() const override;
  platform::Ref<XamlMember> ContentProperty() const override;
  platform::String FullName() const override { return full_name; }
  bool IsArray() const override;
  bool IsCollection() const override;
  bool IsConstructible() const override;
  bool IsDictionary() const override;
  bool IsMarkupExtension() const override;
  bool IsBindable() const override;
  platform::Ref<IXamlType> ItemType() const override;
  platform::Ref<IXamlType> KeyType() const override;
  platform::xaml::TypeName UnderlyingType() const override;
  platform::Ref<platform::Object> ActivateInstance() const override;
  platform::Ref<platform::Object> CreateFromString(const platform::String& text) const override;
  platform::Ref<XamlMember> GetMember(const platform::String& name) const override;
  void AddToVector(const platform::Ref<platform::Object>& vector,
                   const platform::Ref<platform::Object>& item) const override;
  void AddToMap(const platform::Ref<platform::Object>& map, const platform::Ref<platform::Object>& key,
                const platform::Ref<platform::Object>& item) const override;
  void RunInitializer() const override;
};

class XamlUserType final : public IXamlType {
 public:
  using Activator = std::function<platform::Ref<platform::Object>()>;
  using CollectionAdd = std::function<void(const platform::Ref<platform::Object>& collection,
                                           const platform::Ref<platform::Object>& item)>;
  using DictionaryAdd = std::function<void(const platform::Ref<platform::Object>& dictionary,
                                           const platform::Ref<platform::Object>& key,
                                           const platform::Ref<platform::Object>& item)>;
  using FromStringConverter =
      std::function<platform::Ref<platform::Object>(const XamlUserType& entry, const platform::String& text)>;

  // `row` is the entry's row in the type table.
  XamlUserType(platform::Ref<XamlTypeInfoProvider> provider, platform::String full_name,
               platform::Ref<IXamlType> base_entry, int row);
  ~XamlUserType() override;
  platform::String GetRuntimeClassName() const override { return u"XamlTypeInfo.InfoProvider.XamlUserType"; }

  platform::Ref<IXamlType> BaseType() const override { return base_type_entry_; }
  platform::Ref<XamlMember> ContentProperty() const override;
  platform::String FullName() const override { return full_name; }
  bool IsArray() const override { return is_array_; }
  bool IsCollection() const override { return static_cast<bool>(collection_add_); }
  bool IsConstructible() const override { return static_cast<bool>(activator_); }
  bool IsDictionary() const override { return static_cast<bool>(dictionary_add_); }
  bool IsMarkupExtension() const override { return is_markup_extension_; }
  bool IsBindable() const override { return is_bindable_; }
  platform::Ref<IXamlType> ItemType() const override;
  platform::Ref<IXamlType> KeyType() const override;
  platform::xaml::TypeName UnderlyingType() const override;
  platform::Ref<platform::Object> ActivateInstance() const override;
  platform::Ref<platform::Object> CreateFromString(const platform::String& text) const override;
  platform::Ref<XamlMember> GetMember(const platform::String& name) const override;
  void AddToVector(const platform::Ref<platform::Object>& vector,
                   const platform::Ref<platform::Object>& item) const override;
  void AddToMap(const platform::Ref<platform::Object>& map, const platform::Ref<platform::Object>& key,
                const platform::Ref<platform::Object>& item) const override;
  void RunInitializer() const override {}

  // Set while the provider builds the entry, never after.
  void SetKindOfType(platform::xaml::interop::TypeKind kind) { kind_ = kind; }
  void SetActivator(Activator made_by);
  void SetCollectionAdd(CollectionAdd add) { collection_add_ = std::move(add); }
  void SetFromStringConverter(FromStringConverter converter) { from_string_ = std::move(converter); }
  void SetIsBindable() { is_bindable_ = true; }
  // Registers the short member name (its long name is the full name, ".",
  // and the short name).
  void AddMemberName(const platform::String& short_name);
  void AddEnumValue(const platform::String& name, std::int32_t value);

  int Row() const { return row_; }
  const std::map<platform::String, platform::String>& MemberNames() const { return member_names_; }
  const std::map<platform::String, platform::Ref<platform::Object>>& EnumValues() const { return enum_values_; }

 private:
  Activator activator_;
  CollectionAdd collection_add_;
  DictionaryAdd dictionary_add_;
  platform::xaml::interop::TypeKind kind_ = platform::xaml::interop::TypeKind::Custom;
  FromStringConverter from_string_;
  platform::Ref<XamlTypeInfoProvider> provider_;
  platform::Ref<IXamlType> base_type_entry_;
  bool is_array_ = false;
  bool is_markup_extension_ = false;
  bool is_bindable_ = false;
  platform::String content_property_name_, item_type_name_, key_type_name_;
  std::map<platform::String, platform::String> member_names_;
  std::map<platform::String, platform::Ref<platform::Object>> enum_values_;
  int row_;
};

class XamlMember final : public platform::Object {
 public:
  using Getter = std::function<platform::Ref<platform::Object>(const platform::Ref<platform::Object>& instance)>;
  using Setter =
      std::function<void(const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value)>;

  XamlMember(XamlTypeInfoProvider& provider, platform::String name, platform::String type_name);
  platform::String GetRuntimeClassName() const override { return u"XamlTypeInfo.InfoProvider.XamlMember"; }

  bool IsAttachable() const { return is_attachable_; }
  bool IsDependencyProperty() const { return is_dependency_property_; }
  bool IsReadOnly() const { return is_read_only_; }
  const platform::String& Name() const { return name_; }
  platform::Ref<IXamlType> TargetType() const;
  platform::Ref<IXamlType> Type() const;
  platform::Ref<platform::Object> GetValue(const platform::Ref<platform::Object>& instance) const;
  void SetValue(const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value) const;

  const platform::String& TypeName() const { return type_name_; }
  const platform::String& TargetTypeName() const { return target_type_name_; }
  bool HasGetter() const { return static_cast<bool>(getter_); }
  bool HasSetter() const { return static_cast<bool>(setter_); }

  // Set while the provider builds the record, never after.
  void SetIsAttachable(platform::String target_type_name);
  void SetIsDependencyProperty() { is_dependency_property_ = true; }
  void SetIsReadOnly() { is_read_only_ = true; }
  void SetGetter(Getter getter) { getter_ = std::move(getter); }
  void SetSetter(Setter setter) { setter_ = std::move(setter); }

 private:
  Getter getter_;
  Setter setter_;
  bool is_attachable_ = false;
  bool is_dependency_property_ = false;
  bool is_read_only_ = false;
  platform::String name_;
  platform::String target_type_name_;
  platform::String type_name_;
  platform::WeakRef<XamlTypeInfoProvider> provider_;
};

// The text conversion of the service enum ("GUI.ContactServiceType"): the
// text is cut at commas (white space around them and at both ends dropped);
// each piece is a value name of the entry (exact case) or a decimal integer
// (optional sign, digits; what follows the digits is ignored); the values
// are OR-ed. Throws InvalidArgumentException for a piece that is neither or
// a text without pieces, OutOfBoundsException for a number outside the
// 32-bit signed range. Answers the boxed GUI::ContactServiceType.
platform::Ref<platform::Object> ContactServiceTypeFromString(const XamlUserType& entry, const platform::String& text);

}  // namespace XamlTypeInfo::InfoProvider
