// XOBRA_CTazuLogin: the login record of an account of the Tazu network.
// Besides the base record it keeps what the network's web API hands out at
// login and session start: the authentication token, the session key that
// signs requests, the web session's id and event-fetch address, the offset
// between the device clock and the server clock, and the network's own name
// of the account. Token, session key and web session id are secrets: the
// stored form holds them only sealed for the current user, and only when the
// record may keep its password.
#pragma once

#include <cstdint>

#include "core/dispatcher/logins/im_login_data.h"

class XOBRA_CTazuLogin : public XOBRA_CIMLoginData {
 public:
  static constexpr std::int32_t kInitialStatusCode = 6;

  XOBRA_CTazuLogin();
  XOBRA_CTazuLogin(const XOBRA_CTazuLogin& other);

  void CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                XOBRA_CMessageQueue* rootQueue) override;
  // The base form, then "internal_login".
  void WriteToContainer(const ContainerRef& container) const override;
  // The session attributes, then the base form.
  void SaveToXml(const ElementRef& element) const override;
  // The base form, then the session keys; an empty value never clears a
  // field, and token and session key are taken only together.
  void ReadFromContainer(const ContainerRef& container) override;
  void LoadFromXml(const ElementRef& element) override;
  // Token, session key and clock offset, then the full base form.
  void SaveToListXml(const ElementRef& element) const override;
  XOBRA_CString GetProtocol() const override;
  XOBRA_CIMLoginDataPtr CloneShared() const override;
  std::unique_ptr<XOBRA_CIMLoginData> Clone() const override;
  // The record's session data as the base forgets it (a new password):
  // ResetAuth.
  void ClearSession() override;
  XOBRA_CString GetInternalLogin() const override;
  void SetInternalLogin(const XOBRA_CString& login) override;
  // The base rule; also true for a record of another class (or none) and
  // when token or session key differ.
  bool HasChanges(const XOBRA_CIMLoginDataPtr& other) const override;
  // The base rule, then session key, token, clock offset, fetch address,
  // session id and internal login where they differ.
  bool UpdateFrom(const XOBRA_CIMLoginData& other) override;
  ~XOBRA_CTazuLogin() override;

  // --- used by the Tazu client ---
  XOBRA_CString GetToken() const { return m_token; }
  void SetToken(const XOBRA_CString& token) { m_token = token; }
  XOBRA_CString GetSessionKey() const { return m_sessionKey; }
  void SetSessionKey(const XOBRA_CString& key) { m_sessionKey = key; }
  XOBRA_CString GetFetchUrl() const { return m_fetchUrl; }
  XOBRA_CString GetAimSessionId() const { return m_aimSessionId; }
  // Device clock minus server clock, in 100-ns units.
  std::int64_t GetClockOffset() const { return m_clockOffset; }
  std::int32_t GetStatusCode() const { return m_statusCode; }

  // Takes the fetch base address and the session id of a started web
  // session ("fetchBaseURL" and "aimsid" of its parsed answer), each only
  // when it differs.
  void SetSession(const XOBRA_CString& fetchBaseUrl, const XOBRA_CString& aimSessionId);
  // Forgets token, session key, fetch address, clock offset and internal
  // login; the session id stays.
  void ResetAuth();
  // Forgets the web session (id and fetch address); token, session key and
  // clock offset stay. (The Tazu client's "clear session"; the name
  // ClearSession is the base's, which means ResetAuth here.)
  void ClearSessionUrls();
  // Sets the clock offset from the server's time ("hostTime", Unix seconds;
  // the low 32 bits are taken as a signed number): now minus the server
  // time, both in 100-ns units since 1601.
  void SetServerTime(std::int64_t serverUnixSeconds);
  // The server's present time as the device estimates it (now minus the
  // clock offset), in Unix seconds as "%d": the time stamp of signed
  // requests.
  void GetServerTimeText(XOBRA_CString& text) const;

 private:
  XOBRA_CString m_token;
  XOBRA_CString m_sessionKey;
  XOBRA_CString m_fetchUrl;
  XOBRA_CString m_aimSessionId;
  std::int64_t m_clockOffset = 0;
  std::int32_t m_statusCode = kInitialStatusCode;
  XOBRA_CString m_internalLogin;
};
