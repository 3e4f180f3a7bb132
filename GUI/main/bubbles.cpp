#include "GUI/main/bubbles.h"

namespace GUI {

const XamlViewDescriptor<BubbleControl>& BubbleControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<BubbleControl> d;
    d.uri = u"ms-appx:///./Controls/BubbleControl/BubbleControl.xaml";
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

const XamlViewDescriptor<ErrorBubbleControl>& ErrorBubbleControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ErrorBubbleControl> d;
    d.uri = u"ms-appx:///./Controls/ValidatableTextBox/ErrorBubbleControl.xaml";
    d.Bind(u"mpMessage", &ErrorBubbleControl::mpMessage);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kBubbleControlViewRegistered = (&BubbleControl::Descriptor() != nullptr);

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kErrorBubbleControlViewRegistered = (&ErrorBubbleControl::Descriptor() != nullptr);

}  // namespace GUI
