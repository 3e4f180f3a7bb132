/*
 * Implements the type entries and member records that describe XAML types at run time, and the
 * text conversion of the service enum. A system entry knows little more than its name, while a
 * user entry carries callables filled in by the provider and forwards to them. Lookups by name go
 * back through the provider, so an entry stores names and a table row rather than links to other
 * entries, its base excepted. Entries hold the provider strongly and member records hold it
 * weakly, which keeps the ownership free of cycles. The setters have to run before an entry or
 * record is handed out.
 */
#include "GUI/xaml/xaml_type_entries.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "GUI/model/contact_service_type.h"
#include "GUI/xaml/xaml_type_info.h"
#include "GUI/xaml/xaml_type_table.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace XamlTypeInfo::InfoProvider {

using platform::Object;
using platform::Ref;
using platform::String;
using platform::xaml::TypeName;
using platform::xaml::interop::TypeKind;

// ---- system entries ----

XamlSystemBaseType::XamlSystemBaseType(String name) { full_name = std::move(name); }

// Even the yes/no queries throw here instead of answering false, so a caller must know it has a
// XamlUserType before asking anything beyond the name and the underlying type.
Ref<IXamlType> XamlSystemBaseType::BaseType() const { throw platform::NotImplementedException(); }
Ref<XamlMember> XamlSystemBaseType::ContentProperty() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsArray() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsCollection() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsConstructible() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsDictionary() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsMarkupExtension() const { throw platform::NotImplementedException(); }
bool XamlSystemBaseType::IsBindable() const { throw platform::NotImplementedException(); }
Ref<IXamlType> XamlSystemBaseType::ItemType() const { throw platform::NotImplementedException(); }
Ref<IXamlType> XamlSystemBaseType::KeyType() const { throw platform::NotImplementedException(); }
TypeName XamlSystemBaseType::UnderlyingType() const { return TypeName{full_name, TypeKind::Primitive}; }
Ref<Object> XamlSystemBaseType::ActivateInstance() const { throw platform::NotImplementedException(); }
Ref<Object> XamlSystemBaseType::CreateFromString(const String&) const { throw platform::NotImplementedException(); }
Ref<XamlMember> XamlSystemBaseType::GetMember(const String&) const { throw platform::NotImplementedException(); }
void XamlSystemBaseType::AddToVector(const Ref<Object>&, const Ref<Object>&) const {
  throw platform::NotImplementedException();
}
void XamlSystemBaseType::AddToMap(const Ref<Object>&, const Ref<Object>&, const Ref<Object>&) const {
  throw platform::NotImplementedException();
}
// Throws like the rest, whereas the XamlUserType override is an empty body that can be called
// freely.
void XamlSystemBaseType::RunInitializer() const { throw platform::NotImplementedException(); }

// ---- user entries ----

XamlUserType::XamlUserType(Ref<XamlTypeInfoProvider> provider, String name, Ref<IXamlType> base_type_entry, int row)
    : provider_(std::move(provider)), base_type_entry_(std::move(base_type_entry)), row_(row) {
  full_name = std::move(name);
  // Reads the member because the parameter was already moved from in the initializer list. Without
  // a base entry, base_type keeps its default.
  if (base_type_entry_) base_type = base_type_entry_->full_name;
}

XamlUserType::~XamlUserType() = default;

// Stores the callable twice: activator_ serves ActivateInstance and IsConstructible, the inherited
// field serves the loader. Assign both together, or the two would disagree. An empty callable
// leaves the type not constructible.
void XamlUserType::SetActivator(Activator made_by) {
  activator_ = std::move(made_by);
  // What the markup loader calls to make the element.
  activator = activator_;
}

// An empty name yields null from the provider's lookups, so a type without a content property,
// item type or key type answers null and does not throw.
Ref<XamlMember> XamlUserType::ContentProperty() const { return provider_->LookupXamlMember(content_property_name_); }
Ref<IXamlType> XamlUserType::ItemType() const { return provider_->FindTypeByName(item_type_name_); }
Ref<IXamlType> XamlUserType::KeyType() const { return provider_->FindTypeByName(key_type_name_); }
TypeName XamlUserType::UnderlyingType() const { return TypeName{full_name, kind_}; }

Ref<Object> XamlUserType::ActivateInstance() const {
  // Calling an empty std::function would raise std::bad_function_call; the test turns that into
  // the platform exception callers expect.
  if (!activator_) throw platform::NotImplementedException();
  return activator_();
}

Ref<Object> XamlUserType::CreateFromString(const String& text) const {
  if (!from_string_) throw platform::NotImplementedException();
  return from_string_(*this, text);
}

Ref<XamlMember> XamlUserType::GetMember(const String& name) const {
  // Passes this entry's own row, and a negative index means no such member. The record comes from
  // the provider's cache, so repeated calls return the same object.
  const int member = GUI::xaml_table::FindMemberOf(row_, name.View());
  return member < 0 ? nullptr : provider_->MemberAt(member);
}

void XamlUserType::AddToVector(const Ref<Object>& vector, const Ref<Object>& item) const {
  if (!collection_add_) throw platform::NotImplementedException();
  collection_add_(vector, item);
}

void XamlUserType::AddToMap(const Ref<Object>& map, const Ref<Object>& key, const Ref<Object>& item) const {
  if (!dictionary_add_) throw platform::NotImplementedException();
  dictionary_add_(map, key, item);
}

void XamlUserType::AddMemberName(const String& short_name) {
  // For the full name "A.B" and the short name "C" this stores "A.B.C", the form LookupXamlMember
  // takes. Registering a short name again replaces its entry.
  member_names_[short_name] = String(full_name.Str() + u"." + short_name.Str());
}

// Boxed as a plain 32-bit integer. ContactServiceTypeFromString reads the table's values, not this
// map.
void XamlUserType::AddEnumValue(const String& name, std::int32_t value) { enum_values_[name] = platform::box(value); }

// ---- member records ----

XamlMember::XamlMember(XamlTypeInfoProvider& provider, String name, String type_name)
    : name_(std::move(name)), type_name_(std::move(type_name)), provider_(&provider) {}

// Sets the flag and the name together, since TargetType judges by the name alone and answers null
// while it is empty.
void XamlMember::SetIsAttachable(String target_type_name) {
  is_attachable_ = true;
  target_type_name_ = std::move(target_type_name);
}

Ref<IXamlType> XamlMember::TargetType() const {
  if (target_type_name_.IsEmpty()) return nullptr;
  // Resolving gives a strong reference that keeps the provider alive for the length of the lookup.
  auto provider = provider_.Resolve();
  return provider ? provider->FindTypeByName(target_type_name_) : nullptr;
}

Ref<IXamlType> XamlMember::Type() const {
  auto provider = provider_.Resolve();
  return provider ? provider->FindTypeByName(type_name_) : nullptr;
}

Ref<Object> XamlMember::GetValue(const Ref<Object>& instance) const {
  if (!getter_) throw platform::NullReferenceException();
  return getter_(instance);
}

void XamlMember::SetValue(const Ref<Object>& instance, const Ref<Object>& value) const {
  if (!setter_) throw platform::NullReferenceException();
  setter_(instance, value);
}

// ---- the service enum's text ----

namespace {

// ECMAScript's \s: the white space and line terminators of Unicode.
bool IsSpace(char16_t c) {
  switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case u'\u00A0': case u'\u1680': case u'\u2028': case u'\u2029': case u'\u202F':
    case u'\u205F': case u'\u3000': case u'\uFEFF':
      return true;
    default:
      // U+2000 to U+200A are consecutive, so a range test covers them. U+0085 is not in the set
      // and stays part of a piece.
      return c >= u'\u2000' && c <= u'\u200A';
  }
}

// The result is a view into the caller's text and must not outlive it. A piece of white space
// alone becomes empty.
std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal integer at the start of the piece: optional sign, digits; what
// follows the digits is ignored.
std::int32_t DecimalOf(std::u16string_view piece) {
  std::size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  bool overflow = false;
  for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i) {
    // Accumulation stops once the limit is passed, so a long run of digits cannot overflow the
    // 64-bit value.
    if (!overflow) value = value * 10 + (piece[i] - u'0');
    // The limit is 2147483648, one above the maximum, because the sign is applied later:
    // "-2147483648" is accepted and "2147483648" is rejected below.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) overflow = true;
  }
  // No digits were read, as with "+" or an unknown value name. "12ab" passes and gives 12.
  if (i == digits_start) throw platform::InvalidArgumentException();
  if (negative) value = -value;
  if (overflow || value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    throw platform::OutOfBoundsException();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

Ref<Object> ContactServiceTypeFromString(const XamlUserType& entry, const String& text) {
  namespace table = GUI::xaml_table;
  const auto values = table::EnumValuesOf(entry.Row());
  std::u16string_view rest = text.View();
  std::int32_t result = 0;
  bool handled = false;
  for (;;) {
    const auto comma = rest.find(u',');
    const auto piece = Trimmed(rest.substr(0, comma));
    // Empty pieces are skipped: "1,,4" gives 1 | 4 = 5, while "," alone leaves handled false and
    // throws after the loop.
    if (!piece.empty()) {
      handled = true;
      bool named = false;
      for (std::uint16_t i = 0; i < values.count && !named; ++i) {
        const auto& v = table::EnumValues()[values.first + i];
        if (v.name == piece) {
          result |= v.value;
          named = true;
        }
      }
      // Names are tried first; only an unmatched piece is parsed as a number.
      if (!named) result |= DecimalOf(piece);
    }
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!handled) throw platform::InvalidArgumentException();
  return platform::box(static_cast<GUI::ContactServiceType>(result));
}

}  // namespace XamlTypeInfo::InfoProvider
