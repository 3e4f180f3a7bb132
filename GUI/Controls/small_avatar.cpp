#include "GUI/Controls/small_avatar.h"

#include "GUI/Controls/control_properties.h"
#include "GUI/Controls/gui_helpers.h"
#include "platform/xaml/media/media.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// Only these schemes name pictures the control may load: package files,
// application data and the web. A file of the disk, or anything else that a
// contact's data could name, is never read.
bool IsLoadableAddress(const String& uri, String* normalised) {
  return IsPictureAddressOf(uri, {u"ms-appx", u"ms-appdata", u"http", u"https"}, normalised);
}

}  // namespace

const XamlViewDescriptor<SmallAvatar>& SmallAvatar::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SmallAvatar> d;
    d.uri = u"ms-appx:///Controls/SmallAvatar/SmallAvatar.xaml";
    d.Bind(u"mpAvatarImage", &SmallAvatar::mpAvatarImage);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

const Ref<xaml::DependencyProperty>& SmallAvatar::AvatarProperty() {
  return ControlPropertyHandle(ControlProperty::SmallAvatarAvatar);
}

void SmallAvatar::OnAvatarChanged(const Ref<xaml::DependencyObject>& sender,
                                  const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  auto avatar = platform::safe_cast<SmallAvatar>(sender);
  if (!avatar || !e) return;
  // A cleared value (or one of another type) keeps the current picture.
  if (auto args = platform::as<SmallAvatarArgs>(e->NewValue())) avatar->Avatar(args);
}

SmallAvatar::SmallAvatar() {
  InitializeComponent();
  if (mpAvatarImage) {
    // One subscription for the control's life; the handler holds it weakly.
    Ref<SmallAvatar> self(this);
    (void)mpAvatarImage->ImageFailed.add_weak<SmallAvatar>(
        self, [](const Ref<SmallAvatar>& control, Ref<platform::Object>, Ref<xaml::controls::ExceptionRoutedEventArgs>) {
          control->OnImageFailed();
        });
  }
  Show(kDefaultPicture);
  shown_ = Shown::Default;
}

void SmallAvatar::Avatar(const Ref<SmallAvatarArgs>& value) {
  if (!value) return;
  if (current_ && current_->AvatarUrl().View() == value->AvatarUrl().View()) return;
  current_ = value;
  if (value->AvatarUrl().IsEmpty()) {
    ShowFallback();
    return;
  }
  if (Show(value->AvatarUrl())) {
    shown_ = Shown::Picture;
  } else {
    ShowFallback();
  }
}

bool SmallAvatar::Show(const String& uri) {
  String address;
  if (!mpAvatarImage || !IsLoadableAddress(uri, &address)) return false;
  mpAvatarImage->Source(platform::make<xaml::media::imaging::BitmapImage>(address));
  return true;
}

void SmallAvatar::ShowFallback() {
  shown_ = Shown::Fallback;
  if (current_ && Show(current_->DefaultAvatarUrl())) return;
  Show(kDefaultPicture);
}

void SmallAvatar::OnImageFailed() {
  // Only the picture falls back; a failing fallback stays as it is.
  if (shown_ == Shown::Picture) ShowFallback();
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kSmallAvatarViewRegistered = (static_cast<void>(SmallAvatar::Descriptor()), true);

}  // namespace GUI
