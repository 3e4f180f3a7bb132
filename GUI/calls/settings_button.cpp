#include "GUI/calls/settings_button.h"

#include "GUI/app/flyout_slide.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/calls/settings_page_av.h"
#include "GUI/main/active_pages.h"
#include "GUI/settings/screen_support.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
namespace controls = platform::xaml::controls;

const XamlViewDescriptor<SettingsButton>& SettingsButton::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SettingsButton> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/SettingsButton.xaml";
    d.Bind(u"mpAVSettings", &SettingsButton::mpAVSettings);
    d.Wire(1, &controls::ButtonBase::Click, &SettingsButton::OpenAVSettings);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

void SettingsButton::OpenAVSettings(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  auto page = platform::make<SettingsPageAV>();
  auto popup = platform::make<controls::primitives::Popup>();
  popup->IsLightDismissEnabled(true);
  popup->Width(kFlyoutWidth);
  double frame_height = 0;
  if (auto gui = GetGUIDispatcher()) {
    if (auto pages = gui->GetActivePages()) {
      if (auto frame = pages->GetRootFrame()) frame_height = frame->ActualHeight();
    }
  }
  popup->Height(frame_height);
  auto storyboard = MakeFlyoutSlide(page, kFlyoutWidth, kSlideSpeedRatio);
  const auto bounds = platform::xaml::Window::Current()->Bounds();
  controls::Canvas::SetLeft(popup.get(), bounds.Width - kFlyoutWidth);
  controls::Canvas::SetTop(popup.get(), 0.0);
  page->Width(kFlyoutWidth);
  page->Height(bounds.Height);
  popup->Child(page);
  popup->IsOpen(true);
  // Open popups are held weakly by the window: this one lives until closed.
  KeepUntilClosed(popup);
  storyboard->Begin();
}

[[maybe_unused]] static const bool kSettingsButtonViewRegistered = (static_cast<void>(SettingsButton::Descriptor()), true);

}  // namespace GUI
