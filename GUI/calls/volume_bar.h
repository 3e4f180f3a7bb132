// GUI::VolumeBar: the playback-volume slider of the call controls (view
// "Controls/VoiceControlBar/VolumeBar.xaml", slider mpVolumeBar). Volume is
// the call volume of CallVolumeSource (no copy here; 100 without a source).
// - The slider's Value is bound one way to Volume (through the bar's name
//   "Bar", so the binding does not keep the bar alive); moves of the slider are
//   written to Volume only while IsActive (set by the hosts with the call)
//   and not while the bar itself follows a volume reported by the source.
// - A reported volume moves the slider and, once PropertyChanged has a
//   handler, announces "Volume".
// - Show makes the bar visible and (re)starts a 3 s hide period; a tick
//   with the pointer over the bar starts another, otherwise collapses it.
//   Pointer moves over the bar restart the period; leaving or losing the
//   capture clears the pointer-over flag; losing focus hides at once.
// The source's event and the hide timer hold the bar weakly.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor.
#pragma once

#include <cstdint>

#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class VolumeBar : public XamlView<VolumeBar, platform::xaml::controls::UserControl>,
                  public platform::xaml::data::INotifyPropertyChanged,
                  public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.VolumeBar";
  static constexpr std::int64_t kHideInterval = 30'000'000;  // 100-ns units
  static constexpr double kDefaultVolume = 100.0;

  VolumeBar();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VolumeBar>& Descriptor();

  bool IsActive() const { return is_active_; }
  void IsActive(bool value) { is_active_ = value; }
  double Volume() const;
  void Volume(double value);
  void Show();
  void Hide();
  // Clears the slider's Value, which removes the binding to Volume.
  void ReleaseVolumeBinding();

  // Tests: the hide timer (null before the first Show).
  const platform::Ref<platform::xaml::DispatcherTimer>& HideTimer() const { return timer_; }

  platform::Ref<platform::xaml::controls::Slider> mpVolumeBar;

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  void OnSliderValueChanged(platform::Ref<platform::Object>,
                            platform::Ref<platform::xaml::controls::RangeBaseValueChangedEventArgs> args);
  void OnCallVolumeChanged(double volume);
  void OnHideTimerTick();

  bool is_active_ = false;
  bool pointer_over_ = false;
  bool updating_ = false;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
};

}  // namespace GUI
