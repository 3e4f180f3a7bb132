#include "GUI/main/main_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/bubbles.h"
#include "GUI/main/hlink.h"
#include "GUI/main/tab_header_control.h"

namespace GUI {

void RegisterMainTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using namespace xaml_members;
  using B = AppbarButton;
  registry.Add(B::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<B>())
      .Member(GetSet<B>(u"NormalIconPath", u"String", &B::NormalIconPath, &B::NormalIconPath))
      .Member(GetSet<B>(u"PressedIconPath", u"String", &B::PressedIconPath, &B::PressedIconPath))
      .Member(GetSet<B>(u"IsChecked", u"Boolean", &B::IsChecked, &B::IsChecked));
  registry.Add(u"GUI.CHLink", u"Windows.UI.Xaml.Controls.HyperlinkButton", Maker<CHLink>());
  registry.Add(BubbleControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<BubbleControl>());
  registry.Add(ErrorBubbleControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<ErrorBubbleControl>())
      .Member(GetSet<ErrorBubbleControl>(u"Text", u"String", &ErrorBubbleControl::Text, &ErrorBubbleControl::Text));
  registry.Add(TabHeaderControl::kTypeName, u"Windows.UI.Xaml.Controls.UserControl", Maker<TabHeaderControl>())
      .Member(GetSet<TabHeaderControl>(u"Count", u"Int32", &TabHeaderControl::Count, &TabHeaderControl::Count));
}

}  // namespace GUI
