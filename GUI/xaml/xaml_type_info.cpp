#include "GUI/xaml/xaml_type_info.h"

#include <memory>

#include "platform/xaml/data/binding.h"

namespace GUI {

platform::xaml::markup::XamlTypeRegistry& XamlTypes() {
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

const XamlTypeInfo::InfoProvider::XamlTypeInfoProvider& XamlApplicationHooks::Provider() {
  if (!provider_) provider_ = platform::make<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>();
  return *provider_;
}

namespace {
std::vector<void (*)()>& BeforeStartSteps() {
  static auto* steps = new std::vector<void (*)()>();  // filled at static initialisation
  return *steps;
}
}  // namespace

BeforeApplicationStart::BeforeApplicationStart(void (*step)()) { BeforeStartSteps().push_back(step); }

namespace {
class TypeTableMemberResolver final : public platform::xaml::data::IMemberResolver {
 public:
  platform::Ref<platform::xaml::data::ICustomProperty> FindMember(const platform::Ref<platform::Object>& instance,
                                                                 const platform::String& name) override {
    if (!instance) return nullptr;
    const auto* member = XamlTypes().FindMember(instance->GetRuntimeClassName(), name);
    if (!member || !member->getter) return nullptr;
    return platform::make<platform::xaml::data::CustomProperty>(name, member->getter, member->setter);
  }
};
}  // namespace

void InstallTypeTableMemberResolver() {
  platform::xaml::data::SetMemberResolver(std::make_shared<TypeTableMemberResolver>());
}

void RunBeforeApplicationSteps() {
  for (auto* step : BeforeStartSteps()) step();
}

}  // namespace GUI

namespace XamlTypeInfo::InfoProvider {

platform::Ref<platform::xaml::markup::XamlType> XamlTypeInfoProvider::FindTypeByName(
    const platform::String& full_name) const {
  if (auto t = GUI::XamlTypes().GetXamlType(full_name)) return t;
  return platform::xaml::markup::XamlTypeRegistry::Platform().GetXamlType(full_name);
}

platform::Ref<platform::xaml::markup::XamlType> XamlTypeInfoProvider::FindTypeByTypeName(
    const platform::xaml::TypeName& type) const {
  return FindTypeByName(type.Name);
}

}  // namespace XamlTypeInfo::InfoProvider
