// The tab strip: a horizontal row of text tabs.
//
// TabButton: a hyperlink button that carries the caller's id (TabId, 0 at
// first) and object (TabData, null at first); the pointer over it shows the
// hand cursor, leaving it the arrow.
//
// TabControl: view "Controls/TabControl/TabControl.xaml" with the parts
// mpScrollView and mpPanels (the buttons, each followed by its companion
// element when one was given) and three resources, looked up in the
// control's own resources whenever needed: the brushes
// "TopButtonTextColorNormal" and "TopButtonTextColorSelected" and the style
// "TabControlButtonStyle" (missing or of another type: the look-up or cast
// throws). AddTab appends a tab without selecting it (font size 25 when the
// view is full-screen portrait, 30 otherwise, fixed when added). A click on
// a tab, or SelectTab with its id (the first tab with that id), makes it the
// ActiveTab: the previous one is repainted normal, the new one selected,
// and TabSelected reports the new and the previous id and object (-1 and
// null before any selection), also when the tab was active already.
// RemoveAllTabs (ClearTabs) removes every child but keeps ActiveTab, so the
// next selection reports the removed tab as the previous one. A disabled
// tab ignores clicks; SelectTab still selects it.
// UI thread only; handlers of TabSelected run inside the click or call.
#pragma once

#include "GUI/main/tab_select_event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"

namespace GUI {

class TabButton : public platform::xaml::controls::HyperlinkButton {
 public:
  TabButton();
  platform::String GetRuntimeClassName() const override { return u"GUI.TabButton"; }

  const platform::Ref<platform::Object>& TabData() const { return tab_data_; }
  void TabData(platform::Ref<platform::Object> data) { tab_data_ = std::move(data); }
  std::int32_t TabId() const { return tab_id_; }
  void TabId(std::int32_t id) { tab_id_ = id; }

 private:
  platform::Ref<platform::Object> tab_data_;
  std::int32_t tab_id_ = 0;
};

class TabControl : public XamlView<TabControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TabControl";

  TabControl() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<TabControl>& Descriptor();

  const platform::Ref<TabButton>& ActiveTab() const { return active_tab_; }
  platform::Event<platform::Ref<platform::Object>, platform::Ref<CTabSelectEventArgs>> TabSelected;

  void SelectTab(std::int32_t tab_id, bool raise);
  void AddTab(const platform::String& title, std::int32_t tab_id, bool is_enabled,
              platform::Ref<platform::Object> tab_data, const platform::Ref<platform::xaml::UIElement>& companion);
  void RemoveAllTabs();
  void ClearTabs() { RemoveAllTabs(); }

  platform::Ref<platform::xaml::controls::ScrollViewer> mpScrollView;
  platform::Ref<platform::xaml::controls::StackPanel> mpPanels;

 private:
  void SetButtonSelected(const platform::Ref<TabButton>& button, bool raise);
  void OnTabButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  platform::Ref<platform::xaml::media::SolidColorBrush> Brush(const char16_t* key);

  platform::Ref<TabButton> active_tab_;
};

}  // namespace GUI
