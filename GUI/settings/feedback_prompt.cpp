/*
 * Decides when to ask the user for feedback and runs the short dialogue that follows. ShouldShow
 * combines the stored usage figures with the view state, and UpdateVisibility applies its verdict.
 * A tap on the prompt leads to ShowQuestion, which puts a question control into a popup and
 * listens for its answer; that answer closes the popup and hides the prompt. The
 * SendFeedbackNotifyShown setting links the steps: tapping or closing the prompt sets it, and
 * ShouldShow then refuses from that point on.
 */
#include "GUI/settings/feedback_prompt.h"

#include <utility>

#include "GUI/app/flyout_slide.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/active_pages.h"
#include "GUI/settings/bug_report.h"
#include "GUI/settings/settings.h"
#include "platform/resources/calendar.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;
namespace animation = platform::xaml::media::animation;
using controls::primitives::Popup;

// ---- the rating question ----

const XamlViewDescriptor<SendFeedBackQuestionControl>& SendFeedBackQuestionControl::Descriptor() {
  // Built once, on the first call, which the constant at the end of the file makes during static
  // initialisation; later calls share the result.
  static const auto descriptor = [] {
    using C = SendFeedBackQuestionControl;
    XamlViewDescriptor<C> d;
    d.uri = u"ms-appx:///Controls/SendFeedBackNotifyControl/SendFeedBackQuestionControl.xaml";
    d.Bind(u"mpInputField", &C::mpInputField);
    d.Bind(u"translate", &C::translate);
    d.Bind(u"mpSendFeedBackTitle", &C::mpSendFeedBackTitle);
    d.Bind(u"mpCloseFeedBackButton", &C::mpCloseFeedBackButton);
    d.Bind(u"mpSendReviewToDeveloperText", &C::mpSendReviewToDeveloperText);
    d.Bind(u"mpSendReviewToDeveloperButton", &C::mpSendReviewToDeveloperButton);
    d.Bind(u"mpRateAppWindowsStoreText", &C::mpRateAppWindowsStoreText);
    d.Bind(u"mpRateAppWindowsStoreButton", &C::mpRateAppWindowsStoreButton);
    d.Wire(1, &controls::ButtonBase::Click, &C::OnCloseClick);
    d.Wire(2, &controls::ButtonBase::Click, &C::OnWriteToDevelopersClick);
    d.Wire(3, &controls::ButtonBase::Click, &C::OnRateClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SendFeedBackQuestionControl::SendFeedBackQuestionControl() {
  InitializeComponent();
  auto gui = GetGUIDispatcher();
  auto pages = gui ? gui->GetActivePages() : nullptr;
  // Without a dispatcher, active pages or a root frame there is no subscription, and the control
  // simply keeps the size ShowQuestion gave it.
  if (auto frame = pages ? pages->GetRootFrame() : nullptr) {
    frame->SizeChanged.add_weak<SendFeedBackQuestionControl>(
        Ref<SendFeedBackQuestionControl>(this),
        [](const Ref<SendFeedBackQuestionControl>& self, const Ref<platform::Object>&,
           const Ref<platform::xaml::SizeChangedEventArgs>& e) {
          if (!e) return;
          // ShowQuestion sizes the control once from the window bounds, and this keeps it in step
          // afterwards. If the frame narrows from 1366 to 1024, the question becomes 1024 wide
          // too.
          self->Height(e->NewSize().Height);
          self->Width(e->NewSize().Width);
        });
  }
  if (mpSendFeedBackTitle) mpSendFeedBackTitle->Text(LoadResourceString(u"mpSendFeedBackTitleVelkinText"));
  if (mpRateAppWindowsStoreText) mpRateAppWindowsStoreText->Text(LoadResourceString(u"mpRateAppWindowsStoreVelkinText"));
}

// The handler added in ShowQuestion closes the popup that holds this control, so the click
// handlers call this as their last step. That handler ignores the answer's value: 0, 1 and 2 close
// the popup alike.
void SendFeedBackQuestionControl::RaiseAnswer(std::int32_t answer) {
  auto args = platform::make<SendFeedBackQuestionEventArgs>();
  args->Answer(answer);
  AnswerSelected.invoke(Ref<platform::Object>(this), args);
}

void SendFeedBackQuestionControl::OnCloseClick(Ref<platform::Object>, ClickArgs) { RaiseAnswer(0); }

void SendFeedBackQuestionControl::OnRateClick(Ref<platform::Object>, ClickArgs) {
  LaunchLink(ReviewPageUrl());
  RaiseAnswer(1);
}

void SendFeedBackQuestionControl::OnWriteToDevelopersClick(Ref<platform::Object>, ClickArgs) {
  ShowBugReportFlyout();
  RaiseAnswer(2);
}

void SendFeedBackQuestionControl::ShowBugReportFlyout() {
  // The page gets a popup of its own, so the RaiseAnswer(2) that follows closes only the question
  // and leaves the form open.
  OpenRightEdgeFlyout(platform::make<SettingsPageBugReport>(), kFlyoutWidth, kFlyoutSpeedRatio);
}

// ---- the prompt ----

const XamlViewDescriptor<SendFeedBackNotifyControl>& SendFeedBackNotifyControl::Descriptor() {
  static const auto descriptor = [] {
    using C = SendFeedBackNotifyControl;
    XamlViewDescriptor<C> d;
    d.uri = u"ms-appx:///Controls/SendFeedBackNotifyControl/SendFeedBackNotifyControl.xaml";
    d.Bind(u"mpImageBackground", &C::mpImageBackground);
    d.Bind(u"mpCloseButton", &C::mpCloseButton);
    d.Bind(u"mpFeedBackTitle", &C::mpFeedBackTitle);
    d.Bind(u"mpAppImage", &C::mpAppImage);
    d.Wire(1, &platform::xaml::UIElement::PointerEntered, &C::OnPromptPointerEntered);
    d.Wire(1, &platform::xaml::UIElement::PointerExited, &C::OnPromptPointerExited);
    d.Wire(2, &platform::xaml::UIElement::Tapped, &C::OnPromptTapped);
    d.Wire(3, &platform::xaml::UIElement::Tapped, &C::OnCloseTapped);
    // The same element reports both Tapped and Click, so one press may reach Close twice. The
    // second run only sets the same flag, visibility and cursor again.
    d.Wire(3, &controls::ButtonBase::Click, &C::OnCloseClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SendFeedBackNotifyControl::SendFeedBackNotifyControl() {
  InitializeComponent();
  if (mpAppImage) {
    mpAppImage->Source(platform::make<platform::xaml::media::imaging::BitmapImage>(String(u"ms-appx:///Assets/velkin/StoreLogo.png")));
  }
  if (mpFeedBackTitle) mpFeedBackTitle->Text(LoadResourceString(u"mpFeedBackTitleVelkinText"));
  if (mpImageBackground) {
    mpImageBackground->Background(
        platform::make<platform::xaml::media::SolidColorBrush>(platform::xaml::Colors::White()));
  }
  // Applied before any event is hooked up, so the prompt does not depend on a first event to get
  // its proper state.
  UpdateVisibility();
  const Ref<SendFeedBackNotifyControl> self(this);
  auto gui = GetGUIDispatcher();
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    pages->ViewStateChanged.add_weak<SendFeedBackNotifyControl>(
        self, [](const Ref<SendFeedBackNotifyControl>& control, const Ref<platform::Object>&,
                 const Ref<VisualStateParams>&) { control->UpdateVisibility(); });
  }
  // Nothing here listens to the settings themselves. A limit crossed while the prompt exists takes
  // effect only when a load or a view-state change evaluates the rule again.
  Loaded.add_weak<SendFeedBackNotifyControl>(
      self, [](const Ref<SendFeedBackNotifyControl>& control, const Ref<platform::Object>&,
               const Ref<platform::xaml::RoutedEventArgs>&) { control->UpdateVisibility(); });
}

bool SendFeedBackNotifyControl::ShouldShow() const {
  auto settings = CurrentSettings();
  // Without settings there are no figures to judge by, so the prompt stays hidden.
  if (!settings || settings->SendFeedbackNotifyShown()) return false;
  platform::resources::Calendar calendar;
  // The time is counted in ticks of 100 nanoseconds, which makes a day 24 * 60 * 60 * 10,000,000 =
  // 864,000,000,000 ticks, the value of kTicksPerDay.
  const auto now = static_cast<std::uint64_t>(calendar.GetDateTime());
  // Unsigned: a first launch in the future (a clock set back) passes.
  const std::uint64_t days = (now - static_cast<std::uint64_t>(settings->GuiFirstLaunchDate())) /
                             static_cast<std::uint64_t>(kTicksPerDay);
  // The division drops the part day: 3 days and 23 hours give 3 and are refused, and a full 4 days
  // are needed. A first launch one hour ahead of the clock wraps round to 21,350,398 days and so
  // gets past this test.
  if (days <= 3) return false;
  // Both limits are exclusive: 10 messages or 3 launches still hide the prompt, 11 messages and 4
  // launches let it through.
  if (settings->GuiSendMessageCount() <= 10) return false;
  if (settings->GuiLaunchCount() <= 3) return false;
  return platform::ui::viewmanagement::ApplicationView::Value() !=
         platform::ui::viewmanagement::ApplicationViewState::Snapped;
}

void SendFeedBackNotifyControl::UpdateVisibility() {
  Visibility(ShouldShow() ? platform::xaml::Visibility::Visible : platform::xaml::Visibility::Collapsed);
}

void SendFeedBackNotifyControl::OnPromptTapped(Ref<platform::Object>, TapArgs e) {
  // Tapped bubbles up through the visual tree; marking it handled keeps enclosing elements from
  // reacting to the same tap.
  if (e) e->Handled(true);
  // Stored before the question opens, so it does not depend on an answer. Even if the popup is
  // dismissed without one, the next UpdateVisibility hides the prompt.
  if (auto settings = CurrentSettings()) settings->SendFeedbackNotifyShown(true);
  ShowQuestion();
}

void SendFeedBackNotifyControl::OnCloseTapped(Ref<platform::Object>, TapArgs e) {
  if (e) e->Handled(true);
  Close();
}

void SendFeedBackNotifyControl::OnCloseClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) { Close(); }

void SendFeedBackNotifyControl::Close() {
  if (auto settings = CurrentSettings()) settings->SendFeedbackNotifyShown(true);
  Visibility(platform::xaml::Visibility::Collapsed);
  // The prompt disappears from under the pointer and OnPromptPointerExited does nothing, so the
  // arrow is put back explicitly.
  SetArrowCursor();
}

void SendFeedBackNotifyControl::ShowQuestion() {
  auto popup = platform::make<Popup>();
  popup->IsLightDismissEnabled(true);
  auto transitions = platform::make<animation::TransitionCollection>();
  transitions->Append(platform::make<animation::PopupThemeTransition>());
  popup->ChildTransitions(transitions);
  const auto bounds = platform::xaml::Window::Current()->Bounds();
  popup->HorizontalAlignment(platform::xaml::HorizontalAlignment::Stretch);
  popup->VerticalAlignment(platform::xaml::VerticalAlignment::Stretch);
  // Together with the explicit size below, the zero offsets make the question cover the window;
  // stretch alignment on a popup does not size its child.
  controls::Canvas::SetLeft(popup.get(), 0.0);
  controls::Canvas::SetTop(popup.get(), 0.0);
  auto question = platform::make<SendFeedBackQuestionControl>();
  question->Width(bounds.Width);
  question->Height(bounds.Height);
  platform::WeakRef<SendFeedBackNotifyControl> weak(Ref<SendFeedBackNotifyControl>(this));
  // The popup owns the question, and the question's event owns the handler. A strong popup
  // reference in the handler would close that circle and none of them would be released.
  platform::WeakRef<Popup> weak_popup(popup);
  question->AnswerSelected.add(
      [weak_popup, weak](const Ref<platform::Object>&, const Ref<SendFeedBackQuestionEventArgs>&) {
        if (auto open = weak_popup.Resolve()) open->IsOpen(false);
        // The prompt may be gone while its question is still open; the popup is closed either way,
        // and only the hiding is skipped.
        if (auto self = weak.Resolve()) {
          self->Visibility(platform::xaml::Visibility::Collapsed);
          SetArrowCursor();
        }
      });
  popup->Child(question);
  popup->IsOpen(true);
  // The local reference ends with this method and the handler holds only a weak one, so the popup
  // is handed over here to stay alive while it is open.
  KeepUntilClosed(popup);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kSendFeedBackQuestionControlViewRegistered = (static_cast<void>(SendFeedBackQuestionControl::Descriptor()), true);
[[maybe_unused]] static const bool kSendFeedBackNotifyControlViewRegistered = (static_cast<void>(SendFeedBackNotifyControl::Descriptor()), true);

}  // namespace GUI
