// The messaging requests of a running session (session id only; no
// signature, the loader's own time-outs), all POST to the plain web API:
//  - CQaroSendIM sends a text to a contact or an SMS to a phone number
//    ("/im/sendIM"); the answer can carry SMS information, read into a
//    CQaroSendImResult (error code, remaining SMS count, maximum length).
//  - CQaroSendFile announces a file of the file service to a contact
//    ("/im/sendIM" with one "file" value: file text ",storage=" storage
//    text, encoded as a whole); it shares the answer reading of CQaroSendIM.
//  - CQaroSetTyping tells a contact that the user types or stopped
//    ("/im/setTyping").
// Every value is percent-encoded (the session id, the target, the texts),
// so no text can add or change a parameter.
//
// Result codes of CQaroSendIM and CQaroSendFile: -1 stopped or no session;
// 0 status 200 with "data"; 1 transport failure; 2 HTTP status other than
// "200"; 3 unreadable answer, or 200 without "data"; 6 status 401; 7 607;
// 8 any other status; 11 nothing to send (a text empty or longer than 1024
// UTF-16 units; an empty file or storage text); 12 status 430; 13 602.
// CQaroSetTyping: -1, 0, 1, 2, 3 as above; 6 for 401, 37 for 462, 36 for
// any other status.
//
// Error records: CQaroSendIM records transport failures ("network") and
// HTTP statuses (type 0) and envelope statuses other than 200 (type 1);
// CQaroSendFile only the latter; CQaroSetTyping nothing. At most one record
// per execution; its address is GetName() of CQaroSendIM.
//
// A request is built, executed once and destroyed on one thread; the
// session-start result is owned by the caller and outlives the request.
#pragma once

#include <cstdint>
#include <memory>

#include "core/tazu/requests/qaro_session_upkeep.h"

namespace QaroMessagingResult {
inline constexpr int kStatus401 = 6;
inline constexpr int kStatus607 = 7;
inline constexpr int kOtherStatus = 8;
inline constexpr int kNothingToSend = 11;
inline constexpr int kStatus430 = 12;
inline constexpr int kStatus602 = 13;
inline constexpr int kTypingStatus462 = 37;
inline constexpr int kTypingOtherStatus = 36;
}  // namespace QaroMessagingResult

// The SMS information of a message answer.
class CQaroSendImResult : public CQaroBaseRequestResult {
 public:
  // Error codes read from "smsError".
  static constexpr std::int32_t kSmsError550 = 54;
  static constexpr std::int32_t kSmsError600 = 55;
  static constexpr std::int32_t kSmsError560 = 56;
  // ParseData's answer when "data" holds no "smsCode".
  static constexpr int kNoSmsCode = 57;

  CQaroSendImResult() : CQaroBaseRequestResult(nullptr) {}
  // Null: -1. No "smsCode": 57, nothing changes. Otherwise "smsError" 550,
  // 560 and 600 set the error code (any other value leaves it),
  // "smsRemainingCount" and "smsMaxUnicodeLength" the counters when
  // present; answers the error code.
  int ParseData(XMLTag* data) override;

  std::int32_t GetErrorCode() const { return m_errorCode; }
  std::int32_t GetRemainingCount() const { return m_remainingCount; }
  std::int32_t GetMaxUnicodeLength() const { return m_maxUnicodeLength; }

 private:
  std::int32_t m_errorCode = 0;
  std::int32_t m_remainingCount = 0;
  std::int32_t m_maxUnicodeLength = 0;
};

class CQaroSendIM : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/im/sendIM";
  // The longest text sent, in UTF-16 code units.
  static constexpr int kMaxTextLength = 1024;

  CQaroSendIM(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
              const XOBRA_CString& target, const XOBRA_CString& text, bool sms);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // "<web API>/im/sendIM?t=<target>&offlineIM=1&notifyDelivery=true": the
  // address of the error records (for an SMS and a file as well).
  XOBRA_CString GetName() const override;

  // The parameters in their wire order.
  virtual QaroParams BuildParams() const;
  // Made by every answer that has a "statusCode"; else empty.
  const CQaroSendImResult* GetResult() const { return m_result.get(); }

 protected:
  XOBRA_CString m_target;
  CQaroStartSessionResult* m_session;
  XOBRA_CString m_text;
  std::unique_ptr<CQaroSendImResult> m_result;
  bool m_sms;
};

class CQaroSendFile : public CQaroSendIM {
 public:
  CQaroSendFile(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& target, const XOBRA_CString& fileText, const XOBRA_CString& storageText);
  int Execute() override;
  QaroParams BuildParams() const override;

 private:
  XOBRA_CString m_fileText;
  XOBRA_CString m_storageText;
};

class CQaroSetTyping : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/im/setTyping";

  CQaroSetTyping(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                 const XOBRA_CString& target, const XOBRA_CString& typingStatus);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  QaroParams BuildParams() const;

 private:
  CQaroStartSessionResult* m_session;
  XOBRA_CString m_typingStatus;
  XOBRA_CString m_target;
};
