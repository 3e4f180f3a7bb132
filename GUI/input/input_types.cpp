/*
 * Describes the smiley, smiley picker, phone list and message input types to XAML, so that markup
 * and bindings can reach their members by name. Each registry entry gives a type name, a base type
 * name, sometimes an activator through Maker, and members built from the class's own getters and
 * setters. Collection types get traits instead: a test that recognises a suitable vector and an
 * append for items written in markup. The two halves meet only through strings, since a member
 * names its collection type with the same text that the traits call uses, so a change to one
 * spelling needs the same change in the other.
 */
#include "GUI/input/input_types.h"

#include "GUI/Controls/controls_types.h"
#include "GUI/app/xaml_members.h"
#include "GUI/input/message_input.h"
#include "GUI/input/message_input_rich_text.h"
#include "GUI/input/smile_control.h"
#include "GUI/input/sms_number_control.h"
#include "GUI/input/sms_number_select_menu.h"
#include "GUI/input/smiles_menu.h"
#include "GUI/input/smiles_menu_page.h"
#include "GUI/input/smiles_set.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_type_binding.h"

namespace GUI {

namespace {

// A vector of T, appended to through its own Append (the item cast to T).
template <class T>
XamlTypeTraits VectorOf() {
  using V = platform::Vector<platform::Ref<T>>;
  // The test matches the exact vector type: vectors of different element types are unrelated
  // classes in C++, so a vector of objects fails here even if it holds nothing but T.
  return {[](const platform::Ref<platform::Object>& o) { return platform::as<V>(o) != nullptr; },
          [](const platform::Ref<platform::Object>& collection, const platform::Ref<platform::Object>& item) {
            // A missing collection is reported as a null reference before the cast, so it can't be
            // mistaken for a collection of the wrong type.
            if (!collection) throw platform::NullReferenceException();
            auto vector = platform::safe_cast<V>(collection);
            // The item is cast as well as the collection, because markup hands both over as plain
            // objects and the vector takes references to T only.
            vector->Append(platform::safe_cast<T>(item));
          }};
}

}  // namespace

// Adds the entries to the registry it is given, then sets the collection traits. The traits calls
// do not take the registry, so they are not part of what the caller passes in. Types with a Maker
// can be created from markup; those without one must be made by code and handed over.
void RegisterInputTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  // These names are shared by the member entries below, so a value type is spelled the same way
  // wherever it appears.
  constexpr const char16_t* kString = u"String";
  constexpr const char16_t* kUInt32 = u"UInt32";
  constexpr const char16_t* kImageSource = u"Windows.UI.Xaml.Media.ImageSource";
  {
    // Made only by the smiley tables (no activator).
    using T = CSmile;
    // Icon and IconRtf are registered with a getter alone, so a binding can show the images but
    // can't replace them; the other members go both ways.
    registry.Add(T::kTypeName, u"Object")
        .Member(GetSet<T>(u"SmileImagePath", kString, &T::SmileImagePath, &T::SmileImagePath))
        .Member(GetSet<T>(u"SmileImagePathRtf", kString, &T::SmileImagePathRtf, &T::SmileImagePathRtf))
        .Member(GetSet<T>(u"SmileAlt", kString, &T::SmileAlt, &T::SmileAlt))
        .Member(GetSet<T>(u"SmileId", kString, &T::SmileId, &T::SmileId))
        .Member(GetSet<T>(u"IsAnimated", u"Boolean", &T::IsAnimated, &T::IsAnimated))
        .Member(GetSet<T>(u"Width", kUInt32, &T::Width, &T::Width))
        .Member(GetSet<T>(u"Height", kUInt32, &T::Height, &T::Height))
        .Member(Get<T>(u"Icon", kImageSource, &T::Icon))
        .Member(Get<T>(u"IconRtf", kImageSource, &T::IconRtf));
  }
  {
    using T = CSmilesGroup;
    // SmilesList is declared with the same collection name that gets VectorOf<CSmile> at the end
    // of this function, which is how smileys nested in a group's markup find their append.
    registry.Add(T::kTypeName, u"Object", Maker<T>())
        .Member(GetSet<T>(u"SmilesList", u"Windows.Foundation.Collections.IVector<GUI.CSmile>", &T::SmilesList,
                          &T::SmilesList))
        .Member(GetSet<T>(u"Width", kUInt32, &T::Width, &T::Width))
        .Member(GetSet<T>(u"Height", kUInt32, &T::Height, &T::Height));
  }
  // The set holds groups and each group holds smileys, so a whole table can be written as nested
  // markup. Both levels need an activator and collection traits of their own.
  registry.Add(CSmilesSet::kTypeName, u"Object", Maker<CSmilesSet>())
      .Member(GetSet<CSmilesSet>(u"Set", u"Windows.Foundation.Collections.IVector<GUI.CSmilesGroup>", &CSmilesSet::Set,
                                 &CSmilesSet::Set));
  // The picker is made for a contact, the smiley control for a smiley.
  registry.Add(SmilesMenu::kTypeName, u"Windows.UI.Xaml.Controls.UserControl")
      .Member(GetSet<SmilesMenu>(u"Contact", u"GUI.CContact", &SmilesMenu::Contact, &SmilesMenu::Contact));
  // Unlike the picker, a page has an activator, so it can be created first and given its
  // SmilesGroup afterwards.
  registry.Add(SmilesMenuPage::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<SmilesMenuPage>())
      .Member(GetSet<SmilesMenuPage>(u"SmilesGroup", u"GUI.CSmilesGroup", &SmilesMenuPage::SmilesGroup,
                                     &SmilesMenuPage::SmilesGroup));
  registry.Add(SmileControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl")
      .Member(GetSet<SmileControl>(u"Smile", u"GUI.CSmile", &SmileControl::Smile, &SmileControl::Smile));
  constexpr const char16_t* kBoolean = u"Boolean";
  {
    using T = CPhoneListDataItem;
    // The entry is kept by reference because more members are added to it right after, before the
    // registry is asked to add another type. The cast on PhoneNumber's setter fixes the one
    // signature to use.
    auto& row = registry.Add(T::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<T>())
                    .Member(GetSet<T>(u"IsEditable", kBoolean, &T::IsEditable, &T::IsEditable))
                    .Member(GetSet<T>(u"IsEditing", kBoolean, &T::IsEditing, &T::IsEditing))
                    .Member(GetSet<T>(u"PhoneNumber", kString, &T::PhoneNumber,
                                      static_cast<void (T::*)(const platform::String&)>(&T::PhoneNumber)))
                    .Member(GetSet<T>(u"Type", kString, &T::Type, &T::Type));
    // These members go onto the same entry, so a phone row offers its own data and the templated
    // row's selection, height and colour members under one type name.
    AddTemplatedRowMembers(row, {u"IsSelected", u"IsSelectable", u"DefaultHeight", u"DefaultColor", u"ViewItem",
                                 u"HeightAnimation", u"ColorAnimation"});
  }
  {
    using T = CPhoneListCollection;
    // The rows as a vector of objects: what the list controls read.
    platform::xaml::markup::XamlMember items{u"Items",
                                             u"Windows.Foundation.Collections.IVector<GUI.CPhoneListDataItem>",
                                             {},
                                             {}};
    // Only the getter is filled in, so bindings can read Items through this entry but not assign
    // it.
    items.getter = [](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
      // An instance of another type yields null, not an exception.
      auto self = platform::as<T>(instance);
      if (!self) return nullptr;
      // Every read builds a new vector holding the same row objects in the same order. Changes to
      // a row are seen through it, but rows added to or removed from the collection later are not:
      // a list that read three rows keeps three until it reads Items again.
      auto rows = platform::make<platform::Vector<platform::Ref<platform::Object>>>();
      auto typed = self->Items();
      for (std::uint32_t i = 0; i < typed->Size(); ++i) rows->Append(typed->GetAt(i));
      return rows;
    };
    // The items member is moved into the entry, so its getter must be set before this point and
    // the local must not be used after it. SelectedItem goes through the mutable helper because
    // the getter chosen by the cast is not const, and so can't be called on a const collection.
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
  // The message input, its field, the SMS number control and its menu.
  registry.Add(MessageInputRichText::kTypeName, u"Windows.UI.Xaml.Controls.RichEditBox", Maker<MessageInputRichText>());
  {
    using T = MessageInput;
    using ContactGet = platform::Ref<CContact> (T::*)() const;
    using ContactSet = void (T::*)(const platform::Ref<CContact>&);
    using StringGet = platform::String (T::*)() const;
    using StringSet = void (T::*)(const platform::String&);
    using BoolGet = bool (T::*)() const;
    using BoolSet = void (T::*)(bool);
    // The aliases pick one getter and one setter from overloads that share a name; without the
    // casts the compiler could not tell which is meant. IsActive has no setter because it is
    // worked out from the field's focus each time.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"IsSmsPanelVisible", kBoolean, static_cast<BoolGet>(&T::IsSmsPanelVisible),
                          static_cast<BoolSet>(&T::IsSmsPanelVisible)))
        .Member(GetSet<T>(u"TypingNotificationText", kString, static_cast<StringGet>(&T::TypingNotificationText),
                          static_cast<StringSet>(&T::TypingNotificationText)))
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<ContactGet>(&T::Contact),
                          static_cast<ContactSet>(&T::Contact)))
        .Member(GetSet<T>(u"TextSimple", kString, static_cast<StringGet>(&T::TextSimple),
                          static_cast<StringSet>(&T::TextSimple)))
        .Member(GetSet<T>(u"TextRtf", kString, static_cast<StringGet>(&T::TextRtf), static_cast<StringSet>(&T::TextRtf)))
        .Member(Get<T>(u"IsActive", kBoolean, &T::IsActive));
  }
  {
    using T = SmsNumberControl;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<platform::Ref<CContact> (T::*)() const>(&T::Contact),
                          static_cast<void (T::*)(const platform::Ref<CContact>&)>(&T::Contact)));
  }
  {
    using T = SmsNumberSelectMenu;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"Contact", u"GUI.CContact", static_cast<platform::Ref<CContact> (T::*)() const>(&T::Contact),
                          static_cast<void (T::*)(const platform::Ref<CContact>&)>(&T::Contact)));
  }
  registry.Add(PhoneItemConverter::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<PhoneItemConverter>());
  // The collections of smileys, smiley groups and phone rows that markup
  // fills. The phone rows reach the lists as a vector of objects, so such a
  // vector of phone rows counts too.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.CSmile>", VectorOf<CSmile>());
  // Needed for CSmilesSet's Set member, whose type has this very name.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.CSmilesGroup>", VectorOf<CSmilesGroup>());
  using PhoneRows = platform::Vector<platform::Ref<CPhoneListDataItem>>;
  using Rows = platform::Vector<platform::Ref<platform::Object>>;
  // This is the type name that the Items member declares. The append comes from VectorOf and works
  // on the typed vector of phone rows.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.CPhoneListDataItem>",
                    {[](const platform::Ref<platform::Object>& o) {
                       // The typed vector is accepted at once; its element type already settles
                       // what it can hold.
                       if (platform::as<PhoneRows>(o)) return true;
                       auto rows = platform::as<Rows>(o);
                       if (!rows) return false;
                       // A vector of objects is checked entry by entry. Null entries are passed
                       // over and an empty vector is accepted: a row and a null give true, while a
                       // row followed by a smiley gives false at index 1.
                       for (std::uint32_t i = 0; i < rows->Size(); ++i) {
                         if (rows->GetAt(i) && !platform::as<CPhoneListDataItem>(rows->GetAt(i))) return false;
                       }
                       return true;
                     },
                     VectorOf<CPhoneListDataItem>().append});
}

}  // namespace GUI
