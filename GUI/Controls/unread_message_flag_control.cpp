#include "GUI/Controls/unread_message_flag_control.h"

#include <string>

#include "GUI/Controls/control_properties.h"

namespace GUI {

const XamlViewDescriptor<UnreadMessageFlagControl>& UnreadMessageFlagControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<UnreadMessageFlagControl> d;
    d.uri = u"ms-appx:///./Controls/ContactList/UnreadMessageFlagControl.xaml";
    d.Bind(u"mpMessageCount", &UnreadMessageFlagControl::mpMessageCount);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

const platform::Ref<platform::xaml::DependencyProperty>& UnreadMessageFlagControl::UnreadMessageProperty() {
  return ControlPropertyHandle(ControlProperty::UnreadMessage);
}

void UnreadMessageFlagControl::OnUnreadMessageChanged(
    const platform::Ref<platform::xaml::DependencyObject>& sender,
    const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e) {
  auto badge = platform::safe_cast<UnreadMessageFlagControl>(sender);
  if (!badge || !e) return;
  // A cleared value, or one that is no Int32, is no count.
  if (auto count = platform::try_unbox<std::int32_t>(e->NewValue())) badge->UnreadMessage(*count);
}

UnreadMessageFlagControl::UnreadMessageFlagControl() { InitializeComponent(); }

void UnreadMessageFlagControl::UnreadMessage(std::int32_t count) {
  count_ = count;
  if (!mpMessageCount) return;
  mpMessageCount->Text(count >= 100 ? platform::String(u"99+") : platform::String::FromUtf8(std::to_string(count)));
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kUnreadMessageFlagControlViewRegistered = (&UnreadMessageFlagControl::Descriptor() != nullptr);

}  // namespace GUI
