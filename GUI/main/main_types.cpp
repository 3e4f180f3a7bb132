/*
 * Fills the XAML type registry with the controls, pages and one row item of the main screen. Each
 * type is entered under its name as text, with the name of its base type, a maker for it and,
 * where it has some, the members reachable by name. One function does the work, entry by entry,
 * and keeps no state of its own: whatever it builds goes into the registry passed in. The names
 * are plain strings, so the compiler cannot notice when one stops matching its C++ type or the
 * markup that uses it.
 */
#include "GUI/main/main_types.h"

#include "GUI/Controls/controls_types.h"
#include "GUI/app/xaml_members.h"
#include "GUI/main/add_connectors_block.h"
#include "GUI/main/top_block_control.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/bubbles.h"
#include "GUI/main/main_control.h"
#include "GUI/main/main_page.h"
#include "GUI/main/notice_controls.h"
#include "GUI/main/more_actions_menu.h"
#include "GUI/main/status_list.h"
#include "GUI/main/tab_header_control.h"
#include "GUI/main/web_viewer_page.h"

namespace GUI {

void RegisterMainTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using B = AppbarButton;
  // The seven members in their table order; LabelText and CheckBoxStyle
  // are backed by their dependency properties, so views may bind them.
  auto label = GetSet<B>(u"LabelText", u"String", &B::LabelText, &B::LabelText);
  // Set before the std::move into the chain below: the entry takes over label as it stands then,
  // so a property assigned afterwards would not reach it.
  label.dependency_property = B::LabelTextProperty();
  auto check_box_style = GetSet<B>(u"CheckBoxStyle", u"Boolean", &B::CheckBoxStyle, &B::CheckBoxStyle);
  check_box_style.dependency_property = B::CheckBoxStyleProperty();
  // label and check_box_style are moved from in this chain and must not be used after it. The two
  // icon sources are entered with a getter only, while the icon paths have a setter too.
  registry.Add(B::kTypeName, u"Windows.UI.Xaml.Controls.Button", Maker<B>())
      .Member(GetSet<B>(u"NormalIconPath", u"String", &B::NormalIconPath, &B::NormalIconPath))
      .Member(GetSet<B>(u"PressedIconPath", u"String", &B::PressedIconPath, &B::PressedIconPath))
      .Member(std::move(label))
      .Member(Get<B>(u"PressedIconSource", u"Windows.UI.Xaml.Media.ImageSource", &B::PressedIconSource))
      .Member(Get<B>(u"NormalIconSource", u"Windows.UI.Xaml.Media.ImageSource", &B::NormalIconSource))
      .Member(GetSet<B>(u"IsChecked", u"Boolean", &B::IsChecked, &B::IsChecked))
      .Member(std::move(check_box_style));
  registry.Add(MoreActionsMenu::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<MoreActionsMenu>());
  registry.Add(BubbleControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<BubbleControl>());
  registry.Add(ErrorBubbleControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<ErrorBubbleControl>())
      .Member(GetSet<ErrorBubbleControl>(u"Text", u"String", &ErrorBubbleControl::Text, &ErrorBubbleControl::Text));
  registry.Add(TabHeaderControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<TabHeaderControl>())
      .Member(GetSet<TabHeaderControl>(u"Count", u"Int32", &TabHeaderControl::Count, &TabHeaderControl::Count));
  {
    using M = MainControl;
    // Getter and setter share one name, so the pointer's declared type picks the overload: const
    // without arguments reads, the one taking a bool writes. If MainControl changes either
    // signature, the matching line here stops compiling.
    bool (M::*history_get)() const = &M::HistoryMode;
    void (M::*history_set)(bool) = &M::HistoryMode;
    platform::Ref<CContact> (M::*contact_get)() const = &M::Contact;
    void (M::*contact_set)(const platform::Ref<CContact>&) = &M::Contact;
    // IsLoaded is entered through Get, with no setter, so it can only be read by name.
    registry.Add(M::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<M>())
        .Member(GetSet<M>(u"HistoryMode", u"Boolean", history_get, history_set))
        .Member(Get<M>(u"IsLoaded", u"Boolean", &M::IsLoaded))
        .Member(GetSet<M>(u"Contact", u"GUI.CContact", contact_get, contact_set))
        .Member(GetMutable<M>(u"WelcomeControlChatting", u"GUI.WelcomeControl", &M::WelcomeControlChatting))
        .Member(GetMutable<M>(u"WelcomeControlCalling", u"GUI.WelcomeControl", &M::WelcomeControlCalling));
  }
  registry.Add(UpdateNotifyControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<UpdateNotifyControl>());
  registry.Add(SendFeedBackNotifyControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl",
               Maker<SendFeedBackNotifyControl>());
  registry.Add(StatusList::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<StatusList>());
  {
    // Member returns a reference, so row is the entry itself and not a copy; the helper below goes
    // on adding to that same entry. The base is Object because this is a data item, not a control.
    auto& row = registry.Add(u"GUI.CStatusDataItem", u"Object", Maker<CStatusDataItem>())
                    .Member(GetSet<CStatusDataItem>(u"Status", u"GUI.CStatus", &CStatusDataItem::Status,
                                                    &CStatusDataItem::Status));
    // Only Status is bound to accessors here; these seven names go to the shared helper as text,
    // so a misspelled one still compiles.
    AddTemplatedRowMembers(row, {u"IsSelected", u"IsSelectable", u"DefaultHeight", u"DefaultColor", u"ViewItem",
                                 u"HeightAnimation", u"ColorAnimation"});
  }
  registry.Add(AddConnectorsBlock::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<AddConnectorsBlock>())
      .Member(GetSet<AddConnectorsBlock>(u"IM", u"GUI.CBaseIM", &AddConnectorsBlock::IM, &AddConnectorsBlock::IM));
  {
    using T = TopBlockControl;
    // Avatar and StatusImage share this type name, which keeps the two entries the same.
    constexpr const char16_t* kImage = u"Windows.UI.Xaml.Media.ImageSource";
    registry.Add(T::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<T>())
        .Member(GetSet<T>(u"RootIM", u"GUI.CBaseIM", &T::RootIM, &T::RootIM))
        .Member(GetSet<T>(u"Nick", u"String", &T::Nick, &T::Nick))
        .Member(GetSet<T>(u"Login", u"String", &T::Login, &T::Login))
        .Member(GetSet<T>(u"StatusText", u"String", &T::StatusText, &T::StatusText))
        .Member(GetSet<T>(u"BlogStatus", u"String", &T::BlogStatus, &T::BlogStatus))
        .Member(GetSet<T>(u"Avatar", kImage, &T::Avatar, &T::Avatar))
        .Member(GetSet<T>(u"StatusImage", kImage, &T::StatusImage, &T::StatusImage));
  }
  registry.Add(WebViewerPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<WebViewerPage>());
  // The type name here is kMainPageType, "GUI.MainPage", so changing that constant also changes
  // the registered name. None of the page's public parts, such as mpView, is entered as a member.
  registry.Add(MainPage::kTypeName, u"Windows.UI.Xaml.Controls.Page", Maker<MainPage>());
}

}  // namespace GUI
