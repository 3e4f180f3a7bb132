/*
 * Fills the XAML type table with the contact screens' controls and pages, so that markup can
 * create them and reach their members by name. An entry pairs a type's name with the name of its
 * base type and, where markup may make the object, a maker; members are chained onto the entry,
 * each with the type name of its value. These names are plain strings that the compiler cannot
 * check against the classes, so a renamed class or member has to be changed here by hand.
 */
#include "GUI/contact/contact_details_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/contact/add_contact_page.h"
#include "GUI/contact/add_group_control.h"
#include "GUI/contact/add_phone_control.h"
#include "GUI/contact/contact_permitions_page.h"
#include "GUI/contact/contact_rename_control.h"
#include "GUI/contact/ignore_list_block.h"
#include "GUI/contact/phone_list_control.h"
#include "GUI/contact/suggest_list_block.h"

namespace GUI {

void RegisterContactDetailsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  constexpr const char16_t* kUserControl = u"Windows.UI.Xaml.Controls.UserControl";
  using platform::Ref;
  registry.Add(AddGroupControl::kTypeName, kUserControl, Maker<AddGroupControl>());
  registry.Add(AddPhoneControl::kTypeName, kUserControl, Maker<AddPhoneControl>());
  {
    using T = ContactRenameControl;
    // Contact and Group are each a getter and a setter under one name, so a bare &T::Contact would
    // be ambiguous; the casts pick the const getter and the setter taking a Ref. The braces around
    // each entry let T stand for another class in the next one.
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<Ref<CContact> (T::*)() const>(&T::Contact),
                          static_cast<void (T::*)(const Ref<CContact>&)>(&T::Contact)))
        .Member(GetSet<T>(u"Group", u"GUI.CGroup", static_cast<Ref<CGroup> (T::*)() const>(&T::Group),
                          static_cast<void (T::*)(const Ref<CGroup>&)>(&T::Group)));
  }
  {
    using T = PhoneListControl;
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<Ref<CContact> (T::*)() const>(&T::Contact),
                          static_cast<void (T::*)(const Ref<CContact>&)>(&T::Contact)));
  }
  {
    using T = IgnoreListBlock;
    // SelectedContacts is entered without a setter, and through GetMutable because its getter is
    // not const: reading it refills the block's vector.
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetSet<T>(u"IM", u"GUI.CBaseIM", static_cast<Ref<CBaseIM> (T::*)() const>(&T::IM),
                          static_cast<void (T::*)(const Ref<CBaseIM>&)>(&T::IM)))
        .Member(GetMutable<T>(u"SelectedContacts", u"Windows.Foundation.Collections.IVector<GUI.CContact>",
                              &T::SelectedContacts));
  }
  {
    using T = SuggestListBlock;
    registry.Add(T::kTypeName, kUserControl, Maker<T>())
        .Member(GetSet<T>(u"IM", u"GUI.CBaseIM", static_cast<Ref<CBaseIM> (T::*)() const>(&T::IM),
                          static_cast<void (T::*)(const Ref<CBaseIM>&)>(&T::IM)))
        .Member(GetMutable<T>(u"SelectedContacts", u"Windows.Foundation.Collections.IVector<GUI.CContact>",
                              &T::SelectedContacts));
  }
  // The block's rows: made by the block only.
  registry.Add(u"GUI.IgnoreListContactDataItem", u"GUI.CContactDataItem")
      .Member(GetSet<CContactDataItem>(u"DefaultColor", u"Windows.UI.Color",
                                       static_cast<platform::xaml::Color (CContactDataItem::*)() const>(
                                           &CContactDataItem::DefaultColor),
                                       static_cast<void (CContactDataItem::*)(platform::xaml::Color)>(
                                           &CContactDataItem::DefaultColor)));
  constexpr const char16_t* kPage = u"Windows.UI.Xaml.Controls.Page";
  // ActiveViewMargin has a getter only, so views can read the margin but not set it.
  registry.Add(AddContactPage::kTypeName, kPage, Maker<AddContactPage>())
      .Member(Get<AddContactPage>(u"ActiveViewMargin", u"Windows.UI.Xaml.Thickness", &AddContactPage::ActiveViewMargin));
  registry.Add(ContactPermitionsPage::kTypeName, kPage, Maker<ContactPermitionsPage>());
}

}  // namespace GUI
