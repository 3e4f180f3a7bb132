// The feedback prompt of the main screen and the rating question it opens.
//
// SendFeedBackNotifyControl shows itself once the user has used the
// application for a while (more than 3 whole days since the first launch,
// more than 10 sent messages, more than 3 launches, not snapped) until the
// prompt was tapped or closed (SendFeedbackNotifyShown). It evaluates at
// construction, on every load and on every view-state change. A tap marks
// it shown and opens the question in a light-dismiss popup over the window;
// the close button marks it shown and collapses it.
//
// SendFeedBackQuestionControl asks for a rating (the review page through
// the launcher), a report to the developers (the bug-report page in a
// flyout sliding in from the right) or nothing; each press raises
// AnswerSelected once, after the link or the flyout was started.
// Threading: UI thread only; the handlers registered with longer-lived
// objects hold the controls weakly.
#pragma once

#include <cstdint>

#include "GUI/main/appbar_button.h"
#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"

namespace GUI {

// The answer of the rating question: 0 closed, 1 rated, 2 wrote to the
// developers.
class SendFeedBackQuestionEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SendFeedBackQuestionEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  std::int32_t Answer() const { return answer_; }
  void Answer(std::int32_t value) { answer_ = value; }

 private:
  std::int32_t answer_ = 0;
};

class SendFeedBackQuestionControl
    : public XamlView<SendFeedBackQuestionControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SendFeedBackQuestionControl";
  // The flyout of the bug-report page: its width and the speed of its
  // slide.
  static constexpr double kFlyoutWidth = 360.0;
  static constexpr double kFlyoutSpeedRatio = 3.0;

  SendFeedBackQuestionControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SendFeedBackQuestionControl>& Descriptor();

  platform::Event<platform::Ref<platform::Object>, platform::Ref<SendFeedBackQuestionEventArgs>> AnswerSelected;

  // Opens a new bug-report page in a light-dismiss popup at the window's
  // right edge, sliding in by its own width.
  void ShowBugReportFlyout();

  platform::Ref<platform::xaml::controls::Grid> mpInputField;
  platform::Ref<platform::xaml::media::TranslateTransform> translate;
  platform::Ref<platform::xaml::controls::TextBlock> mpSendFeedBackTitle;
  platform::Ref<platform::xaml::controls::Button> mpCloseFeedBackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpSendReviewToDeveloperText;
  platform::Ref<platform::xaml::controls::Button> mpSendReviewToDeveloperButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpRateAppWindowsStoreText;
  platform::Ref<platform::xaml::controls::Button> mpRateAppWindowsStoreButton;

 private:
  using ClickArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnCloseClick(platform::Ref<platform::Object>, ClickArgs);
  void OnWriteToDevelopersClick(platform::Ref<platform::Object>, ClickArgs);
  void OnRateClick(platform::Ref<platform::Object>, ClickArgs);
  void RaiseAnswer(std::int32_t answer);
};

class SendFeedBackNotifyControl : public XamlView<SendFeedBackNotifyControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SendFeedBackNotifyControl";
  static constexpr std::int64_t kTicksPerDay = 864000000000;

  SendFeedBackNotifyControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SendFeedBackNotifyControl>& Descriptor();

  // Applies the show rule to the control's own visibility.
  void UpdateVisibility();
  // Opens the rating question in a new popup over the whole window.
  void ShowQuestion();

  platform::Ref<platform::xaml::controls::Grid> mpImageBackground;
  platform::Ref<AppbarButton> mpCloseButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpFeedBackTitle;
  platform::Ref<platform::xaml::controls::Image> mpAppImage;

 private:
  using PointerArgs = platform::Ref<platform::xaml::input::PointerRoutedEventArgs>;
  using TapArgs = platform::Ref<platform::xaml::input::TappedRoutedEventArgs>;
  bool ShouldShow() const;
  void OnPromptPointerEntered(platform::Ref<platform::Object>, PointerArgs) {}
  void OnPromptPointerExited(platform::Ref<platform::Object>, PointerArgs) {}
  void OnPromptTapped(platform::Ref<platform::Object>, TapArgs e);
  void OnCloseTapped(platform::Ref<platform::Object>, TapArgs e);
  void OnCloseClick(platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>);
  void Close();
};

}  // namespace GUI
