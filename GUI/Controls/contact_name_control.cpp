/*
 * Turns bound values into changes of the view's parts. A change of a dependency property reaches
 * its static handler, which casts the sender, unboxes the new value and calls the matching setter;
 * code may also call the setters directly, and they do not write back to the property. Flags and
 * colour are held in fields beside the parts, so their getters answer from the fields.
 */
#include "GUI/Controls/contact_name_control.h"

#include "GUI/Controls/control_properties.h"

namespace GUI {

using platform::Ref;
namespace xaml = platform::xaml;

// The function-local static builds the bindings and the lint entry once, on the first call,
// however many controls are made.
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

// The reference leads into the shared slot table, and asking for it registers the properties first
// if that has not happened yet.
const Ref<xaml::DependencyProperty>& ContactNameControl::ContactNameProperty() {
  return ControlPropertyHandle(ControlProperty::ContactName);
}
const Ref<xaml::DependencyProperty>& ContactNameControl::AlwaysVisibleProperty() {
  return ControlPropertyHandle(ControlProperty::AlwaysVisible);
}
const Ref<xaml::DependencyProperty>& ContactNameControl::AlwaysInvisibleProperty() {
  return ControlPropertyHandle(ControlProperty::AlwaysInvisible);
}
const Ref<xaml::DependencyProperty>& ContactNameControl::BackgroundColorProperty() {
  return ControlPropertyHandle(ControlProperty::BackgroundColor);
}

void ContactNameControl::OnContactNameChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  // A cleared name, or a value that is no String, changes nothing.
  if (auto name = platform::try_unbox<platform::String>(e->NewValue())) control->ContactName(*name);
}

void ContactNameControl::OnAlwaysVisibleChanged(const Sender& sender, const ChangeArgs& e) {
  auto control = platform::safe_cast<ContactNameControl>(sender);
  if (!control || !e) return;
  // The condition tests whether a Boolean was found, not its value, so false still reaches the
  // setter and clears the flag.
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

// InitializeComponent has to come first: the setters skip a part that is null, so run earlier they
// would fill the fields and leave the view untouched.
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

// True shows the line and false collapses it; the field changes even when the part is absent.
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

// Without the text block the name is dropped, whereas the flags and colour survive in their
// fields.
void ContactNameControl::ContactName(const platform::String& name) {
  if (mpNameTextBlock) mpNameTextBlock->Text(name);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactNameControlViewRegistered = (static_cast<void>(ContactNameControl::Descriptor()), true);

}  // namespace GUI
