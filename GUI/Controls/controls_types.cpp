#include "GUI/Controls/controls_types.h"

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

namespace GUI {

namespace {

constexpr const char16_t* kBooleanType = u"Boolean";
constexpr const char16_t* kDoubleType = u"Double";
constexpr const char16_t* kColorType = u"Windows.UI.Color";

// A member of the row interface, read (and written) through the interface
// whatever class implements it; another object reads as null.
template <class G>
platform::xaml::markup::XamlMember RowMember(const char16_t* name, const char16_t* type, G getter) {
  platform::xaml::markup::XamlMember m{platform::String(name), platform::String(type), {}, {}};
  m.getter = [getter](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
    auto* row = AsTemplatedRow(instance);
    return row ? xaml_members::ToObject(getter(*row)) : nullptr;
  };
  return m;
}
template <class G, class S>
platform::xaml::markup::XamlMember RowMember(const char16_t* name, const char16_t* type, G getter, S setter) {
  auto m = RowMember(name, type, getter);
  m.setter = [setter](const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value) {
    if (auto* row = AsTemplatedRow(instance)) setter(*row, value);
  };
  return m;
}

void RegisterRowInterface(platform::xaml::markup::XamlTypeRegistry& registry) {
  using xaml_members::FromObject;
  using Row = ITemplatedListViewDataItem;
  registry.Add(u"GUI.ITemplatedListViewDataItem", u"")
      .Member(RowMember(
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
            r.ViewItem(FromObject<platform::Ref<platform::xaml::controls::SelectorItem>>(v));
          }));
}

}  // namespace

void RegisterControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  RegisterRowInterface(registry);
  {
    using T = TemplatedListView;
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
                          &T::VerticalScrollViewer));
  }
  {
    using T = TemplatedGridView;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.GridView", Maker<T>())
        .Member(GetSet<T>(u"AnimationMaxColor", kColorType, &T::AnimationMaxColor, &T::AnimationMaxColor))
        .Member(GetSet<T>(u"AnimationMinColor", kColorType, &T::AnimationMinColor, &T::AnimationMinColor))
        .Member(GetSet<T>(u"EnableColorAnimation", kBooleanType, &T::EnableColorAnimation, &T::EnableColorAnimation));
  }
  // UnreadMessage is its dependency property, found by name.
  registry.Add(UnreadMessageFlagControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl",
               Maker<UnreadMessageFlagControl>());
  registry.Add(TabControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<TabControl>())
      .Member(Get<TabControl>(u"ActiveTab", u"GUI.TabButton", &TabControl::ActiveTab));
  registry.Add(u"GUI.TabButton", u"Windows.UI.Xaml.Controls.HyperlinkButton", Maker<TabButton>());
  registry.Add(GifViewer::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<GifViewer>())
      .Member(GetSet<GifViewer>(u"Path", u"String", &GifViewer::Path, &GifViewer::Path));
  // ContactName, BackgroundColor, AlwaysInvisible, AlwaysVisible and Avatar
  // are dependency properties, found by name (so views may bind them).
  registry.Add(ContactNameControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<ContactNameControl>());
  registry.Add(SmallAvatar::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<SmallAvatar>());
  registry.Add(WelcomeControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<WelcomeControl>())
      .Member(GetSet<WelcomeControl>(u"LabelText", u"String", &WelcomeControl::LabelText, &WelcomeControl::LabelText));
  {
    using T = ValidatableTextBoxControl;
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"Text", u"String", &T::Text, &T::Text))
        .Member(GetSet<T>(u"ErrorText", u"String", &T::ErrorText, &T::ErrorText))
        .Member(GetSet<T>(u"IsValid", kBooleanType, &T::IsValid, &T::IsValid))
        .Member(GetSet<T>(u"IsErrorShown", kBooleanType, &T::IsErrorShown, &T::IsErrorShown));
  }
  // IsTiltEnabled and SuppressTilt are attached dependency properties,
  // found by owner and name.
  registry.Add(CTiltEffect::kTypeName, u"Windows.UI.Xaml.DependencyObject", Maker<CTiltEffect>());
  // The owners built elsewhere, with the properties views bind so far.
  // Avatar is its dependency property, found by name.
  registry.Add(BigAvatar::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<BigAvatar>())
      .Member(Get<BigAvatar>(u"Image", u"Windows.UI.Xaml.Controls.Image", &BigAvatar::Image));
  registry.Add(AuthMessageProposeTextBlock::kTypeName, u"Windows.UI.Xaml.Controls.UserControl",
               Maker<AuthMessageProposeTextBlock>());
  registry.Add(HistoryRichTextBlock::kTypeName, u"Windows.UI.Xaml.Controls.UserControl",
               Maker<HistoryRichTextBlock>());
  registry.Add(u"GUI.CRichTextArgs", u"Object", Maker<CRichTextArgs>());
  registry.Add(u"GUI.CAuthMessageTextBlockData", u"Object", Maker<CAuthMessageTextBlockData>());
}

}  // namespace GUI
