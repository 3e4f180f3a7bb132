#include "GUI/Controls/contact_name_control.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;

Ref<xaml::DependencyProperty> RegisterNameProperty(const char16_t* name, const char16_t* type,
                                                   void (*handler)(const ContactNameControl::Sender&,
                                                                   const ContactNameControl::ChangeArgs&)) {
  return xaml::DependencyProperty::Register(
      name, xaml::TypeName{type, xaml::interop::TypeKind::Primitive},
      xaml::TypeName{ContactNameControl::kTypeName, xaml::interop::TypeKind::Custom},
      xaml::PropertyMetadata::Create(nullptr, handler));
}

}  // namespace

const XamlViewDescriptor<ContactNameControl>& ContactNameControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ContactNameControl> d;
    d.uri = u"ms-appx:///Controls/ContactNameControl/ContactNameControl.xaml";
    d.Bind(u"mpColorTo", &ContactNameControl::mpColorTo);
    d.Bind(u"mpNameTextBlock", &ContactNameControl::mpNameTextBlock);
    d.Bind(u"mpHLine", &ContactNameControl::mpHLine);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

const Ref<xaml::DependencyProperty>& ContactNameControl::ContactNameProperty() {
  static const auto property = RegisterNameProperty(u"ContactName", u"String", &OnContactNameChanged);
  return property;
}
const Ref<xaml::DependencyProperty>& ContactNameControl::AlwaysVisibleProperty() {
  static const auto property = RegisterNameProperty(u"AlwaysVisible", u"Boolean", &OnAlwaysVisibleChanged);
  return property;
}
const Ref<xaml::DependencyProperty>& ContactNameControl::AlwaysInvisibleProperty() {
  static const auto property = RegisterNameProperty(u"AlwaysInvisible", u"Boolean", &OnAlwaysInvisibleChanged);
  return property;
}
const Ref<xaml::DependencyProperty>& ContactNameControl::BackgroundColorProperty() {
  static const auto property = RegisterNameProperty(u"BackgroundColor", u"Windows.UI.Color", &OnBackgroundColorChanged);
  return property;
}

// Registered while the program starts, so that lookup by name finds them.
[[maybe_unused]] static const bool kContactNamePropertiesRegistered =
    (ContactNameControl::ContactNameProperty(), ContactNameControl::AlwaysVisibleProperty(),
     ContactNameControl::AlwaysInvisibleProperty(), ContactNameControl::BackgroundColorProperty(), true);

void ContactNameControl::OnContactNameChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  // A cleared name shows as empty; a value that is no String changes nothing.
  const auto& value = e->NewValue();
  if (!value) {
    control->ContactName(platform::String());
  } else if (auto name = platform::try_unbox<platform::String>(value)) {
    control->ContactName(*name);
  }
}

void ContactNameControl::OnAlwaysVisibleChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  if (auto flag = platform::try_unbox<bool>(e->NewValue())) control->AlwaysVisible(*flag);
}

void ContactNameControl::OnAlwaysInvisibleChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  if (auto flag = platform::try_unbox<bool>(e->NewValue())) control->AlwaysInvisible(*flag);
}

void ContactNameControl::OnBackgroundColorChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  if (auto color = platform::try_unbox<xaml::Color>(e->NewValue())) control->BackgroundColor(*color);
}

ContactNameControl::ContactNameControl() {
  InitializeComponent();
  AlwaysVisible(false);
  AlwaysInvisible(false);
  BackgroundColor(xaml::Colors::White());
}

void ContactNameControl::AlwaysVisible(bool value) {
  always_visible_ = value;
  if (mpNameTextBlock) mpNameTextBlock->FontStyle(value ? xaml::FontStyle::Oblique : xaml::FontStyle::Normal);
}

void ContactNameControl::AlwaysInvisible(bool value) {
  always_invisible_ = value;
  if (mpHLine) mpHLine->Visibility(value ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

void ContactNameControl::BackgroundColor(xaml::Color color) {
  background_color_ = color;
  if (mpColorTo) mpColorTo->Color(color);
}

platform::String ContactNameControl::ContactName() const {
  return mpNameTextBlock ? mpNameTextBlock->Text() : platform::String();
}

void ContactNameControl::ContactName(const platform::String& name) {
  if (mpNameTextBlock) mpNameTextBlock->Text(name);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactNameControlViewRegistered = (static_cast<void>(ContactNameControl::Descriptor()), true);

}  // namespace GUI
