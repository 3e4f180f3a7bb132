/*
 * Sends texts, SMS, file announcements and typing notices as single POST exchanges and maps the
 * status in the answer to a result code. Each Execute checks its preconditions, builds the
 * parameters and calls Run; the answer comes back through ParseResponse. Messages and files share
 * one reader, which also fills m_result and m_errorText, so both are meaningful only after
 * Execute. Typing notices use the general envelope reader and keep nothing beyond the code.
 */
#include "core/tazu/requests/qaro_messaging.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"

namespace {

std::string Encoded(const XOBRA_CString& text) { return PercentEncodeUtf8(QaroUtf8(text)); }

}  // namespace

// ---- the SMS information

int CQaroSendImResult::ParseData(XMLTag* data) {
  if (data == nullptr) return -1;
  XMLTag* sms = data->FindChildTag(u"smsCode");
  if (sms == nullptr) return kNoSmsCode;
  if (XMLTag* error = sms->FindChildTag(u"smsError")) {
    switch (QaroParseInt32(error->GetValue().View())) {
      case 550:
        m_errorCode = kSmsError550;
        break;
      case 560:
        m_errorCode = kSmsError560;
        break;
      case 600:
        m_errorCode = kSmsError600;
        break;
      default:
        break;
    }
  }
  // The counters are read even after an error: "smsError" 560 with a remaining count of 5 answers
  // 56 and still sets the count to 5.
  if (XMLTag* count = sms->FindChildTag(u"smsRemainingCount")) {
    m_remainingCount = QaroParseInt32(count->GetValue().View());
  }
  if (XMLTag* length = sms->FindChildTag(u"smsMaxUnicodeLength")) {
    m_maxUnicodeLength = QaroParseInt32(length->GetValue().View());
  }
  return m_errorCode;
}

// ---- message or SMS

CQaroSendIM::CQaroSendIM(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                         CQaroStartSessionResult* session, const XOBRA_CString& target, const XOBRA_CString& text,
                         bool sms)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_target(target),
      m_session(session),
      m_text(text),
      m_sms(sms) {}

// Built for error records, not for sending: it names the target but leaves out the message text.
XOBRA_CString CQaroSendIM::GetName() const {
  XOBRA_CString name = QaroApiPath(kPath);
  name += u"?t=";
  name += m_target;
  name += u"&offlineIM=1&notifyDelivery=true";
  return name;
}

QaroParams CQaroSendIM::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("t", Encoded(m_target));
  params.emplace_back("message", Encoded(m_text));
  if (m_sms) {
    // An SMS is neither kept for an offline contact nor confirmed.
    params.emplace_back("displaySMSSegmentData", "true");
  } else {
    params.emplace_back("offlineIM", "1");
    params.emplace_back("notifyDelivery", "true");
  }
  return params;
}

int CQaroSendIM::Execute() {
  // Checked before the session, so an empty text answers 11 even without one. A text of 1024 units
  // passes, 1025 is refused; characters outside the basic plane take two units, so 512 of them
  // fill the limit.
  if (m_text.IsEmpty() || m_text.GetLength() > kMaxTextLength) return QaroMessagingResult::kNothingToSend;
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, true, 0);
}

int CQaroSendIM::ParseResponse(const XOBRA_CString& body) {
  try {
    XMLTag root(nullptr);
    if (!root.Parse(body) || root.NameView() != u"response") return QaroResult::kUnreadable;
    XMLTag* statusTag = root.FindChildTag(u"statusCode");
    if (statusTag == nullptr) return QaroResult::kUnreadable;
    const XOBRA_CString statusText = statusTag->GetValue();
    const std::int32_t status = QaroParseInt32(statusText.View());
    // Recorded before the rest is examined, so an error status is kept even when the answer has no
    // "statusText". A 200 without "data" fails with 3 but makes no record here.
    if (status != 200) RecordHttpError(1, GetName(), statusText);

    XMLTag* data = root.FindChildTag(u"data");
    XMLTag* explanation = root.FindChildTag(u"statusText");
    int code = QaroMessagingResult::kOtherStatus;
    switch (status) {
      case 200:
        code = data != nullptr ? QaroResult::kOk : QaroResult::kUnreadable;
        break;
      case 401:
        code = QaroMessagingResult::kStatus401;
        break;
      case 430:
        code = QaroMessagingResult::kStatus430;
        break;
      case 602:
        code = QaroMessagingResult::kStatus602;
        break;
      case 607:
        code = QaroMessagingResult::kStatus607;
        break;
      default:
        break;
    }
    // The number is added only where the result code doesn't identify the status: "Busy" with 503
    // becomes "Busy statusCode = 503", while with 430 it stays "Busy".
    if (status != 200 && explanation != nullptr) {
      XOBRA_CString text = explanation->GetValue();
      if (code == QaroMessagingResult::kOtherStatus) {
        text += u" statusCode = ";
        text += statusText;
      }
      m_errorText = text;
    }

    // SMS details are read whatever the status was. ParseData's answer is dropped on purpose: a
    // plain message without "smsCode" yields 57, which must not replace the send's own code. So
    // status 200 with "smsError" 550 returns 0, and the 54 is found through GetResult.
    m_result = std::make_unique<CQaroSendImResult>();
    if (data != nullptr) (void)m_result->ParseData(data);
    return code;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kUnreadable;
  }
}

// ---- file announcement

CQaroSendFile::CQaroSendFile(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& target,
                             const XOBRA_CString& fileText, const XOBRA_CString& storageText)
    : CQaroSendIM(std::move(stopEvent), std::move(login), session, target, XOBRA_CString(), false),
      m_fileText(fileText),
      m_storageText(storageText) {}

QaroParams CQaroSendFile::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("t", Encoded(m_target));
  params.emplace_back("offlineIM", "1");
  params.emplace_back("notifyDelivery", "true");
  // File text "F" and storage text "S" form "F,storage=S", sent as "F%2Cstorage%3DS".
  XOBRA_CString file = m_fileText;
  file += u",storage=";
  file += m_storageText;
  // Encoded as a whole: the comma and the equals sign travel encoded too.
  params.emplace_back("file", Encoded(file));
  return params;
}

// Needs its own version: the base class was constructed with an empty text, so
// CQaroSendIM::Execute would answer kNothingToSend each time. Passing false to Run leaves
// transport failures unrecorded, but the inherited ParseResponse still records envelope statuses.
int CQaroSendFile::Execute() {
  if (m_fileText.IsEmpty() || m_storageText.IsEmpty()) return QaroMessagingResult::kNothingToSend;
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

// ---- typing notice

CQaroSetTyping::CQaroSetTyping(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                               CQaroStartSessionResult* session, const XOBRA_CString& target,
                               const XOBRA_CString& typingStatus)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_typingStatus(typingStatus),
      m_target(target) {}

QaroParams CQaroSetTyping::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("t", Encoded(m_target));
  params.emplace_back("typingStatus", Encoded(m_typingStatus));
  return params;
}

// Only the session is checked; an empty target or typing status is sent as it is.
int CQaroSetTyping::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroSetTyping::ParseResponse(const XOBRA_CString& body) {
  try {
    // No reader is passed for "data", because the status alone decides the result: 462 gives 37,
    // an unlisted 500 gives 36.
    return ParseEnvelope(body, false,
                         {{401, QaroMessagingResult::kStatus401}, {462, QaroMessagingResult::kTypingStatus462}},
                         QaroMessagingResult::kTypingOtherStatus, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kUnreadable;
  }
}
