#include "GUI/Controls/welcome_control.h"

#include "GUI/main/active_pages.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

const XamlViewDescriptor<WelcomeControl>& WelcomeControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<WelcomeControl> d;
    d.uri = u"ms-appx:///Controls/Welcome/WelcomeControl.xaml";
    d.Bind(u"mpWelcomeImg", &WelcomeControl::mpWelcomeImg);
    d.Bind(u"FullScreenLandscape", &WelcomeControl::FullScreenLandscape);
    d.Bind(u"Filled", &WelcomeControl::Filled);
    d.Bind(u"FullScreenPortrait", &WelcomeControl::FullScreenPortrait);
    d.Bind(u"Snapped", &WelcomeControl::Snapped);
    d.Bind(u"mpLabel", &WelcomeControl::mpLabel);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kWelcomeControlViewRegistered = (&WelcomeControl::Descriptor() != nullptr);

WelcomeControl::WelcomeControl() {
  InitializeComponent();
  FollowViewStateByName(Ref<xaml::FrameworkElement>(this));
}

void WelcomeControl::LabelText(const String& text) {
  label_text_ = text;
  if (mpLabel) mpLabel->Text(text);
  NotifyPropertyChanged(u"LabelText");
}

void WelcomeControl::NotifyPropertyChanged(const String& name) {
  RaisePropertyChanged(Ref<platform::Object>(static_cast<xaml::DependencyObject*>(this)), name);
}

}  // namespace GUI
