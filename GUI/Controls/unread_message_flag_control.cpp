#include "GUI/Controls/unread_message_flag_control.h"

#include <string>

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
  namespace xaml = platform::xaml;
  static const platform::Ref<xaml::DependencyProperty> property = xaml::DependencyProperty::Register(
      u"UnreadMessage", xaml::TypeName{u"Int32", xaml::interop::TypeKind::Primitive},
      xaml::TypeName{kTypeName, xaml::interop::TypeKind::Custom},
      xaml::PropertyMetadata::Create(nullptr, &UnreadMessageFlagControl::OnUnreadMessageChanged));
  return property;
}

// Registered while the program starts, so that lookup by name finds it.
[[maybe_unused]] static const bool kUnreadMessageRegistered = (UnreadMessageFlagControl::UnreadMessageProperty(), true);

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
