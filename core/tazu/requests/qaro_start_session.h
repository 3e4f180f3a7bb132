// CQaroStartSession: opens a web session with the long-term token
// ("/aim/startSession", HTTPS by default since it carries the token). The
// first signed request: its parameters travel sorted by name with
// "sig_sha256" last. The answer's session id, event address and service
// addresses go into a CQaroStartSessionResult owned by the caller.
//
// Result codes: the shared ones, 39 for status 400, 6 for 401, 46 for 408,
// 70 for 440, 7 for 607, 8 for any other non-200 status; -1 also without a
// result object. Failures are kept as error records; GetName holds neither
// the token nor the session id. One thread.
#pragma once

#include <map>

#include "core/tazu/qaro/qaro_base_request.h"

class CQaroStartSessionResult : public CQaroBaseRequestResult {
 public:
  explicit CQaroStartSessionResult(void* creator);
  // With a login record: the stored session id and fetch address.
  CQaroStartSessionResult(void* creator, const std::shared_ptr<XOBRA_CTazuLogin>& login);
  ~CQaroStartSessionResult() override;
  int ParseData(XMLTag* data) override;

  std::int64_t ts = 0;
  XOBRA_CString aimsid;
  XOBRA_CString fetchBaseURL;
  std::map<XOBRA_CString, XOBRA_CString> wellKnownUrls;
};

class CQaroStartSession : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/aim/startSession";
  static constexpr const char* kClientName = "TazuMetro";
  static constexpr const char* kEvents =
      "myInfo,presence,buddylist,typing,im,sentIM,dataIM,offlineIM,userAddedToBuddyList,service,webrtcMsg";
  static constexpr const char* kPresenceFields =
      "aimId,buddyIcon,bigBuddyIcon,displayId,friendly,offlineMsg,state,statusMsg,userType,phoneNumber,"
      "cellNumber,smsNumber,workNumber,otherNumber,capabilities";
  static constexpr const char* kAssertCaps = "094613504c7f11d18222444553540000,094613514c7f11d18222444553540000";
  static constexpr const char* kInterestCaps =
      "8eec67ce70d041009409a7c1602a5c84,094613504c7f11d18222444553540000,094613514c7f11d18222444553540000";
  static constexpr const char* kLanguage = "en-us";
  static constexpr const char* kSessionTimeout = "1209600";
  static constexpr const char* kInactiveView = "na";

  CQaroStartSession(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, const XOBRA_CString& view,
                    CQaroStartSessionResult* result);
  ~CQaroStartSession() override;

  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  XOBRA_CString GetName() const override;

  // The device identifier sent (default: the installation's).
  void SetDeviceId(const XOBRA_CString& id) { m_deviceId = id; }
  static XOBRA_CString Url();
  // The parameters in the order they are added (before sorting and signing).
  QaroParams BuildParams() const;
  // The sorted, signed list as it travels.
  QaroParams BuildSignedParams() const;

 private:
  XOBRA_CString DeviceId() const;

  CQaroStartSessionResult* m_result;
  XOBRA_CString m_view;
  XOBRA_CString m_deviceId;
};
