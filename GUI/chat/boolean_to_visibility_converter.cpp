/*
 * Turns booleans into visibilities and back for bindings, and enters the chat types in the type
 * registry. Input of the wrong kind first falls back to false and only then meets the inversion,
 * so a null value with Invert set gives Visible. The dependency property feeds the plain flag
 * through OnInvertChanged, and both conversions read only that flag.
 */
#include "GUI/chat/boolean_to_visibility_converter.h"

#include "GUI/Controls/control_properties.h"
#include "GUI/app/xaml_members.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/message_block_control.h"
#include "platform/xaml/value_types.h"

namespace GUI {

using platform::Ref;
namespace xaml = platform::xaml;

const Ref<xaml::DependencyProperty>& BooleanToVisibilityConverter::InvertProperty() {
  return ControlPropertyHandle(ControlProperty::Invert);
}

void BooleanToVisibilityConverter::OnInvertChanged(const Ref<xaml::DependencyObject>& sender,
                                                   const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  // Notices without arguments or for another property are ignored, so only Invert can change the
  // flag.
  if (!e || e->Property() != InvertProperty()) return;
  auto converter = platform::safe_cast<BooleanToVisibilityConverter>(sender);
  if (!converter) return;
  // A new value that is null or not a Boolean resets the flag to false.
  converter->Invert(platform::try_unbox<bool>(e->NewValue()).value_or(false));
}

Ref<platform::Object> BooleanToVisibilityConverter::Convert(const Ref<platform::Object>& value, const xaml::TypeName&,
                                                            const Ref<platform::Object>&, const platform::String&) {
  bool b = platform::try_unbox<bool>(value).value_or(false);
  if (invert_) b = !b;
  return platform::box(b ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

Ref<platform::Object> BooleanToVisibilityConverter::ConvertBack(const Ref<platform::Object>& value,
                                                                const xaml::TypeName&, const Ref<platform::Object>&,
                                                                const platform::String&) {
  auto v = platform::try_unbox<xaml::Visibility>(value);
  // An empty result and Collapsed both count as false here, so with Invert set both come back as
  // true.
  bool b = v && *v == xaml::Visibility::Visible;
  if (invert_) b = !b;
  return platform::box(b);
}

void RegisterChatTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  using C = BooleanToVisibilityConverter;
  // The Invert member carries the plain accessors together with the dependency property.
  registry.Add(C::kTypeName, u"Windows.UI.Xaml.DependencyObject", xaml_members::Maker<C>())
      .Member(xaml_members::WithProperty(xaml_members::GetSet<C>(u"Invert", u"Boolean", &C::Invert, &C::Invert),
                                         C::InvertProperty()));
  RegisterHistoryTypes(registry);
  RegisterMessageBlockTypes(registry);
}

}  // namespace GUI
