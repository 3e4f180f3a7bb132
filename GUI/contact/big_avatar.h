// GUI::BigAvatar: the large avatar of the contact screens and of the top
// block. Only what the views bind is here so far: the plain Avatar
// property (the arguments shown, null at first) and the change handler of
// the "Avatar" dependency property, which hands every new BigAvatarArgs to
// it; a cleared value, or a value of another type, keeps the current one.
// The contact screens add the picture. UI thread only; nothing throws but
// the handler's cast of a sender of another class (InvalidCastException).
#pragma once

#include "GUI/Controls/control_properties.h"
#include "GUI/contact/big_avatar_args.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class BigAvatar : public platform::xaml::controls::UserControl {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.BigAvatar";
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  const platform::Ref<BigAvatarArgs>& Avatar() const { return avatar_; }
  void Avatar(platform::Ref<BigAvatarArgs> args) { avatar_ = std::move(args); }

  static void OnAvatarChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                              const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e) {
    auto control = platform::safe_cast<BigAvatar>(sender);
    if (!control || !e) return;
    if (auto args = platform::as<BigAvatarArgs>(e->NewValue())) control->Avatar(std::move(args));
  }

 private:
  platform::Ref<BigAvatarArgs> avatar_;
};

}  // namespace GUI
