/*
 * Describes the contact list's rows, controls and profile page to the XAML type registry, so that
 * markup can create them and read their members by name. An entry joins a type name, the name of
 * its base type, a maker and accessors that call the C++ methods. Derived rows name their base
 * entry and list just what they add. Group rows get a maker that throws, so they can be described
 * but not created from markup.
 */
#include "GUI/contactlist/contactlist_types.h"

#include "GUI/Controls/controls_types.h"
#include "GUI/app/xaml_members.h"
#include "GUI/contactlist/active_chat_top_block_control.h"
#include "GUI/contactlist/contact_block.h"
#include "GUI/contactlist/contact_info_block.h"
#include "GUI/contactlist/contact_info_page.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/contactlist/group_data_item.h"

namespace GUI {

namespace {

constexpr const char16_t* kDependencyObject = u"Windows.UI.Xaml.DependencyObject";
constexpr const char16_t* kBitmapImage = u"Windows.UI.Xaml.Media.Imaging.BitmapImage";
constexpr const char16_t* kVisibility = u"Windows.UI.Xaml.Visibility";
constexpr const char16_t* kString = u"String";
constexpr const char16_t* kUserControl = u"Windows.UI.Xaml.Controls.UserControl";

// Header rows are made by the contact list only.
std::function<platform::Ref<platform::Object>()> Refused() {
  // The exception comes when the maker runs, not when the type is registered, so the entry's
  // members can still be described.
  return []() -> platform::Ref<platform::Object> { throw platform::NotImplementedException(); };
}

}  // namespace

// Markup finds types and members by these strings. Renaming a C++ method leaves its binding intact
// as long as the text stays the same, while changing the text breaks the templates that use it.
void RegisterContactListTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  {
    using T = CContactDataItem;
    // GetSet names &T::Contact twice because the getter and the setter are overloads of one name;
    // the parameter types pick the right one. The reference to the entry is kept so that the
    // shared row members can be added to it next.
    auto& row = registry.Add(u"GUI.CContactDataItem", kDependencyObject, Maker<T>())
                    .Member(GetSet<T>(u"Contact", u"GUI.CContact", &T::Contact, &T::Contact))
                    .Member(Get<T>(u"FeatureImage", kBitmapImage, &T::FeatureImage))
                    .Member(Get<T>(u"IsInvisibleImageVisibility", kVisibility, &T::IsInvisibleImageVisibility));
    AddTemplatedRowMembers(row, {u"DefaultHeight", u"IsSelected", u"IsSelectable", u"DefaultColor", u"HeightAnimation",
                                 u"ColorAnimation", u"ViewItem"});
  }
  {
    using T = CActiveChatContactDataItem;
    // Contact, FeatureImage and the row members are described by the base entry above.
    registry.Add(u"GUI.CActiveChatContactDataItem", u"GUI.CContactDataItem", Maker<T>())
        .Member(Get<T>(u"HasUnreadMessage", kVisibility, &T::HasUnreadMessage))
        .Member(Get<T>(u"FeatureImageVisibility", kVisibility, &T::FeatureImageVisibility))
        .Member(GetSet<T>(u"DebugOutput", kString, &T::DebugOutput, &T::DebugOutput));
  }
  {
    using T = CGroupDataItem;
    auto& row = registry.Add(u"GUI.CGroupDataItem", kDependencyObject, Refused())
                    .Member(GetSet<T>(u"Group", u"GUI.CGroup", &T::Group, &T::Group))
                    .Member(Get<T>(u"CollapsedImage", kBitmapImage, &T::CollapsedImage))
                    .Member(Get<T>(u"VisibleSize", kString, &T::VisibleSize));
    // The same seven names as for contact rows, in another order.
    AddTemplatedRowMembers(row, {u"DefaultHeight", u"DefaultColor", u"IsSelected", u"IsSelectable", u"HeightAnimation",
                                 u"ColorAnimation", u"ViewItem"});
  }
  {
    using T = ContactsList;
    // ActiveChat needs the mutable accessor because ContactsList::ActiveChat is not const: its
    // first call builds the open chats group, so reading this member can create it.
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetMutable<T>(u"ActiveChat", u"GUI.CActiveChatGroupDataItem", &T::ActiveChat))
        .Member(GetSet<T>(u"EnableNewItemsAnimation", u"Boolean", &T::EnableNewItemsAnimation,
                          &T::EnableNewItemsAnimation));
  }
  {
    using T = ActiveChatTopBlockControl;
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetSet<T>(u"ActiveChatCount", u"Int32", &T::ActiveChatCount, &T::ActiveChatCount))
        .Member(GetSet<T>(u"UnreadMessageCount", u"Int32", &T::UnreadMessageCount, &T::UnreadMessageCount));
  }
  registry.Add(ContactBlock::kTypeName, kUserControl, Maker<ContactBlock>())
      .Member(Get<ContactBlock>(u"Contact", u"GUI.CContact", &ContactBlock::Contact));
  {
    using T = ContactInfoBlock;
    auto& block = registry.Add(T::kTypeName, kUserControl, Maker<T>());
    block.Member(Get<T>(u"Contact", u"GUI.CContact", &T::Contact));
    using Label = platform::String (T::*)() const;
    // This array is paired by position with T::kLabels, so both must keep the same order and
    // kLabels needs at least as many entries. The Label type also selects the const overload
    // without arguments.
    const Label labels[] = {&T::NickValueName,       &T::BlogValueName,      &T::FirstNameValueName,
                            &T::FamilyNameValueName, &T::EmailValueName,     &T::SexValueName,
                            &T::AgeValueName,        &T::BirthdayValueName,  &T::ZodiacValueName,
                            &T::ResidenceValueName,  &T::VisibilityValueName};
    // For i = 0 the member named by kLabels[0] reads NickValueName, for i = 10 the one named by
    // kLabels[10] reads VisibilityValueName.
    for (std::size_t i = 0; i < std::size(labels); ++i) block.Member(Get<T>(T::kLabels[i].member, kString, labels[i]));
  }
  // The member has the same name as the one the page's own constructor binds its view grid to.
  registry.Add(ContactInfoPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<ContactInfoPage>())
      .Member(
          Get<ContactInfoPage>(u"ActiveViewMargin", u"Windows.UI.Xaml.Thickness", &ContactInfoPage::ActiveViewMargin));
  // Adds no members of its own; what markup can read comes from the group entry.
  registry.Add(u"GUI.CGroupWholeListDataItem", u"GUI.CGroupDataItem", Refused());
  registry.Add(u"GUI.CActiveChatGroupDataItem", u"GUI.CGroupDataItem", Refused())
      .Member(Get<CActiveChatGroupDataItem>(u"Items",
                                            u"Windows.Foundation.Collections.IVector<GUI.ITemplatedListViewDataItem>",
                                            &CActiveChatGroupDataItem::GetItems));
}

}  // namespace GUI
