// CQaroPhoneRegistration: creating or entering an account of the Tazu
// network with a phone number, one stage per GUI request, against the
// registration service (HTTPS GET, JSON answers):
//  - stage 0 ("/smsreg/normalizePhoneNumber.php", then
//    "/smsreg/requestPhoneValidation.php"): the service brings the typed
//    number into its normal form (the msisdn) and sends an SMS with a code;
//    on success the host gets a new registration record holding the
//    request id, the msisdn and the transaction id;
//  - stage 1 ("/smsreg/loginWithPhoneNumber.php"): the msisdn, the
//    transaction id and the SMS code log in (creating the account when there
//    is none); on success the host gets a copy of its login record holding
//    the token, the session key, the clock offset, "save_password" and the
//    placeholder password (the setting "tazu_phone_placeholder_password").
//
// Result codes: 0 success; -1 missing record or host, a stop, an empty
// body, an answer that is not the expected JSON, a missing msisdn or
// transaction id or token/session key/login id, an address that is not
// HTTPS; 1 transport failure; 2 HTTP status other than "200"; 32 any other
// "statusCode"; 33 SMS not possible (normalisation: "smsEnabled" false or
// no msisdn; validation: 467); 34 wrong code (login: 401); 35 wrong number
// (normalisation: 462). A failed step changes neither record.
//
// Error records (GetLastError, for the usage statistics): type 0 "network"
// for a transport failure not caused by the stop, type 0 with the HTTP
// status, type 1 with the "statusCode"; the address is the step's own with
// the number and transaction id only: the SMS code, the developer key and
// the token never enter a record.
//
// Runs synchronously on the caller's thread (up to two exchanges), watching
// the stop event. The records handed to the host are new objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/tazu/qaro/qaro_base_request.h"

// What the registration needs of the Tazu session.
class IQaroPhoneRegistrationHost {
 public:
  virtual ~IQaroPhoneRegistrationHost() = default;
  // The session's login record (copied by the request), or null.
  virtual std::shared_ptr<XOBRA_CIMLoginData> GetPhoneRegistrationLogin() = 0;
  // Stage 0 succeeded: the record to report to the GUI.
  virtual void OnPhoneRegistrationSmsRequested(std::shared_ptr<XOBRA_PhoneRegistrationData> record) = 0;
  // Stage 1 succeeded: the session's new login record.
  virtual void OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin> login) = 0;
};

// True when the record carries the placeholder password of a
// phone-registered account (it must never be offered as the user's
// password nor sent to the client login).
bool QaroIsPhonePlaceholderPassword(const XOBRA_CIMLoginData& login);

class CQaroPhoneRegistration : public CQaroBaseRequest {
 public:
  static constexpr const char* kNormalizePath = "/smsreg/normalizePhoneNumber.php";
  static constexpr const char* kValidationPath = "/smsreg/requestPhoneValidation.php";
  static constexpr const char* kLoginPath = "/smsreg/loginWithPhoneNumber.php";

  // Codes of this request.
  static constexpr int kOtherStatus = 32;
  static constexpr int kSmsDisabled = 33;
  static constexpr int kWrongCode = 34;
  static constexpr int kWrongNumber = 35;

  CQaroPhoneRegistration(XOBRA_EVENT stopEvent, IQaroPhoneRegistrationHost* host, XOBRA_PhoneRegistrationData* record);
  ~CQaroPhoneRegistration() override;

  // Discards the body: the steps read their own answers.
  int ParseResponse(const XOBRA_CString& body) override;
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroPhoneRegistration"); }

  // The steps (public for tests).
  int NormalizePhoneNumber();
  int RequestPhoneValidation(const XOBRA_CString& msisdn);
  int LoginWithPhoneNumber();
  // The answer readers; each takes the body of a "200" answer.
  int ParseNormalizeAnswer(const XOBRA_CString& body);
  int ParseValidationAnswer(const XOBRA_CString& body);
  int ParseLoginAnswer(const XOBRA_CString& body);

  // The address of the step in progress with its readable query.
  const XOBRA_CString& GetRequestUrl() const { return m_requestUrl; }
  // A fresh random number as the service wants it (0 to 2^31 - 1).
  static std::int32_t NextRandom();

 private:
  using Reader = int (CQaroPhoneRegistration::*)(const XOBRA_CString& body);
  // The exchange shared by the steps: stop checks, transfer, status check,
  // then `reader` over the body.
  int RunStep(const char* path, const QaroParams& params, Reader reader);

  IQaroPhoneRegistrationHost* m_host;
  XOBRA_PhoneRegistrationData* m_record;
  XOBRA_CString m_requestUrl;
};
