/*
 * Builds a popup at the window's right edge and the animation that brings its page in from beyond
 * that edge. OpenRightEdgeFlyout creates the popup, has MakeFlyoutSlide prepare the page's
 * transform and storyboard, then sizes, places and opens everything. The storyboard begins last,
 * once its target is inside an open popup.
 */
#include "GUI/app/flyout_slide.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "GUI/settings/screen_support.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace animation = platform::xaml::media::animation;

platform::Ref<animation::Storyboard> MakeFlyoutSlide(const platform::Ref<platform::xaml::UIElement>& page,
                                                     double width, double speed) {
  auto storyboard = platform::make<animation::Storyboard>();
  // Replaces whatever render transform the page had. The property path set below names
  // TranslateTransform.X, so it resolves only while a TranslateTransform sits here.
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
  // A ratio, not a duration: 2.0 plays the slide in half the time, 0.5 in twice the time.
  storyboard->SpeedRatio(speed);
  return storyboard;
}

platform::Ref<platform::xaml::controls::primitives::Popup> OpenRightEdgeFlyout(
    const platform::Ref<platform::xaml::controls::UserControl>& page, double width, double speed) {
  namespace controls = platform::xaml::controls;
  auto popup = platform::make<controls::primitives::Popup>();
  popup->IsLightDismissEnabled(true);
  popup->Width(width);
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  popup->Height(frame ? frame->ActualHeight() : 0.0);
  auto storyboard = MakeFlyoutSlide(page, width, speed);

  const auto bounds = platform::xaml::Window::Current()->Bounds();
  // In a window 1366 wide, a 346 wide flyout gets Left 1020. The slide starts the page at X offset
  // 346, just past the right edge, and ends at 0, flush with it.
  controls::Canvas::SetLeft(popup.get(), bounds.Width - width);
  controls::Canvas::SetTop(popup.get(), 0.0);
  page->Width(width);
  page->Height(bounds.Height);
  popup->Child(page);
  popup->IsOpen(true);
  // Open popups are held weakly by the window: this one lives until closed.
  KeepUntilClosed(popup);
  storyboard->Begin();
  return popup;
}

}  // namespace GUI
