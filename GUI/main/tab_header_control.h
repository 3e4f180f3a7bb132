// GUI::TabHeaderControl: the small element the main screen shows beside a
// tab of its tab strip: an unread-message badge inside a button. Count is
// the badge's UnreadMessage (no value of its own; shown as the badge shows
// it, "99+" from 100 on). A click on the button raises Click with the header
// as sender and the button's arguments unchanged; nothing else changes.
// The view is "Controls/TabControl/TabHeaderControl.xaml": part mpBanner
// (an UnreadMessageFlagControl), the button as connection 1. UI thread
// only; a view whose mpBanner is no badge, or whose connection 1 is no
// button, throws InvalidCastException out of the constructor.
#pragma once

#include "GUI/Controls/unread_message_flag_control.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class TabHeaderControl : public XamlView<TabHeaderControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TabHeaderControl";

  TabHeaderControl() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<TabHeaderControl>& Descriptor();

  std::int32_t Count() const { return mpBanner ? mpBanner->UnreadMessage() : 0; }
  void Count(std::int32_t count) {
    if (mpBanner) mpBanner->UnreadMessage(count);
  }

  platform::Event<platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>> Click;

  platform::Ref<UnreadMessageFlagControl> mpBanner;

 private:
  void OnButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
};

}  // namespace GUI
