/*
 * Loads a badge inside a button and passes the button's click on as the header's own Click event,
 * so listeners need not know the inner button.
 */
#include "GUI/main/tab_header_control.h"

#include "platform/xaml/controls/buttons.h"

namespace GUI {

// The descriptor is built on the first call and shared by all headers; the constant at the end of
// the file makes that call during start-up.
const XamlViewDescriptor<TabHeaderControl>& TabHeaderControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<TabHeaderControl> d;
    d.uri = u"ms-appx:///Controls/TabControl/TabHeaderControl.xaml";
    d.Bind(u"mpBanner", &TabHeaderControl::mpBanner);
    d.Wire(1, &platform::xaml::controls::ButtonBase::Click, &TabHeaderControl::OnButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

void TabHeaderControl::OnButtonClick(platform::Ref<platform::Object>,
                                     platform::Ref<platform::xaml::RoutedEventArgs> e) {
  Click.invoke(platform::Ref<platform::Object>(this), std::move(e));
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kTabHeaderControlViewRegistered = (&TabHeaderControl::Descriptor() != nullptr);

}  // namespace GUI
