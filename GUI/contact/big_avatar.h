// GUI::BigAvatar: the large avatar picture of a contact or an account. Its
// input is a BigAvatarArgs, given through the "Avatar" dependency property
// (a binding) or the Avatar setter; the getter answers the value last
// applied (null until one).
//
// Applying a value v: null is ignored. When v's big address equals the
// current value's (ordinal, case-sensitive; empty equals empty) nothing
// changes and the current value stays. Otherwise v becomes current; with
// both addresses empty its default picture shows at once; else its big
// address (or, when that is empty, its default) shows, and a load failure
// then shows the default of the value current at that time. Addresses come
// from the networks: only absolute http, https and ms-appx addresses are
// loaded; any other big address shows the default at once, and an unusable
// default shows the second network's default big avatar. A failing default
// is left as it is (no retry loop).
// Clear empties the picture and stops the failure fallback; the current
// value stays, so the same big address again keeps the picture empty.
// A fresh control shows "ms-appx:///Resources/ContactList/tazu/avatar_big.png".
// The view is "Controls/BigAvatar/BigAvatar.xaml" (part mpAvatarImage, no
// connections); one ImageFailed subscription for the control's life, weak.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/contact/big_avatar_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class BigAvatar : public XamlView<BigAvatar, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.BigAvatar";
  static constexpr const char16_t* kDefaultPicture = u"ms-appx:///Resources/ContactList/tazu/avatar_big.png";

  BigAvatar();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<BigAvatar>& Descriptor();

  const platform::Ref<BigAvatarArgs>& Avatar() const { return current_; }
  void Avatar(const platform::Ref<BigAvatarArgs>& value);
  const platform::Ref<platform::xaml::controls::Image>& Image() const { return mpAvatarImage; }
  void Clear();

  static const platform::Ref<platform::xaml::DependencyProperty>& AvatarProperty();
  // A new value that is not a BigAvatarArgs (null included) changes nothing.
  static void OnAvatarChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                              const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  platform::Ref<platform::xaml::controls::Image> mpAvatarImage;

 private:
  // Shows `uri` when it is a loadable address; false otherwise.
  bool Show(const platform::String& uri);
  void ShowDefault();
  void OnImageFailed();

  platform::Ref<BigAvatarArgs> current_;
  // A big picture is shown whose failure brings the default.
  bool fallback_armed_ = false;
};

}  // namespace GUI
