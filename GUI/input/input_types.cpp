#include "GUI/input/input_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/model/contact.h"

namespace GUI {

void RegisterInputTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  constexpr const char16_t* kBoolean = u"Boolean";
  constexpr const char16_t* kString = u"String";
  {
    using T = CPhoneListDataItem;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<T>())
        .Member(GetSet<T>(u"IsEditable", kBoolean, &T::IsEditable, &T::IsEditable))
        .Member(GetSet<T>(u"IsEditing", kBoolean, &T::IsEditing, &T::IsEditing))
        .Member(GetSet<T>(u"PhoneNumber", kString, &T::PhoneNumber,
                          static_cast<void (T::*)(const platform::String&)>(&T::PhoneNumber)))
        .Member(GetSet<T>(u"Type", kString, &T::Type, &T::Type));
  }
  {
    using T = CPhoneListCollection;
    // The rows as a vector of objects: what the list controls read.
    platform::xaml::markup::XamlMember items{u"Items",
                                             u"Windows.Foundation.Collections.IVector`1<GUI.CPhoneListDataItem>",
                                             {},
                                             {}};
    items.getter = [](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
      auto self = platform::as<T>(instance);
      if (!self) return nullptr;
      auto rows = platform::make<platform::Vector<platform::Ref<platform::Object>>>();
      auto typed = self->Items();
      for (std::uint32_t i = 0; i < typed->Size(); ++i) rows->Append(typed->GetAt(i));
      return rows;
    };
    registry.Add(T::kTypeName, u"Object", Maker<T>())
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<platform::Ref<CContact> (T::*)() const>(&T::Contact),
                          static_cast<void (T::*)(const platform::Ref<CContact>&)>(&T::Contact)))
        .Member(std::move(items))
        .Member(GetSetMutable<T>(u"SelectedItem", CPhoneListDataItem::kTypeName,
                                 static_cast<platform::Ref<CPhoneListDataItem> (T::*)()>(&T::SelectedItem),
                                 static_cast<void (T::*)(const platform::Ref<CPhoneListDataItem>&)>(&T::SelectedItem)))
        .Member(GetMutable<T>(u"HasSelectedItem", kBoolean, &T::HasSelectedItem))
        .Member(Get<T>(u"HasAvalibleSlots", kBoolean, &T::HasAvalibleSlots));
  }
}

}  // namespace GUI
