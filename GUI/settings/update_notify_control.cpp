/*
 * Shows or hides the optional-update banner from the shared settings and reports what the user did
 * with it. The descriptor ties markup names and connection ids to members, the constructor builds
 * the tree from it, and UpdateState then fills it. Later changes arrive through the settings'
 * PropertyChanged, while a tap or a close leaves through PostResult to the core.
 */
#include "GUI/settings/update_notify_control.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/settings/screen_support.h"
#include "GUI/settings/settings.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/buttons.h"

namespace GUI {

using platform::Ref;
using platform::String;

const XamlViewDescriptor<UpdateNotifyControl>& UpdateNotifyControl::Descriptor() {
  static const auto descriptor = [] {
    using C = UpdateNotifyControl;
    XamlViewDescriptor<C> d;
    d.uri = u"ms-appx:///Controls/UpdateNotifyControl/UpdateNotifyControl.xaml";
    d.Bind(u"mpTitle", &C::mpTitle);
    d.Bind(u"mpCloseButton", &C::mpCloseButton);
    d.Wire(1, &platform::xaml::UIElement::PointerEntered, &C::OnBannerPointerEntered);
    d.Wire(1, &platform::xaml::UIElement::PointerExited, &C::OnBannerPointerExited);
    d.Wire(2, &platform::xaml::UIElement::Tapped, &C::OnBannerTapped);
    d.Wire(3, &platform::xaml::controls::ButtonBase::Click, &C::OnCloseClick);
    // Runs inside the static's initializer, so the view is entered for the lint once, however
    // often Descriptor is called.
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

UpdateNotifyControl::UpdateNotifyControl() {
  InitializeComponent();
  UpdateState();
  if (auto settings = CurrentSettings()) {
    // Only "NeedUpdate" triggers a refresh. A new title or close permission has to be in the
    // settings before that notice is raised, or the banner keeps the old one.
    settings->PropertyChanged.add_weak<UpdateNotifyControl>(
        Ref<UpdateNotifyControl>(this),
        [](const Ref<UpdateNotifyControl>& self, const Ref<platform::Object>&,
           const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
          if (e && e->PropertyName() == String(u"NeedUpdate")) self->UpdateState();
        });
  }
}

void UpdateNotifyControl::UpdateState() {
  auto settings = CurrentSettings();
  const bool force = settings && settings->UpdateForce();
  if (!force && settings) {
    if (mpTitle) mpTitle->Text(settings->UpdateTitle());
    if (mpCloseButton) {
      mpCloseButton->Visibility(settings->UpdateAllowClose() ? platform::xaml::Visibility::Visible
                                                             : platform::xaml::Visibility::Collapsed);
    }
  }
  // Without settings the banner stays hidden. With NeedUpdate and UpdateForce both true, show is
  // false and the title and button above were left untouched.
  const bool show = settings && settings->NeedUpdate() && !force;
  Visibility(show ? platform::xaml::Visibility::Visible : platform::xaml::Visibility::Collapsed);
}

void UpdateNotifyControl::OnBannerPointerEntered(Ref<platform::Object>, PointerArgs) { SetHandCursor(); }
void UpdateNotifyControl::OnBannerPointerExited(Ref<platform::Object>, PointerArgs) { SetArrowCursor(); }

void UpdateNotifyControl::OnBannerTapped(Ref<platform::Object>, Ref<platform::xaml::input::TappedRoutedEventArgs>) {
  LaunchLink(ProductPageUrl());
  PostResult(u"click");
}

void UpdateNotifyControl::OnCloseClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  // Collapses this control only and leaves NeedUpdate as it is, so a later UpdateState that still
  // finds it true shows the banner again.
  Visibility(platform::xaml::Visibility::Collapsed);
  SetArrowCursor();
  PostResult(u"close");
}

void UpdateNotifyControl::PostResult(const char16_t* result) {
  auto gui = GetGUIDispatcher();
  if (!gui) return;
  auto container = platform::make<CValueContainer>();
  container->SetValue(kResultKey, platform::box(String(result)));
  gui->PostToCore(&IGuiRootDispatcher::OnUpdateNotifyResult, container);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kUpdateNotifyControlViewRegistered = (static_cast<void>(UpdateNotifyControl::Descriptor()), true);

}  // namespace GUI
