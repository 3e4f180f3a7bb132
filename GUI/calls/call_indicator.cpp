/*
 * Runs a four-step ring animation on a dispatcher timer: Start lights the first picture, and a
 * tick shows the picture at index_, collapses the rest and moves the index on. The pictures are
 * the view's named parts, which InitializeComponent must bind before the constructor copies them
 * into rings_. Stop darkens them and clears running_, which makes a late tick do nothing.
 */
#include "GUI/calls/call_indicator.h"

namespace GUI {

using platform::xaml::Visibility;

const XamlViewDescriptor<CallIndicator>& CallIndicator::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<CallIndicator> d;
    d.uri = u"ms-appx:///Controls/CallIndicator/CallIndicator.xaml";
    d.Bind(u"mpRing01", &CallIndicator::mpRing01);
    d.Bind(u"mpRing02", &CallIndicator::mpRing02);
    d.Bind(u"mpRing03", &CallIndicator::mpRing03);
    d.Bind(u"mpRing04", &CallIndicator::mpRing04);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

CallIndicator::CallIndicator() {
  InitializeComponent();
  rings_ = {mpRing01, mpRing02, mpRing03, mpRing04};
}

void CallIndicator::Start() {
  if (!timer_) {
    timer_ = platform::make<platform::xaml::DispatcherTimer>();
    timer_->Tick.add_weak<CallIndicator>(platform::Ref<CallIndicator>(this),
                                         [](const platform::Ref<CallIndicator>& self, platform::Ref<platform::Object>,
                                            platform::Ref<platform::Object>) { self->OnFrameTick(); });
    timer_->Interval(platform::xaml::TimeSpan{kFrameInterval});
  }
  timer_->Start();
  if (!rings_.empty() && rings_.front()) rings_.front()->Visibility(Visibility::Visible);
  index_ = 1;
  running_ = true;
}

void CallIndicator::OnFrameTick() {
  if (!running_) return;
  for (std::size_t i = 0; i < rings_.size(); ++i) {
    if (rings_[i]) rings_[i]->Visibility(i == index_ ? Visibility::Visible : Visibility::Collapsed);
  }
  // Index 3 lights the last ring, then becomes 4 and wraps to 0, so the next tick lights the
  // first.
  if (++index_ >= rings_.size()) index_ = 0;
}

void CallIndicator::Stop() {
  if (!running_) return;
  for (const auto& ring : rings_) {
    if (ring) ring->Visibility(Visibility::Collapsed);
  }
  if (timer_) timer_->Stop();
  running_ = false;
}

// Builds the descriptor during static initialisation, so the lint entry is registered even if no
// control is made.
[[maybe_unused]] static const bool kCallIndicatorViewRegistered = (static_cast<void>(CallIndicator::Descriptor()), true);

}  // namespace GUI
