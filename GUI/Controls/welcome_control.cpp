#include "GUI/Controls/welcome_control.h"

#include "GUI/app/gui_dispatcher_base.h"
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
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  if (!pages) return;
  FollowViewState<WelcomeControl>(*pages, Ref<WelcomeControl>(this),
                                  [](const Ref<WelcomeControl>& self, const String& name) { self->GoToViewState(name); });
}

void WelcomeControl::GoToViewState(const String& name) {
  // A state the view does not have leaves the current one.
  static_cast<void>(xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), name, false));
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
