// GUI::ActiveChatTopBlockControl: the strip the contact list slides in above
// its rows while the open chats are scrolled out of sight. It shows the
// number of open chats with its plural word ("3 open chats") and, in a small
// counter, how many of their messages are unread ("99+" from 100 on; the
// counter is collapsed at 0). A tap raises TopBlockTapped with the strip as
// sender and a CActiveChatTopBlockEventArgs that carries nothing.
//  - ActiveChatCount / UnreadMessageCount store the value and rewrite the
//    texts on every write (the plural words are read from the resources
//    each time); neither raises a change. Both start at 0.
//  - AnimateHeight slides the strip in (Height 0 -> 45), AnimateHeightBack
//    out (45 -> 0): a DoubleAnimation of "(UIElement.Height)" with CircleEase
//    EaseIn, dependent animation on, no duration of its own (the layer's
//    default), in a new Storyboard with speed ratio 4. The strip keeps the
//    last requested state; a request for that state does nothing.
// The view is "Controls/ContactList/ActiveChatTopBlockControl.xaml" with
// the parts mpTopBlockGrid, mpArrowImage, mpActiveChatText,
// mpUnreadMessageField, mpUnreadMessageCounter and the tap target as
// connection 1. UI thread only; nothing is caught.
#pragma once

#include <cstdint>

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"

namespace GUI {

// The argument of TopBlockTapped; only the strip makes one.
class CActiveChatTopBlockEventArgs : public platform::xaml::DependencyObject {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CActiveChatTopBlockEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class ActiveChatTopBlockControl
    : public XamlView<ActiveChatTopBlockControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ActiveChatTopBlockControl";
  // The height of the strip when it is shown.
  static constexpr double kShownHeight = 45.0;
  static constexpr double kSpeedRatio = 4.0;

  ActiveChatTopBlockControl();
  ~ActiveChatTopBlockControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ActiveChatTopBlockControl>& Descriptor();

  platform::Event<platform::Ref<platform::Object>, platform::Ref<CActiveChatTopBlockEventArgs>> TopBlockTapped;

  std::int32_t UnreadMessageCount() const { return unread_message_count_; }
  void UnreadMessageCount(std::int32_t count);
  std::int32_t ActiveChatCount() const { return active_chat_count_; }
  void ActiveChatCount(std::int32_t count);
  void AnimateHeight();
  void AnimateHeightBack();
  // Whether the last request slid the strip in.
  bool IsShown() const { return shown_; }

  platform::Ref<platform::xaml::controls::Grid> mpTopBlockGrid;
  platform::Ref<platform::xaml::controls::Image> mpArrowImage;
  platform::Ref<platform::xaml::controls::TextBlock> mpActiveChatText;
  platform::Ref<platform::xaml::controls::Grid> mpUnreadMessageField;
  platform::Ref<platform::xaml::controls::TextBlock> mpUnreadMessageCounter;

 private:
  void OnStripTapped(platform::Ref<platform::Object> sender,
                     platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void Slide(double from, double to);

  bool shown_ = false;
  std::int32_t active_chat_count_ = 0;
  std::int32_t unread_message_count_ = 0;
};

}  // namespace GUI
