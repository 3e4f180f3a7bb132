/*
 * Keeps a slider and the current call's volume in step and collapses the control after a spell
 * without use. A volume reported by the source goes to the slider and on to PropertyChanged
 * listeners, while a move of the slider goes through the Volume setter to the source. updating_
 * keeps the two directions apart. Show, pointer moves and ticks all work on one timer, which the
 * first Show creates; until then a pointer move only sets pointer_over_.
 */
#include "GUI/calls/volume_bar.h"

#include "GUI/calls/call_control_links.h"
#include "platform/xaml/input/input.h"

namespace GUI {

using platform::Ref;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;

const XamlViewDescriptor<VolumeBar>& VolumeBar::Descriptor() {
  // The local static is built once, so repeated calls return the same descriptor and the lint
  // entry is registered a single time.
  static const auto descriptor = [] {
    XamlViewDescriptor<VolumeBar> d;
    d.uri = u"ms-appx:///Controls/VoiceControlBar/VolumeBar.xaml";
    d.Bind(u"mpVolumeBar", &VolumeBar::mpVolumeBar);
    d.Wire(1, &controls::RangeBase::ValueChanged, &VolumeBar::OnSliderValueChanged);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

VolumeBar::VolumeBar() {
  // Has to come first: mpVolumeBar is a part of the view and is null until the view is loaded.
  InitializeComponent();
  if (mpVolumeBar) {
    auto binding = platform::make<platform::xaml::data::Binding>();
    // The bar by its name, not as the binding's Source: a Source would be
    // held by the slider's binding, so the bar would hold itself alive.
    binding->ElementName(platform::String(u"Bar"));
    binding->Path(platform::String(u"Volume"));
    binding->Mode(platform::xaml::data::BindingMode::OneWay);
    mpVolumeBar->SetBinding(controls::RangeBase::ValueProperty(), binding);
  }
  using PointerArgs = Ref<platform::xaml::input::PointerRoutedEventArgs>;
  const Ref<VolumeBar> self(this);
  PointerMoved.add_weak<VolumeBar>(self, [](const Ref<VolumeBar>& bar, Ref<platform::Object>, PointerArgs) {
    // Start on a running DispatcherTimer begins its interval again, so steady movement keeps
    // putting the tick off.
    if (bar->timer_) bar->timer_->Start();
    bar->pointer_over_ = true;
  });
  auto left = [](const Ref<VolumeBar>& bar, Ref<platform::Object>, PointerArgs) { bar->pointer_over_ = false; };
  PointerExited.add_weak<VolumeBar>(self, left);
  PointerCaptureLost.add_weak<VolumeBar>(self, left);
  LostFocus.add_weak<VolumeBar>(
      self, [](const Ref<VolumeBar>& bar, Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) { bar->Hide(); });
  if (auto source = CurrentCallVolumeSource()) {
    source->VolumeChanged().add_weak<VolumeBar>(
        self, [](const Ref<VolumeBar>& bar, const Ref<platform::Object>&, const double& volume) {
          bar->OnCallVolumeChanged(volume);
        });
  }
}

double VolumeBar::Volume() const {
  auto source = CurrentCallVolumeSource();
  return source ? source->Volume() : kDefaultVolume;
}

void VolumeBar::Volume(double value) {
  if (auto source = CurrentCallVolumeSource()) source->SetVolume(value);
}

void VolumeBar::Show() {
  Visibility(Visibility::Visible);
  if (!timer_) {
    timer_ = platform::make<platform::xaml::DispatcherTimer>();
    timer_->Tick.add_weak<VolumeBar>(Ref<VolumeBar>(this),
                                     [](const Ref<VolumeBar>& bar, Ref<platform::Object>, Ref<platform::Object>) {
                                       bar->OnHideTimerTick();
                                     });
    timer_->Interval(platform::xaml::TimeSpan{kHideInterval});
  }
  timer_->Start();
}

void VolumeBar::Hide() {
  Visibility(Visibility::Collapsed);
  // Cleared here so that a flag left from this showing cannot make the first tick after the next
  // Show extend the period.
  pointer_over_ = false;
  if (timer_) timer_->Stop();
}

void VolumeBar::ReleaseVolumeBinding() {
  if (mpVolumeBar) mpVolumeBar->ClearValue(controls::RangeBase::ValueProperty());
}

void VolumeBar::OnHideTimerTick() {
  if (pointer_over_) {
    timer_->Start();
  } else {
    Visibility(Visibility::Collapsed);
  }
}

void VolumeBar::OnCallVolumeChanged(double volume) {
  // Set before the slider is touched, because Value raises ValueChanged during the call. With a
  // reported 40, OnSliderValueChanged sees the flag and returns, so 40 is not sent back to the
  // source. The flag also spans the notice, which makes the binding read Volume again.
  updating_ = true;
  if (mpVolumeBar) mpVolumeBar->Value(volume);
  if (!PropertyChanged.empty()) {
    INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(static_cast<controls::UserControl*>(this)),
                                                 platform::String(u"Volume"));
  }
  updating_ = false;
}

void VolumeBar::OnSliderValueChanged(Ref<platform::Object>, Ref<controls::RangeBaseValueChangedEventArgs> args) {
  if (updating_ || !is_active_ || !args) return;
  Volume(args->NewValue());
}

// The initialiser calls Descriptor during static initialisation, so the view is registered even if
// no bar is ever made.
[[maybe_unused]] static const bool kVolumeBarViewRegistered = (static_cast<void>(VolumeBar::Descriptor()), true);

}  // namespace GUI
