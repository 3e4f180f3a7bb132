/*
 * Builds the tabs in code and keeps one of them highlighted. AddTab makes a button, dresses it
 * from the control's resources and appends it to the panel; a click or SelectTab then ends in
 * SetButtonSelected, which repaints the tabs and reports the change. The selection lives in
 * active_tab_ alone, apart from the panel's children, so the two can differ after the panel is
 * cleared. The view must have bound mpPanels before a tab is added or selected, because it is used
 * without a null test.
 */
#include "GUI/Controls/tab_control.h"

#include "GUI/main/hlink.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace xaml = platform::xaml;
using platform::Ref;

TabButton::TabButton() { CHLink::AttachLinkCursor(*this); }

const XamlViewDescriptor<TabControl>& TabControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<TabControl> d;
    d.uri = u"ms-appx:///./Controls/TabControl/TabControl.xaml";
    d.Bind(u"mpScrollView", &TabControl::mpScrollView);
    d.Bind(u"mpPanels", &TabControl::mpPanels);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

Ref<xaml::media::SolidColorBrush> TabControl::Brush(const char16_t* key) {
  return platform::safe_cast<xaml::media::SolidColorBrush>(Resources()->Lookup(key));
}

void TabControl::AddTab(const platform::String& title, std::int32_t tab_id, bool is_enabled,
                        Ref<platform::Object> tab_data, const Ref<xaml::UIElement>& companion) {
  namespace vm = platform::ui::viewmanagement;
  auto button = platform::make<TabButton>();
  button->Content(platform::box(title));
  button->VerticalAlignment(xaml::VerticalAlignment::Center);
  button->FontFamily(platform::make<xaml::media::FontFamily>(u"Segoe UI"));
  button->FontSize(vm::ApplicationView::Value() == vm::ApplicationViewState::FullScreenPortrait ? 25.0 : 30.0);
  button->Foreground(Brush(u"TopButtonTextColorNormal"));
  button->FontWeight(xaml::FontWeight{100});  // thin
  button->Margin(xaml::Thickness{10, 0, 10, 0});
  button->TabData(std::move(tab_data));
  button->TabId(tab_id);
  button->IsEnabled(is_enabled);
  button->Style(platform::safe_cast<xaml::Style>(Resources()->Lookup(u"TabControlButtonStyle")));
  // The strip holds its buttons, so a button's handler holds it weakly.
  (void)button->Click.add_weak<TabControl>(
      Ref<TabControl>(this),
      [](const Ref<TabControl>& strip, Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs> e) {
        strip->OnTabButtonClick(std::move(sender), std::move(e));
      });
  mpPanels->Children()->Append(button);
  // The companion is a plain child of the same panel; SelectTab's cast gives null for it, unless
  // it is itself a TabButton, and so passes over it.
  if (companion) mpPanels->Children()->Append(companion);
}

void TabControl::SetButtonSelected(const Ref<TabButton>& button, bool raise) {
  Ref<platform::Object> previous_data;
  std::int32_t previous_id = -1;
  // The old id and data are copied first, since replacing active_tab_ loses them. Painting the old
  // tab before the new one also matters when both are the same: tab 3 clicked again turns normal,
  // then selected, and reports 3 as both ids.
  if (active_tab_) {
    previous_data = active_tab_->TabData();
    previous_id = active_tab_->TabId();
    active_tab_->Foreground(Brush(u"TopButtonTextColorNormal"));
  }
  active_tab_ = button;
  active_tab_->Foreground(Brush(u"TopButtonTextColorSelected"));
  if (raise) {
    // Raised last, so a handler that reads ActiveTab already finds the new tab.
    auto args = platform::make<CTabSelectEventArgs>(active_tab_->TabId(), active_tab_->TabData(), previous_id,
                                                    std::move(previous_data));
    TabSelected.invoke(Ref<platform::Object>(this), args);
  }
}

void TabControl::OnTabButtonClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs> e) {
  if (!e) return;
  if (auto button = platform::safe_cast<TabButton>(e->OriginalSource())) SetButtonSelected(button, true);
}

// An id that no button carries leaves the selection as it was and raises nothing.
void TabControl::SelectTab(std::int32_t tab_id, bool raise) {
  const auto& children = mpPanels->Children();
  // The count is read again at every step: a handler may change the strip.
  for (std::uint32_t i = 0; i < children->Size(); ++i) {
    auto button = platform::as<TabButton>(children->GetAt(i));
    if (button && button->TabId() == tab_id) {
      SetButtonSelected(button, raise);
      return;
    }
  }
}

void TabControl::RemoveAllTabs() {
  if (mpPanels->Children()->Size() > 0) mpPanels->Children()->Clear();
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kTabControlViewRegistered = (&TabControl::Descriptor() != nullptr);

}  // namespace GUI
