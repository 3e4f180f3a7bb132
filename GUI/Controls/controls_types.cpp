/*
 * Describes the reusable controls to the XAML type registry: for each class its name, base type,
 * maker and the members markup can reach. RegisterControlsTypes adds the entries, starting with
 * the row interface, whose members work on whatever class implements it. These members are built
 * once in a shared map, from which the interface's own entry and the row classes' entries take
 * copies. Type names are strings that must agree between a member, the entry of its type and the
 * property table. Members backed by a dependency property also fetch its handle, which registers
 * the properties if that has not yet happened.
 */
#include "GUI/Controls/controls_types.h"

#include <map>

#include "GUI/Controls/contact_name_control.h"
#include "GUI/Controls/gif_viewer.h"
#include "GUI/Controls/small_avatar.h"
#include "GUI/Controls/tab_control.h"
#include "GUI/Controls/templated_grid_view.h"
#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/Controls/tilt_effect.h"
#include "GUI/Controls/unread_message_flag_control.h"
#include "GUI/Controls/validatable_text_box_control.h"
#include "GUI/Controls/welcome_control.h"
#include "GUI/chat/history_rich_text_block.h"
#include "GUI/contact/big_avatar.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/app/xaml_members.h"
#include "GUI/xaml/xaml_type_binding.h"

namespace GUI {

namespace {

constexpr const char16_t* kBooleanType = u"Boolean";
constexpr const char16_t* kDoubleType = u"Double";
constexpr const char16_t* kColorType = u"Windows.UI.Color";

// A member of the row interface, read (and written) through the interface
// whatever class implements it; another object reads as null.
template <class G>
platform::xaml::markup::XamlMember RowMember(const char16_t* name, const char16_t* type, G getter) {
  // No setter is assigned in this overload, so members built with it alone, such as IsSelectable
  // and HeightAnimation, can be read but not written.
  platform::xaml::markup::XamlMember m{platform::String(name), platform::String(type), {}, {}};
  // The getter is captured by value because the member is stored and called long after this
  // function has returned.
  m.getter = [getter](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
    auto* row = AsTemplatedRow(instance);
    return row ? xaml_members::ToObject(getter(*row)) : nullptr;
  };
  return m;
}
template <class G, class S>
platform::xaml::markup::XamlMember RowMember(const char16_t* name, const char16_t* type, G getter, S setter) {
  // Builds on the read-only overload, so both kinds of member read in the same way, and adds just
  // the setter.
  auto m = RowMember(name, type, getter);
  m.setter = [setter](const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value) {
    // Writing to an object that is no row is ignored without an exception, matching the null
    // answer of the getter.
    if (auto* row = AsTemplatedRow(instance)) setter(*row, value);
  };
  return m;
}

// The row interface's seven members, read and written through the interface.
const std::map<platform::String, platform::xaml::markup::XamlMember>& RowInterfaceMembers() {
  // Built on the first call, so a row class may ask for members before RegisterRowInterface has
  // run.
  static const auto* members = [] {
    using xaml_members::FromObject;
    using Row = ITemplatedListViewDataItem;
    // A scratch type, used for its chained Member calls; it is not added to the registry, and its
    // member map alone is kept.
    platform::xaml::markup::XamlType row;
    row.Member(RowMember(
          u"IsSelected", kBooleanType, [](Row& r) { return r.IsSelected(); },
          [](Row& r, const platform::Ref<platform::Object>& v) { r.IsSelected(FromObject<bool>(v)); }))
      .Member(RowMember(u"IsSelectable", kBooleanType, [](Row& r) { return r.IsSelectable(); }))
      .Member(RowMember(
          u"DefaultHeight", kDoubleType, [](Row& r) { return r.DefaultHeight(); },
          [](Row& r, const platform::Ref<platform::Object>& v) { r.DefaultHeight(FromObject<double>(v)); }))
      .Member(RowMember(
          u"DefaultColor", kColorType, [](Row& r) { return r.DefaultColor(); },
          [](Row& r, const platform::Ref<platform::Object>& v) {
            r.DefaultColor(FromObject<platform::xaml::Color>(v));
          }))
      .Member(RowMember(u"HeightAnimation", u"Windows.UI.Xaml.Media.Animation.Timeline",
                        [](Row& r) { return r.HeightAnimation(); }))
      .Member(RowMember(u"ColorAnimation",
                        u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>",
                        [](Row& r) { return r.ColorAnimation(); }))
      .Member(RowMember(
          u"ViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", [](Row& r) { return r.ViewItem(); },
          [](Row& r, const platform::Ref<platform::Object>& v) {
            // The value travels as a plain object, so the setter converts it to the selector item
            // before the row sees it.
            r.ViewItem(FromObject<platform::Ref<platform::xaml::controls::SelectorItem>>(v));
          }));
    return new std::map<platform::String, platform::xaml::markup::XamlMember>(row.members);  // kept for the process
  }();
  return *members;
}

// Adds the interface's entry without a maker, since an interface cannot be created from markup,
// then attaches the traits that need code rather than names.
void RegisterRowInterface(platform::xaml::markup::XamlTypeRegistry& registry) {
  auto& row = registry.Add(u"GUI.ITemplatedListViewDataItem", u"");
  for (const char16_t* name : {u"IsSelected", u"IsSelectable", u"DefaultHeight", u"DefaultColor", u"HeightAnimation",
                               u"ColorAnimation", u"ViewItem"}) {
    // The names listed here must be keys of the shared map: a misspelt one makes the lookup throw
    // while the types are being registered.
    row.Member(TemplatedRowMember(name));
  }
  // What names cannot tell: whether an object is a row, and how a list of
  // rows (a vector of objects) takes one.
  SetXamlTypeTraits(u"GUI.ITemplatedListViewDataItem",
                    {[](const platform::Ref<platform::Object>& o) { return AsTemplatedRow(o) != nullptr; }, {}});
  using Rows = platform::Vector<platform::Ref<platform::Object>>;
  // The list is recognised by its concrete class, a vector of plain objects, so the element type
  // in the name is not enforced by the vector itself; the add function below has to do it.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.ITemplatedListViewDataItem>",
                    {[](const platform::Ref<platform::Object>& o) { return platform::as<Rows>(o) != nullptr; },
                     [](const platform::Ref<platform::Object>& collection, const platform::Ref<platform::Object>& item) {
                       // A null list is reported on its own, ahead of the cast that rejects an
                       // object of another class.
                       if (!collection) throw platform::NullReferenceException();
                       auto rows = platform::safe_cast<Rows>(collection);
                       // Checked before the append, so a refused object leaves the list as it was:
                       // three rows stay three. A null item passes the check and is appended.
                       if (item && !AsTemplatedRow(item)) throw platform::InvalidCastException();
                       rows->Append(item);
                     }});
}

// The press tilt's attached switches, over its static accessors.
platform::xaml::markup::XamlMember TiltSwitch(const char16_t* name,
                                              bool (*get)(const platform::Ref<platform::xaml::DependencyObject>&),
                                              void (*set)(const platform::Ref<platform::xaml::DependencyObject>&, bool),
                                              const platform::Ref<platform::xaml::DependencyProperty>& property) {
  // Builds the member by hand because the accessors are static functions that take the element as
  // an argument, not methods of the instance.
  platform::xaml::markup::XamlMember m{platform::String(name), platform::String(kBooleanType), {}, {}};
  m.getter = [get](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
    auto element = platform::as<platform::xaml::DependencyObject>(instance);
    // Null means that the instance is no dependency object, which a caller can tell apart from a
    // boxed false.
    return element ? platform::box(get(element)) : nullptr;
  };
  m.setter = [set](const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value) {
    // An instance that is no dependency object is skipped, so the setter has no effect on it.
    if (auto element = platform::as<platform::xaml::DependencyObject>(instance)) {
      set(element, xaml_members::FromObject<bool>(value));
    }
  };
  // Keeps the handle with the member; the accessor that supplied it has by then made sure of the
  // registration.
  m.dependency_property = property;
  return m;
}

}  // namespace

// Returns a copy, so a caller may alter its member without touching the shared one. A name outside
// the seven throws std::out_of_range from at().
platform::xaml::markup::XamlMember TemplatedRowMember(const char16_t* name) {
  return RowInterfaceMembers().at(platform::String(name));
}

// Members are added in the order given. An unknown name throws at its turn, and the members before
// it have by then been added to the type.
void AddTemplatedRowMembers(platform::xaml::markup::XamlType& type, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) type.Member(TemplatedRowMember(name));
}

// Adds to the registry it is given and keeps no guard against a second call, unlike the property
// registration. Inside the blocks T is a short alias for the class being described, so a block
// copied for a new control needs its alias changed first.
void RegisterControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  RegisterRowInterface(registry);
  {
    using T = TemplatedListView;
    // Getter and setter share one name, so the same member pointer is written twice and the
    // parameter types of GetSet pick the overload. ScrollOffset alone is wrapped in WithProperty
    // here; the other members are plain pairs with no dependency property attached.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.ListView", Maker<T>())
        .Member(GetSet<T>(u"EnableItemChangeAnimation", kBooleanType, &T::EnableItemChangeAnimation,
                          &T::EnableItemChangeAnimation))
        .Member(GetSet<T>(u"EnableColorAlternate", kBooleanType, &T::EnableColorAlternate, &T::EnableColorAlternate))
        .Member(
            GetSet<T>(u"EnableHeightAnimation", kBooleanType, &T::EnableHeightAnimation, &T::EnableHeightAnimation))
        .Member(GetSet<T>(u"EnableColorAnimation", kBooleanType, &T::EnableColorAnimation, &T::EnableColorAnimation))
        .Member(GetSet<T>(u"AnimationMaxColor", kColorType, &T::AnimationMaxColor, &T::AnimationMaxColor))
        .Member(GetSet<T>(u"AlternateMinColor", kColorType, &T::AlternateMinColor, &T::AlternateMinColor))
        .Member(GetSet<T>(u"AnimationMinColor", kColorType, &T::AnimationMinColor, &T::AnimationMinColor))
        .Member(GetSet<T>(u"AnimationMaxHeight", kDoubleType, &T::AnimationMaxHeight, &T::AnimationMaxHeight))
        .Member(GetSet<T>(u"AnimationMinHeight", kDoubleType, &T::AnimationMinHeight, &T::AnimationMinHeight))
        .Member(GetSet<T>(u"SelectedTemplatedItem", u"GUI.ITemplatedListViewDataItem", &T::SelectedTemplatedItem,
                          &T::SelectedTemplatedItem))
        .Member(GetSet<T>(u"VerticalScrollViewer", u"Windows.UI.Xaml.Controls.ScrollViewer", &T::VerticalScrollViewer,
                          &T::VerticalScrollViewer))
        .Member(WithProperty(GetSet<T>(u"ScrollOffset", kDoubleType, &T::ScrollOffset, &T::ScrollOffset),
                             T::ScrollOffsetProperty()));
  }
  {
    using T = TemplatedGridView;
    // Shares three setting names with the list view, but the pointers are to this class's own
    // methods; an entry does not borrow members from another one.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.GridView", Maker<T>())
        .Member(GetSet<T>(u"AnimationMaxColor", kColorType, &T::AnimationMaxColor, &T::AnimationMaxColor))
        .Member(GetSet<T>(u"AnimationMinColor", kColorType, &T::AnimationMinColor, &T::AnimationMinColor))
        .Member(GetSet<T>(u"EnableColorAnimation", kBooleanType, &T::EnableColorAnimation, &T::EnableColorAnimation));
  }
  {
    using T = UnreadMessageFlagControl;
    // Int32 here has to match the value type in the property table's UnreadMessage row, since both
    // describe the same property.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(WithProperty(GetSet<T>(u"UnreadMessage", u"Int32", &T::UnreadMessage, &T::UnreadMessage),
                             T::UnreadMessageProperty()));
  }
  // Registered through Get, not GetSet, so markup can read the active tab but cannot assign it.
  registry.Add(TabControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<TabControl>())
      .Member(Get<TabControl>(u"ActiveTab", u"GUI.TabButton", &TabControl::ActiveTab));
  // The name is written out and must stay equal to the type that ActiveTab declares above;
  // renaming one without the other breaks the link between them.
  registry.Add(u"GUI.TabButton", u"Windows.UI.Xaml.Controls.HyperlinkButton", Maker<TabButton>());
  // Path is a plain pair without a dependency property, so it can be assigned but is not
  // registered as a property that views bind.
  registry.Add(GifViewer::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<GifViewer>())
      .Member(GetSet<GifViewer>(u"Path", u"String", &GifViewer::Path, &GifViewer::Path));
  // Members that dependency properties carry, so views may bind them.
  {
    using T = ContactNameControl;
    // The property accessors run while the entry is being built. Each goes through
    // ControlPropertyHandle, so the slots are filled before their handles are taken, even if this
    // were the first use of the properties.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(WithProperty(GetSet<T>(u"ContactName", u"String", &T::ContactName, &T::ContactName),
                             T::ContactNameProperty()))
        .Member(WithProperty(GetSet<T>(u"BackgroundColor", kColorType, &T::BackgroundColor, &T::BackgroundColor),
                             T::BackgroundColorProperty()))
        .Member(WithProperty(GetSet<T>(u"AlwaysInvisible", kBooleanType, &T::AlwaysInvisible, &T::AlwaysInvisible),
                             T::AlwaysInvisibleProperty()))
        .Member(WithProperty(GetSet<T>(u"AlwaysVisible", kBooleanType, &T::AlwaysVisible, &T::AlwaysVisible),
                             T::AlwaysVisibleProperty()));
  }
  // Both avatar classes have a member called Avatar. The owner's name keeps them apart here, and
  // ControlProperty has a separate value for each, so the accessor must be the one of the same
  // class.
  registry.Add(SmallAvatar::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<SmallAvatar>())
      .Member(WithProperty(
          GetSet<SmallAvatar>(u"Avatar", u"GUI.SmallAvatarArgs", &SmallAvatar::Avatar, &SmallAvatar::Avatar),
          SmallAvatar::AvatarProperty()));
  // This LabelText is a plain pair and has nothing to do with the dependency property of the same
  // name that AppbarButton owns.
  registry.Add(WelcomeControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<WelcomeControl>())
      .Member(GetSet<WelcomeControl>(u"LabelText", u"String", &WelcomeControl::LabelText, &WelcomeControl::LabelText));
  {
    using T = ValidatableTextBoxControl;
    // The two flags have setters as well, so markup may set the validity and the error display
    // directly, besides the texts.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"Text", u"String", &T::Text, &T::Text))
        .Member(GetSet<T>(u"ErrorText", u"String", &T::ErrorText, &T::ErrorText))
        .Member(GetSet<T>(u"IsValid", kBooleanType, &T::IsValid, &T::IsValid))
        .Member(GetSet<T>(u"IsErrorShown", kBooleanType, &T::IsErrorShown, &T::IsErrorShown));
  }
  // IsTiltEnabled and SuppressTilt are attached to other elements: the
  // instance is the element.
  registry.Add(CTiltEffect::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<CTiltEffect>())
      .Member(TiltSwitch(u"IsTiltEnabled", &CTiltEffect::GetIsTiltEnabled, &CTiltEffect::SetIsTiltEnabled,
                         CTiltEffect::IsTiltEnabledProperty()))
      .Member(TiltSwitch(u"SuppressTilt", &CTiltEffect::GetSuppressTilt, &CTiltEffect::SetSuppressTilt,
                         CTiltEffect::SuppressTiltProperty()));
  // The owners built elsewhere.
  registry.Add(BigAvatar::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<BigAvatar>())
      .Member(Get<BigAvatar>(u"Image", u"Windows.UI.Xaml.Controls.Image", &BigAvatar::Image))
      .Member(WithProperty(GetSet<BigAvatar>(u"Avatar", u"GUI.BigAvatarArgs", &BigAvatar::Avatar, &BigAvatar::Avatar),
                           BigAvatar::AvatarProperty()));
  {
    using T = AuthMessageProposeTextBlock;
    // The value is an object of a class with its own entry at the end of this function; the type
    // name must be the same in both places and in the property table.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(WithProperty(GetSet<T>(u"AuthText", u"GUI.CAuthMessageTextBlockData", &T::AuthText, &T::AuthText),
                             T::AuthTextProperty()));
  }
  {
    using T = HistoryRichTextBlock;
    // Each of the two members must be paired with its own property: RichText takes an argument
    // object, TextColor a colour, and a swapped handle would still compile.
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(WithProperty(GetSet<T>(u"RichText", u"GUI.CRichTextArgs", &T::RichText, &T::RichText),
                             T::RichTextProperty()))
        .Member(WithProperty(GetSet<T>(u"TextColor", kColorType, &T::TextColor, &T::TextColor),
                             T::TextColorProperty()));
  }
  // SimpleText is the one member offered here, so markup can create the arguments and fill in that
  // text.
  registry.Add(u"GUI.CRichTextArgs", u"Object", Maker<CRichTextArgs>())
      .Member(GetSet<CRichTextArgs>(u"SimpleText", u"String", &CRichTextArgs::SimpleText, &CRichTextArgs::SimpleText));
  // Has a maker but no members: markup can create the object, while its contents have to come from
  // code.
  registry.Add(u"GUI.CAuthMessageTextBlockData", u"Object", Maker<CAuthMessageTextBlockData>());
}

}  // namespace GUI
