#include "GUI/main/appbar_button.h"

#include "platform/core/uri.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

Ref<xaml::DependencyProperty> RegisterButtonProperty(const char16_t* name, const char16_t* type) {
  return xaml::DependencyProperty::Register(
      name, xaml::TypeName{type, xaml::interop::TypeKind::Metadata},
      xaml::TypeName{AppbarButton::kTypeName, xaml::interop::TypeKind::Custom},
      xaml::PropertyMetadata::Create(
          nullptr, static_cast<void (*)(const Ref<xaml::DependencyObject>&,
                                        const Ref<xaml::DependencyPropertyChangedEventArgs>&)>(
                       &AppbarButton::OnPropertyChanged)));
}

}  // namespace

const Ref<xaml::DependencyProperty>& AppbarButton::LabelTextProperty() {
  static const auto property = RegisterButtonProperty(u"LabelText", u"String");
  return property;
}
const Ref<xaml::DependencyProperty>& AppbarButton::NormalIconSourceProperty() {
  static const auto property = RegisterButtonProperty(u"NormalIconSource", u"Windows.UI.Xaml.Media.ImageSource");
  return property;
}
const Ref<xaml::DependencyProperty>& AppbarButton::PressedIconSourceProperty() {
  static const auto property = RegisterButtonProperty(u"PressedIconSource", u"Windows.UI.Xaml.Media.ImageSource");
  return property;
}
const Ref<xaml::DependencyProperty>& AppbarButton::CheckBoxStyleProperty() {
  static const auto property = RegisterButtonProperty(u"CheckBoxStyle", u"Boolean");
  return property;
}

// Registered while the program starts, so that lookup by name finds them.
[[maybe_unused]] static const bool kAppbarButtonPropertiesRegistered =
    (AppbarButton::LabelTextProperty(), AppbarButton::NormalIconSourceProperty(),
     AppbarButton::PressedIconSourceProperty(), AppbarButton::CheckBoxStyleProperty(), true);

void AppbarButton::OnPropertyChanged(const Ref<xaml::DependencyObject>& sender,
                                     const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  if (!e || e->Property() != CheckBoxStyleProperty()) return;
  auto button = platform::safe_cast<AppbarButton>(sender);
  if (!button) return;
  // A cleared value (null) reads as false.
  auto value = platform::try_unbox<bool>(e->NewValue());
  button->CheckBoxStyle(value.value_or(false));
}

AppbarButton::AppbarButton() = default;
AppbarButton::~AppbarButton() = default;

String AppbarButton::LabelText() const {
  auto value = GetValue(LabelTextProperty());
  return value ? value->ToString() : String();
}

void AppbarButton::LabelText(const String& text) {
  SetValue(LabelTextProperty(), platform::box(text));
  RaisePropertyChanged(u"LabelText");
}

void AppbarButton::SetIcon(String* field, String path, const Ref<xaml::DependencyProperty>& property) {
  *field = std::move(path);
  platform::Uri uri(*field);  // throws InvalidArgumentException: the image stays
  SetValue(property, platform::make<xaml::media::imaging::BitmapImage>(uri.AbsoluteUri()));
  RaisePropertyChanged(property->Name());
}

void AppbarButton::NormalIconPath(String path) {
  SetIcon(&normal_icon_path_, std::move(path), NormalIconSourceProperty());
}

void AppbarButton::PressedIconPath(String path) {
  SetIcon(&pressed_icon_path_, std::move(path), PressedIconSourceProperty());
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

void AppbarButton::RaisePropertyChanged(const String& name) {
  // The platform event cannot tell when a handler is added; a handler seen
  // at any raise sets the flag, which gives the same behaviour: nothing is
  // raised before a first subscriber, and a raise with none reaches nobody.
  if (!PropertyChanged.empty()) had_subscriber_ = true;
  if (!had_subscriber_) return;
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

}  // namespace GUI
