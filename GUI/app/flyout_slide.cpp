#include "GUI/app/flyout_slide.h"

#include "platform/xaml/media/media.h"

namespace GUI {

namespace animation = platform::xaml::media::animation;

platform::Ref<animation::Storyboard> MakeFlyoutSlide(const platform::Ref<platform::xaml::UIElement>& page,
                                                     double width, double speed) {
  auto storyboard = platform::make<animation::Storyboard>();
  page->RenderTransform(platform::make<platform::xaml::media::TranslateTransform>());
  auto slide = platform::make<animation::DoubleAnimation>();
  animation::Storyboard::SetTarget(slide, page);
  animation::Storyboard::SetTargetProperty(slide, platform::String(u"(UIElement.RenderTransform).(TranslateTransform.X)"));
  slide->From(width);
  slide->To(0.0);
  auto ease = platform::make<animation::ExponentialEase>();
  ease->EasingMode(animation::EasingMode::EaseIn);
  slide->EasingFunction(ease);
  slide->EnableDependentAnimation(true);
  storyboard->Children()->Append(slide);
  storyboard->SpeedRatio(speed);
  return storyboard;
}

}  // namespace GUI
