#include "GUI/main/appbar_button.h"

#include "GUI/Controls/control_properties.h"
#include "platform/core/uri.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

}  // namespace

const XamlViewDescriptor<AppbarButton>& AppbarButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<AppbarButton> d;
    d.uri = u"ms-appx:///./Controls/BottomAppbar/AppbarButton.xaml";
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kAppbarButtonViewRegistered = (static_cast<void>(AppbarButton::Descriptor()), true);

const Ref<xaml::DependencyProperty>& AppbarButton::LabelTextProperty() {
  return ControlPropertyHandle(ControlProperty::LabelText);
}
const Ref<xaml::DependencyProperty>& AppbarButton::NormalIconSourceProperty() {
  return ControlPropertyHandle(ControlProperty::NormalIconSource);
}
const Ref<xaml::DependencyProperty>& AppbarButton::PressedIconSourceProperty() {
  return ControlPropertyHandle(ControlProperty::PressedIconSource);
}
const Ref<xaml::DependencyProperty>& AppbarButton::CheckBoxStyleProperty() {
  return ControlPropertyHandle(ControlProperty::CheckBoxStyle);
}

void AppbarButton::OnDependencyPropertyChanged(const Ref<xaml::DependencyObject>& sender,
                                               const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  if (!e || e->Property() != CheckBoxStyleProperty()) return;
  auto button = platform::safe_cast<AppbarButton>(sender);
  if (!button) return;
  // A cleared value (null) reads as false.
  auto value = platform::try_unbox<bool>(e->NewValue());
  button->CheckBoxStyle(value.value_or(false));
}

AppbarButton::AppbarButton() {
  CheckBoxStyle(false);
  InitializeComponent();
  // The button's own handler comes before any user's; it holds the button
  // weakly, so it does not keep it alive.
  Ref<AppbarButton> self(this);
  (void)Click.add_weak<AppbarButton>(
      self, [](const Ref<AppbarButton>& button, Ref<platform::Object> sender, Ref<xaml::RoutedEventArgs> e) {
        button->OnClick(sender, e);
      });
}

AppbarButton::~AppbarButton() = default;

String AppbarButton::LabelText() const {
  auto value = GetValue(LabelTextProperty());
  return value ? value->ToString() : String();
}

void AppbarButton::LabelText(const String& text) {
  // The platform's strings do not tell null from empty: both store null.
  SetValue(LabelTextProperty(), text.IsEmpty() ? nullptr : platform::box(text));
  RaisePropertyChanged(u"LabelText");
}

void AppbarButton::SetIcon(String* field, String path, const Ref<xaml::DependencyProperty>& property,
                           const char16_t* notice) {
  *field = std::move(path);
  platform::Uri uri(*field);  // throws InvalidArgumentException: the image stays
  SetValue(property, platform::make<xaml::media::imaging::BitmapImage>(uri.AbsoluteUri()));
  RaisePropertyChanged(notice);
}

void AppbarButton::NormalIconPath(String path) {
  SetIcon(&normal_icon_path_, std::move(path), NormalIconSourceProperty(), u"NormalIconSource");
}

void AppbarButton::PressedIconPath(String path) {
  SetIcon(&pressed_icon_path_, std::move(path), PressedIconSourceProperty(), u"PressedIconSource");
}

Ref<xaml::media::ImageSource> AppbarButton::NormalIconSource() const {
  return platform::as<xaml::media::ImageSource>(GetValue(NormalIconSourceProperty()));
}

Ref<xaml::media::ImageSource> AppbarButton::PressedIconSource() const {
  return platform::as<xaml::media::ImageSource>(GetValue(PressedIconSourceProperty()));
}

void AppbarButton::IsChecked(bool checked) {
  is_checked_ = checked;
  RaisePropertyChanged(u"IsChecked");
}

namespace {

bool IsAddress(const String& path) {
  if (path.IsEmpty()) return false;
  try {
    platform::Uri uri(path);
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

}  // namespace

void AppbarButton::OnClick(const Ref<platform::Object>&, const Ref<xaml::RoutedEventArgs>&) {
  is_checked_ = !is_checked_;
  if (!check_box_style_) return;
  // A path that cannot be shown leaves the icons (and paths) as they are:
  // the click still counts, and nothing leaves the handler.
  if (is_checked_) {
    if (!IsAddress(pressed_icon_path_)) return;
    saved_normal_icon_path_ = normal_icon_path_;
    saved_normal_ = true;
    NormalIconPath(pressed_icon_path_);
  } else {
    if (!saved_normal_) return;  // checked through IsChecked: nothing saved
    saved_normal_ = false;
    if (!IsAddress(saved_normal_icon_path_)) return;
    NormalIconPath(saved_normal_icon_path_);
  }
}

void AppbarButton::RaisePropertyChanged(const char16_t* name) {
  // The platform event cannot tell when a handler is added; a handler seen
  // at any raise sets the flag, which gives the same behaviour: nothing is
  // made or raised before a first subscriber.
  if (!PropertyChanged.empty()) had_subscriber_ = true;
  if (!had_subscriber_) return;
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), String(name));
}

}  // namespace GUI
