/*
 * Builds, caches and hands out type entries and member records from the static type table, and
 * connects them to the application, the markup loader and data binding. A name is resolved to a
 * table row, and the row indexes the provider's caches; a miss there creates the object from the
 * table and the bound callables. Application hooks own one provider, and ProgramTypeInfo returns
 * it, or a fallback when the current application has no such hooks. Steps registered during static
 * initialisation run when RunBeforeApplicationSteps is called.
 */
#include "GUI/xaml/xaml_type_info.h"

#include <memory>

#include "GUI/xaml/xaml_type_binding.h"
#include "GUI/xaml/xaml_type_table.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

platform::xaml::markup::XamlTypeRegistry& XamlTypes() {
  // Allocated on first use and never deleted, so it can be used from static initialisers and
  // during static destruction whatever the order of the translation units.
  static auto* registry = new platform::xaml::markup::XamlTypeRegistry();
  return *registry;
}

platform::Ref<platform::xaml::markup::XamlType> XamlApplicationHooks::GetXamlType(const platform::String& full_name) {
  return Provider().FindTypeByName(full_name);
}

platform::Ref<platform::xaml::markup::XamlType> XamlApplicationHooks::GetXamlType(
    const platform::xaml::TypeName& type) {
  return Provider().FindTypeByTypeName(type);
}

void XamlApplicationHooks::Connect(std::int32_t, const platform::Ref<platform::Object>&) { loaded_ = true; }

// Created on first use and then kept, so all lookups through these hooks share one set of caches.
// The unguarded test relies on calls coming from the UI thread.
XamlTypeInfo::InfoProvider::XamlTypeInfoProvider& XamlApplicationHooks::Provider() {
  if (!provider_) provider_ = platform::make<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>();
  return *provider_;
}

namespace {
std::vector<void (*)()>& BeforeStartSteps() {
  static auto* steps = new std::vector<void (*)()>();  // filled at static initialisation
  return *steps;
}
}  // namespace

// Steps run in registration order, but the order of static initialisation between translation
// units is not fixed, so a step must not depend on one from another unit.
BeforeApplicationStart::BeforeApplicationStart(void (*step)()) { BeforeStartSteps().push_back(step); }

void RunBeforeApplicationSteps() {
  // The list is not cleared, so a second call runs the steps again. A step must not register
  // another one, because push_back may invalidate this iteration.
  for (auto* step : BeforeStartSteps()) step();
}

platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider> ProgramTypeInfo() {
  // The application is examined at each call, so a provider obtained before the hooks exist is a
  // different object from the one returned afterwards.
  if (auto* hooks = dynamic_cast<XamlApplicationHooks*>(platform::xaml::Application::Current().get())) {
    return platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>(&hooks->Provider());
  }
  // Code that runs without an application object (tests of one screen).
  static auto* own = new platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>(
      platform::make<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>());
  return *own;
}

platform::Ref<platform::Object> ActivateXamlType(const platform::String& full_name) {
  // The cast comes before IsConstructible because a system entry throws on that query; here it
  // gives null like an unknown name.
  auto type = platform::as<XamlTypeInfo::InfoProvider::XamlUserType>(ProgramTypeInfo()->FindTypeByName(full_name));
  if (!type || !type->IsConstructible()) return nullptr;
  return type->ActivateInstance();
}

namespace {

class TypeTableMemberResolver final : public platform::xaml::data::IMemberResolver {
 public:
  platform::Ref<platform::xaml::data::ICustomProperty> FindMember(const platform::Ref<platform::Object>& instance,
                                                                 const platform::String& name) override {
    namespace table = xaml_table;
    if (!instance) return nullptr;
    // The nearest type of the table on the object's class chain, then its
    // bases in the table: what GetMember answers up the BaseType chain.
    platform::String type_name = instance->GetRuntimeClassName();
    int row = table::FindType(type_name.View());
    // Climbs by class name until a row is found: a class missing from the table whose base has row
    // 5 starts the second loop at 5. The limit of 64 ends a chain of names that loops.
    for (int guard = 0; guard < 64 && row < 0 && !type_name.IsEmpty(); ++guard) {
      type_name = XamlBaseNameOf(type_name);
      row = table::FindType(type_name.View());
    }
    for (int guard = 0; guard < 64 && row >= 0; ++guard) {
      const auto& type = table::Types()[static_cast<std::size_t>(row)];
      // System entries end the search, as their GetMember would throw.
      if (type.kind == table::Kind::System) break;
      if (const int m = table::FindMemberOf(row, name.View()); m >= 0) {
        auto member = ProgramTypeInfo()->MemberAt(m);
        // The nearest declaration decides: a member without a getter ends the search instead of
        // letting a base's member of the same name show through.
        if (!member->HasGetter()) return nullptr;
        platform::xaml::data::CustomProperty::Setter setter;
        if (member->HasSetter()) {
          // Capturing the reference keeps the record alive as long as the property. The setter
          // stays empty if the record has none.
          setter = [member](const platform::Ref<platform::Object>& o, const platform::Ref<platform::Object>& v) {
            member->SetValue(o, v);
          };
        }
        return platform::make<platform::xaml::data::CustomProperty>(
            name, [member](const platform::Ref<platform::Object>& o) { return member->GetValue(o); },
            std::move(setter));
      }
      row = type.base.empty() ? -1 : table::FindType(type.base);
    }
    return nullptr;
  }
};

}  // namespace

void InstallTypeTableMemberResolver() {
  // The resolver has no state and asks for the provider at lookup time, so installing it does not
  // create one.
  platform::xaml::data::SetMemberResolver(std::make_shared<TypeTableMemberResolver>());
}

}  // namespace GUI

namespace XamlTypeInfo::InfoProvider {

namespace table = GUI::xaml_table;
using platform::Ref;
using platform::String;

XamlTypeInfoProvider::XamlTypeInfoProvider()
    : type_cache_(table::Types().size()),
      member_cache_(table::Members().size()),
      dependency_properties_(table::Members().size()) {}

XamlTypeInfoProvider::~XamlTypeInfoProvider() = default;

Ref<IXamlType> XamlTypeInfoProvider::FindTypeByName(const String& full_name) {
  if (full_name.IsEmpty()) return nullptr;
  const int row = table::FindType(full_name.View());
  if (row >= 0) return TypeAt(row);
  // The table wins over other providers, which are asked in order. A result that is not an
  // IXamlType is passed over.
  for (auto* other : other_providers_) {
    if (auto found = platform::as<IXamlType>(other->GetXamlType(full_name))) return found;
  }
  return nullptr;
}

Ref<IXamlType> XamlTypeInfoProvider::FindTypeByTypeName(const platform::xaml::TypeName& type) {
  return FindTypeByName(type.Name);
}

// Bypasses the cache, so each call makes a new entry, and other providers are not asked.
Ref<IXamlType> XamlTypeInfoProvider::CreateXamlType(const String& full_name) {
  const int row = table::FindType(full_name.View());
  return row < 0 ? nullptr : CreateTypeAt(row);
}

Ref<XamlMember> XamlTypeInfoProvider::LookupXamlMember(const String& long_name) {
  if (long_name.IsEmpty()) return nullptr;
  const int row = table::FindMember(long_name.View());
  return row < 0 ? nullptr : MemberAt(row);
}

Ref<XamlMember> XamlTypeInfoProvider::CreateXamlMember(const String& long_name) {
  const int row = table::FindMember(long_name.View());
  return row < 0 ? nullptr : CreateMemberAt(row);
}

Ref<IXamlType> XamlTypeInfoProvider::TypeAt(int row) {
  auto& slot = type_cache_[static_cast<std::size_t>(row)];
  if (auto live = slot.Resolve()) return live;
  auto entry = CreateTypeAt(row);
  // Held weakly because the entry holds this provider; a strong slot would keep both alive
  // forever. An entry nobody holds any more is rebuilt on the next request.
  slot = platform::WeakRef<IXamlType>(entry.get());
  return entry;
}

Ref<XamlMember> XamlTypeInfoProvider::MemberAt(int row) {
  auto& slot = member_cache_[static_cast<std::size_t>(row)];
  // A strong slot is fine here, since a record refers to the provider only weakly.
  if (!slot) slot = CreateMemberAt(row);
  return slot;
}

Ref<platform::xaml::DependencyProperty> XamlTypeInfoProvider::DependencyPropertyAt(int row) {
  auto& slot = dependency_properties_[static_cast<std::size_t>(row)];
  // Looked up until the member's screen has registered it.
  if (!slot.known) {
    slot.property = GUI::xaml_binding::DependencyPropertyOf(row);
    // A separate flag is needed because null can be the final answer, for a member without a
    // dependency property.
    slot.known = GUI::xaml_binding::GetterBound(row);
  }
  return slot.property;
}

Ref<IXamlType> XamlTypeInfoProvider::CreateTypeAt(int row) {
  namespace binding = GUI::xaml_binding;
  const auto& t = table::Types()[static_cast<std::size_t>(row)];
  if (t.kind == table::Kind::System) return platform::make<XamlSystemBaseType>(String(t.name));
  // Creates the base first, recursing through TypeAt. The slot is filled only after creation, so a
  // cycle of bases in the table would never end.
  Ref<IXamlType> base = t.base.empty() ? nullptr : FindTypeByName(String(t.base));
  auto entry = platform::make<XamlUserType>(Ref<XamlTypeInfoProvider>(this), String(t.name), base, row);
  entry->SetKindOfType(t.kind == table::Kind::Metadata ? platform::xaml::interop::TypeKind::Metadata
                                                       : platform::xaml::interop::TypeKind::Custom);
  entry->SetActivator(binding::ActivatorOf(row));
  entry->SetCollectionAdd(binding::CollectionAddOf(row));
  // This converter boxes GUI::ContactServiceType for every row of the Enum group, so another enum
  // type would need its own choice here.
  if (t.group == table::Group::Enum) entry->SetFromStringConverter(&ContactServiceTypeFromString);
  const auto members = table::MembersOf(row);
  for (std::uint16_t i = 0; i < members.count; ++i) {
    // Member rows of a type are contiguous: first 10 and count 3 give rows 10, 11 and 12, the
    // indexes MemberAt takes.
    const int m = members.first + i;
    const auto& row_m = table::Members()[static_cast<std::size_t>(m)];
    entry->AddMemberName(String(row_m.name));
    // What the markup loader reads: the member through its record.
    platform::xaml::markup::XamlMember loader_member{String(row_m.name), String(row_m.type), {}, {}};
    Ref<XamlTypeInfoProvider> self(this);
    const bool callbacks = !(row_m.Attachable() && row_m.target == u"System.IntPtr");
    if (callbacks) {
      // The record is looked up at call time, so building an entry creates no member records. The
      // captured reference keeps the provider alive for the loader.
      loader_member.getter = [self, m](const Ref<platform::Object>& o) { return self->MemberAt(m)->GetValue(o); };
    }
    // Depends on the table's flag alone; if no setter is bound, the call ends in the
    // NullReferenceException of SetValue.
    if (callbacks && !row_m.ReadOnly()) {
      loader_member.setter = [self, m](const Ref<platform::Object>& o, const Ref<platform::Object>& v) {
        self->MemberAt(m)->SetValue(o, v);
      };
    }
    loader_member.dependency_property = DependencyPropertyAt(m);
    entry->Member(std::move(loader_member));
  }
  const auto values = table::EnumValuesOf(row);
  for (std::uint16_t i = 0; i < values.count; ++i) {
    const auto& v = table::EnumValues()[values.first + i];
    entry->AddEnumValue(String(v.name), v.value);
  }
  if (t.bindable) entry->SetIsBindable();
  return entry;
}

Ref<XamlMember> XamlTypeInfoProvider::CreateMemberAt(int row) {
  namespace binding = GUI::xaml_binding;
  const auto& m = table::Members()[static_cast<std::size_t>(row)];
  auto record = platform::make<XamlMember>(*this, String(m.name), String(m.type));
  if (m.Attachable()) record->SetIsAttachable(String(m.target));
  if (m.DependencyProperty()) record->SetIsDependencyProperty();
  if (auto getter = binding::GetterOf(row)) record->SetGetter(std::move(getter));
  // The read-only flag takes precedence, so a setter is not even looked up for such a member.
  if (m.ReadOnly()) {
    record->SetIsReadOnly();
  } else if (auto setter = binding::SetterOf(row)) {
    record->SetSetter(std::move(setter));
  }
  return record;
}

}  // namespace XamlTypeInfo::InfoProvider
