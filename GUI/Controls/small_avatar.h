// GUI::SmallAvatar: a small avatar picture. Its one input is the "Avatar"
// dependency property (a GUI::SmallAvatarArgs: the picture's address and a
// fallback address; null default): a new value reaches the Avatar setter, a
// cleared one changes nothing. The view is
// "Controls/SmallAvatar/SmallAvatar.xaml" with the image part
// mpAvatarImage, whose Source is replaced on every shown picture.
//
// Avatar set with A: a value with the same picture address as the current
// one (ordinal; null and empty alike) is ignored and the old value stays.
// Otherwise A becomes current; an empty address shows A's fallback at once,
// else the picture loads and, when it fails, the fallback of the value
// current at that time is shown. A failure of the fallback itself (or of the
// default picture) shows nothing else: no retry, no loop. Only absolute
// addresses of the schemes ms-appx, ms-appdata, http and https are loaded:
// any other picture address shows the fallback at once, and an unusable
// fallback shows the default picture; nothing throws.
// At construction the default picture
// "ms-appx:///Resources/ContactList/tazu/avatar.png" shows (no current
// value). The image's failure handler holds the control weakly.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include "GUI/search/small_avatar_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class SmallAvatar : public XamlView<SmallAvatar, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmallAvatar";
  static constexpr const char16_t* kDefaultPicture = u"ms-appx:///Resources/ContactList/tazu/avatar.png";

  SmallAvatar();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmallAvatar>& Descriptor();

  const platform::Ref<SmallAvatarArgs>& Avatar() const { return current_; }
  void Avatar(const platform::Ref<SmallAvatarArgs>& value);

  static const platform::Ref<platform::xaml::DependencyProperty>& AvatarProperty();
  static void OnAvatarChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                              const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  platform::Ref<platform::xaml::controls::Image> mpAvatarImage;

 private:
  enum class Shown { Default, Picture, Fallback };
  // Shows `uri` when it is a loadable address; false otherwise.
  bool Show(const platform::String& uri);
  void ShowFallback();
  void OnImageFailed();

  platform::Ref<SmallAvatarArgs> current_;
  Shown shown_ = Shown::Default;
};

}  // namespace GUI
