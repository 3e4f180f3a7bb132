// The messaging requests the session posts to the connection thread:
// messages and SMS, file announcements and typing notices.
#include <utility>

#include "core/dispatcher/requests/text_message_data.h"
#include "core/model/operation/base_operation_data.h"
#include "core/tazu/requests/qaro_messaging.h"
#include "core/tazu/tazu_connection_thread.h"

// Sends messages, file announcements and typing notices, one request each. Messages and files
// follow the same steps: execute, pass the request to ReportQaroError, store the result in the
// record, post the record to the session. A typing notice ends with its request, and its code is
// dropped.
void XOBRA_CTazuIMConnectionThread::DoSendIM(std::shared_ptr<XOBRA_CTextMessageData> message) {
  if (!m_session || !message) return;
  const bool sms = message->IsSms();
  const XOBRA_CString target = sms ? message->GetSmsNumber() : message->GetContactLogin();
  CQaroSendIM request(GetStopEvent(), CloneLogin(), m_session.get(), target, message->GetText(), sms);
  const int code = request.Execute();
  ReportQaroError(request);

  const CQaroSendImResult* result = request.GetResult();
  // An SMS that got no answer object has no limits to store and takes the other branch, where the
  // request's own code is the result.
  if (sms && result != nullptr) {
    message->SetSmsMaxLength(result->GetMaxUnicodeLength());
    message->SetSmsRemainingCount(result->GetRemainingCount());
    // A refused SMS whose answer names no SMS error still fails: the
    // request's own code is reported, never success.
    std::int32_t outcome = 0;
    // With a failing code 7, an SMS error of 12 gives 12 and an SMS error of 0 gives 7; with kOk
    // the outcome stays 0.
    if (code != QaroResult::kOk) outcome = result->GetErrorCode() != 0 ? result->GetErrorCode() : code;
    message->SetResult(outcome);
  } else {
    message->SetResult(code);
  }
  m_sessionReceiver.Post([message](ITazuSessionEvents& s) { s.OnOperationDone(message); });
}

void XOBRA_CTazuIMConnectionThread::DoSendFile(std::shared_ptr<XOBRA_CBaseOperationData> operation,
                                               XOBRA_CString fileText, XOBRA_CString storageText) {
  if (!m_session || !operation) return;
  CQaroSendFile request(GetStopEvent(), CloneLogin(), m_session.get(), operation->GetLogin(), fileText,
                        storageText);
  const int code = request.Execute();
  ReportQaroError(request);
  operation->SetResult(code);
  m_sessionReceiver.Post([operation](ITazuSessionEvents& s) { s.OnFileSent(operation); });
}

void XOBRA_CTazuIMConnectionThread::DoSetTyping(XOBRA_CString target, XOBRA_CString typingStatus) {
  if (!m_session) return;
  CQaroSetTyping request(GetStopEvent(), CloneLogin(), m_session.get(), target, typingStatus);
  (void)request.Execute();
}
