/*
 * Turns the form's text into one bug-report request and shows on the page how that request fares.
 * OnSendClick validates, hooks the page to the request's events and queues the sending on the GUI
 * dispatcher. From then on the request leads: Serialize raises Started and writes the fields,
 * OnResult stores the answer, and OnCompleted reads it and raises Succeeded or Failed. Data is
 * shared by these steps, first as the outgoing container and then as the answer, so OnResult has
 * to come before OnCompleted.
 */
#include "GUI/settings/bug_report.h"

#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/settings/screen_support.h"
#include "core/runtime/text/text_functions.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::Visibility;

// ---- the request ----

void CBugReportRequest::Serialize(const Container& container) {
  // Raised ahead of the container check, so the page switches to its busy state even when there is
  // nothing to write into.
  Raise(Started, nullptr);
  if (!container) return;
  auto data = platform::make<CValueContainer>();
  Data = data;
  data->SetValue(u"bug_report_message", platform::box(message_));
  data->SetValue(u"bug_report_mail", platform::box(mail_));
  request_support::WriteRequest(container, Id(), kRequestType, data);
}

void CBugReportRequest::OnResult(const Container& answer) { Data = answer; }

void CBugReportRequest::OnCompleted() {
  // A null Data and an answer without the key both leave error null and count as success.
  auto error = Data ? Data->GetValue(u"operation_contact_error_type") : nullptr;
  if (!error) {
    Raise(Succeeded, nullptr);
    return;
  }
  // An error value that is not a string unboxes to nothing and falls through to the generic error.
  // For example, the text in kNoConnection gives 1 in the Failed event, while any other text or a
  // boxed number gives 0.
  const auto text = platform::try_unbox<String>(error);
  const auto result = text && *text == String(kNoConnection) ? eBugReportResult::ebrNoInternetConnection
                                                              : eBugReportResult::ebrGenericError;
  Raise(Failed, platform::box(static_cast<std::int32_t>(result)));
}

// The base class handles the time-out first and its result is returned unchanged; raising Failed
// in between is what lets the page unlock its form.
bool CBugReportRequest::OnTimeout() {
  const bool done = CGUIBaseRequest::OnTimeout();
  Raise(Failed, platform::box(static_cast<std::int32_t>(eBugReportResult::ebrGenericError)));
  return done;
}

// ---- the page ----

const XamlViewDescriptor<SettingsPageBugReport>& SettingsPageBugReport::Descriptor() {
  // The lambda runs on the first call only and later calls return the same object. That first call
  // comes from the constant at the end of the file, during static initialisation.
  static const auto descriptor = [] {
    using C = SettingsPageBugReport;
    XamlViewDescriptor<C> d;
    d.uri = u"ms-appx:///Controls/Settings/SettingsPageBugReport.xaml";
    d.Bind(u"mpProgressSend", &C::mpProgressSend);
    d.Bind(u"mpSendReportButton", &C::mpSendReportButton);
    d.Bind(u"mpSendReportResponse", &C::mpSendReportResponse);
    d.Bind(u"mpSendReportMail", &C::mpSendReportMail);
    d.Bind(u"mpFeedbackMail", &C::mpFeedbackMail);
    d.Bind(u"mpSendReportTitle", &C::mpSendReportTitle);
    d.Bind(u"mpReportMessage", &C::mpReportMessage);
    d.Bind(u"BackButton", &C::BackButton);
    d.Wire(1, &platform::xaml::controls::ButtonBase::Click, &C::OnSendClick);
    d.Wire(2, &platform::xaml::controls::ButtonBase::Click, &C::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

SettingsPageBugReport::SettingsPageBugReport() {
  // Must come before the focus call, because mpReportMessage is null until the view's controls are
  // bound.
  InitializeComponent();
  if (mpReportMessage) mpReportMessage->Focus(platform::xaml::FocusState::Programmatic);
}

void SettingsPageBugReport::ShowResponse(const String& text) {
  if (!mpSendReportResponse) return;
  mpSendReportResponse->Visibility(Visibility::Visible);
  mpSendReportResponse->Text(text);
}

bool SettingsPageBugReport::Validate() {
  // Flattening works on a copy: the text box keeps what was typed, and OnSendClick later sends
  // that unflattened text. A missing text box counts as an empty message and is refused.
  XOBRA_CString message(mpReportMessage ? mpReportMessage->Text().View() : std::u16string_view());
  XOBRA_FlattenLine(message);
  if (message.GetLength() < kMinMessageLength) {
    ShowResponse(LoadResourceString(u"bug_report_failed_min_len"));
    return false;
  }
  const String mail = mpFeedbackMail ? mpFeedbackMail->Text() : String();
  // The address is optional, so an empty one skips the format check; only a non-empty, malformed
  // one is refused.
  if (!mail.IsEmpty() && !XOBRA_IsValidEmail(XOBRA_CString(mail.View()))) {
    ShowResponse(LoadResourceString(u"bug_report_failed_mail"));
    return false;
  }
  // Removes the complaint of an earlier refused press, so it does not stay next to a form that now
  // passes.
  if (mpSendReportResponse) {
    mpSendReportResponse->Visibility(Visibility::Collapsed);
    mpSendReportResponse->Text(String());
  }
  return true;
}

void SettingsPageBugReport::OnSendClick(Ref<platform::Object>, ClickArgs) {
  // Both early returns come before the button is disabled. A refused form or a missing dispatcher
  // therefore leaves it ready for another press.
  if (!Validate()) return;
  auto gui = GetGUIDispatcher();
  if (!gui) return;
  // Disabled at once: a second press before the request goes out sends
  // nothing more.
  if (mpSendReportButton) mpSendReportButton->IsEnabled(false);
  auto request = platform::make<CBugReportRequest>();
  platform::WeakRef<SettingsPageBugReport> weak(Ref<SettingsPageBugReport>(this));
  // The handlers are attached before the request is queued, so the page cannot miss Started. If
  // the page has gone by the time an event arrives, Resolve gives null and the event is ignored.
  request->Started.add([weak](const auto&, const auto&) {
    if (auto page = weak.Resolve()) page->OnStarted();
  });
  request->Failed.add([weak](const auto&, const Ref<platform::Object>& reason) {
    if (auto page = weak.Resolve()) page->OnFailed(reason);
  });
  request->Succeeded.add([weak](const auto&, const auto&) {
    if (auto page = weak.Resolve()) page->OnSucceeded();
  });
  const String mail = mpFeedbackMail ? mpFeedbackMail->Text() : String();
  // The placeholder is filled in only here, after Validate, so it never goes through the address
  // check or appears in the text box.
  request->Mail(mail.IsEmpty() ? PlaceholderReplyMail() : mail);
  request->Message(mpReportMessage ? mpReportMessage->Text() : String());
  std::weak_ptr<CGUIDispatcherBase> weak_gui(gui);
  // The queued function owns the request and so keeps it alive until it runs, but it does not
  // prolong the dispatcher's life; if the dispatcher is gone by then, nothing is sent.
  gui->Execute([weak_gui, request] {
    if (auto target = weak_gui.lock()) target->SendRequest(request);
  });
}

void SettingsPageBugReport::OnBackButtonClick(Ref<platform::Object>, ClickArgs) { ShowSettingsPaneAgain(); }

// Covers the two text boxes only; callers switch the send button themselves.
void SettingsPageBugReport::SetEditing(bool enabled) {
  if (mpFeedbackMail) mpFeedbackMail->IsEnabled(enabled);
  if (mpReportMessage) mpReportMessage->IsEnabled(enabled);
}

void SettingsPageBugReport::OnStarted() {
  if (mpSendReportResponse) mpSendReportResponse->Visibility(Visibility::Collapsed);
  if (mpSendReportButton) mpSendReportButton->IsEnabled(false);
  if (mpProgressSend) mpProgressSend->Visibility(Visibility::Visible);
  SetEditing(false);
  if (mpProgressSend) mpProgressSend->ShowPaused(false);
}

// Only the message is cleared, so the reply address stays for a further report. The response text
// is set while the block is still collapsed from OnStarted and is revealed last.
void SettingsPageBugReport::OnSucceeded() {
  if (mpSendReportResponse) mpSendReportResponse->Text(LoadResourceString(u"mpSendReportResponse_ok"));
  if (mpReportMessage) mpReportMessage->Text(String());
  if (mpProgressSend) mpProgressSend->ShowPaused(true);
  SetEditing(true);
  if (mpSendReportButton) mpSendReportButton->IsEnabled(true);
  if (mpProgressSend) mpProgressSend->Visibility(Visibility::Collapsed);
  if (mpSendReportResponse) mpSendReportResponse->Visibility(Visibility::Visible);
}

void SettingsPageBugReport::OnFailed(const Ref<platform::Object>& reason) {
  // The enumeration travels as its 32-bit value.
  const auto result = platform::try_unbox<std::int32_t>(reason);
  // A null reason or one of another type is treated as a generic failure. A boxed 1 selects the
  // no-connection text, a boxed 0 the general one.
  const bool no_connection = result && *result == static_cast<std::int32_t>(eBugReportResult::ebrNoInternetConnection);
  if (mpSendReportResponse) {
    mpSendReportResponse->Text(
        LoadResourceString(no_connection ? u"bug_report_failed_no_connection" : u"bug_report_failed_begin"));
  }
  if (mpProgressSend) {
    mpProgressSend->ShowPaused(true);
    mpProgressSend->Visibility(Visibility::Collapsed);
  }
  if (mpSendReportResponse) mpSendReportResponse->Visibility(Visibility::Visible);
  // Unlike after success, the message stays in its box, so a retry can send the same text again.
  if (mpSendReportButton) {
    mpSendReportButton->IsEnabled(true);
    mpSendReportButton->Content(platform::box(LoadResourceString(u"mpSendReportButton_retry")));
  }
  SetEditing(true);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kSettingsPageBugReportViewRegistered = (static_cast<void>(SettingsPageBugReport::Descriptor()), true);

}  // namespace GUI
