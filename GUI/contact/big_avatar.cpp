/*
 * Shows a picture by address and falls back to a default when the address is unusable or fails to
 * load. A new value, whether from the dependency property or from code, goes through the Avatar
 * setter, which makes it current and then tries Show. The flag fallback_armed_ links the setter to
 * the later ImageFailed event: it is set only while a big picture is on show, so a failure leads
 * to ShowDefault at most once for each value applied.
 */
#include "GUI/contact/big_avatar.h"

#include "GUI/Controls/control_properties.h"
#include "GUI/Controls/gui_helpers.h"
#include "platform/xaml/media/media.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// The schemes a big avatar may load: the package's pictures and the web.
bool IsLoadableAddress(const String& uri, String* normalised) {
  return IsPictureAddressOf(uri, {u"ms-appx", u"http", u"https"}, normalised);
}

}  // namespace

const XamlViewDescriptor<BigAvatar>& BigAvatar::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<BigAvatar> d;
    d.uri = u"ms-appx:///Controls/BigAvatar/BigAvatar.xaml";
    d.Bind(u"mpAvatarImage", &BigAvatar::mpAvatarImage);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

const Ref<xaml::DependencyProperty>& BigAvatar::AvatarProperty() {
  return ControlPropertyHandle(ControlProperty::BigAvatarAvatar);
}

void BigAvatar::OnAvatarChanged(const Ref<xaml::DependencyObject>& sender,
                                const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  auto avatar = platform::safe_cast<BigAvatar>(sender);
  if (!avatar || !e) return;
  if (auto args = platform::as<BigAvatarArgs>(e->NewValue())) avatar->Avatar(args);
}

BigAvatar::BigAvatar() {
  InitializeComponent();
  if (mpAvatarImage) {
    // The control holds the image, so a handler holding the control strongly would form a cycle
    // and keep both alive.
    Ref<BigAvatar> self(this);
    (void)mpAvatarImage->ImageFailed.add_weak<BigAvatar>(
        self, [](const Ref<BigAvatar>& control, Ref<platform::Object>, Ref<xaml::controls::ExceptionRoutedEventArgs>) {
          control->OnImageFailed();
        });
  }
  Show(kDefaultPicture);
}

void BigAvatar::Avatar(const Ref<BigAvatarArgs>& value) {
  if (!value) return;
  // Only the big address counts: a value that differs just in its small or default address is
  // dropped, and the earlier default stays in use.
  if (current_ && String::CompareOrdinal(current_->BigAvatarUrl(), value->BigAvatarUrl()) == 0) return;
  // Must come before ShowDefault, which takes the default address from current_.
  current_ = value;
  // Disarmed first, so a failure is not answered with a fallback when this value goes straight to
  // its default.
  fallback_armed_ = false;
  if (value->BigAvatarUrl().IsEmpty()) {
    ShowDefault();  // with or without a small address
    return;
  }
  if (Show(value->BigAvatarUrl())) {
    fallback_armed_ = true;
  } else {
    ShowDefault();
  }
}

void BigAvatar::Clear() {
  fallback_armed_ = false;
  if (mpAvatarImage) mpAvatarImage->Source(nullptr);
}

bool BigAvatar::Show(const String& uri) {
  String address;
  if (!mpAvatarImage || !IsLoadableAddress(uri, &address)) return false;
  // Loads the address as normalised by the check, not the raw input.
  mpAvatarImage->Source(platform::make<xaml::media::imaging::BitmapImage>(address));
  return true;
}

void BigAvatar::ShowDefault() {
  // With no current value, or a default that Show rejects, the packaged picture below is used.
  if (current_ && Show(current_->DefaultBigAvatarUrl())) return;
  Show(kDefaultPicture);
}

void BigAvatar::OnImageFailed() {
  if (!fallback_armed_) return;
  // Cleared before the default is shown, so a default that fails as well ends at the test above
  // instead of looping.
  fallback_armed_ = false;
  ShowDefault();
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kBigAvatarViewRegistered = (static_cast<void>(BigAvatar::Descriptor()), true);

}  // namespace GUI
