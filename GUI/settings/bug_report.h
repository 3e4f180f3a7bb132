// The bug-report form and its request.
//
// SettingsPageBugReport checks the message (at least 10 UTF-16 units once
// flattened) and the optional reply address, then sends one
// CBugReportRequest per accepted press through the GUI dispatcher (queued,
// not during the click). The send button is disabled at once, so quick
// presses send one report; Started shows the progress, Succeeded clears the
// message, Failed shows why and offers a retry. A request the core never
// answers fails with ebrGenericError when its time-out passes.
//
// CBugReportRequest writes "gui_request_type_bug_report" with the message
// and the mail address and reads the core's answer: no
// "operation_contact_error_type" is success, "bug_report_no_connection"
// ebrNoInternetConnection, anything else ebrGenericError.
// Threading: UI thread only; the request's handlers hold the page weakly.
#pragma once

#include <cstdint>

#include "GUI/app/gui_request.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class CBaseIM;

// Failed carries it boxed as its Int32 value.
enum class eBugReportResult : std::int32_t { ebrGenericError = 0, ebrNoInternetConnection = 1 };

class CBugReportRequest : public CGUIBaseRequest {
 public:
  static constexpr char16_t kRequestType[] = u"gui_request_type_bug_report";
  static constexpr char16_t kNoConnection[] = u"bug_report_no_connection";

  platform::String GetRuntimeClassName() const override { return u"GUI.CBugReportRequest"; }
  const platform::String& Message() const { return message_; }
  void Message(platform::String value) { message_ = std::move(value); }
  const platform::String& Mail() const { return mail_; }
  void Mail(platform::String value) { mail_ = std::move(value); }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override;
  void OnCompleted() override;
  // A report the core never answered failed: Failed with ebrGenericError.
  bool OnTimeout() override;

 private:
  platform::String message_;
  platform::String mail_;
};

class SettingsPageBugReport : public XamlView<SettingsPageBugReport, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageBugReport";
  static constexpr std::int32_t kMinMessageLength = 10;

  SettingsPageBugReport();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageBugReport>& Descriptor();

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }

  // True when the form may be sent; otherwise shows why.
  bool Validate();

  platform::Ref<platform::xaml::controls::ProgressBar> mpProgressSend;
  platform::Ref<platform::xaml::controls::Button> mpSendReportButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpSendReportResponse;
  platform::Ref<platform::xaml::controls::TextBlock> mpSendReportMail;
  platform::Ref<platform::xaml::controls::TextBox> mpFeedbackMail;
  platform::Ref<platform::xaml::controls::TextBlock> mpSendReportTitle;
  platform::Ref<platform::xaml::controls::TextBox> mpReportMessage;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 private:
  using ClickArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnSendClick(platform::Ref<platform::Object>, ClickArgs);
  void OnBackButtonClick(platform::Ref<platform::Object>, ClickArgs);
  void ShowResponse(const platform::String& text);
  void SetEditing(bool enabled);
  void OnStarted();
  void OnSucceeded();
  void OnFailed(const platform::Ref<platform::Object>& reason);

  platform::WeakRef<CBaseIM> im_;
};

}  // namespace GUI
