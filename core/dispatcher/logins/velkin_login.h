// XOBRA_CVelkinLogin: the login record of an account of the Velkin network.
// It adds to the base record its protocol name "velkin", its copy and its
// session factory (the Velkin session, registered under "velkin"). It keeps
// no network session data.
#pragma once

#include <cstdint>

#include "core/dispatcher/logins/im_login_data.h"

class XOBRA_CVelkinLogin : public XOBRA_CIMLoginData {
 public:
  static constexpr std::int32_t kInitialStatusCode = 6;

  XOBRA_CVelkinLogin();
  XOBRA_CVelkinLogin(const XOBRA_CVelkinLogin& other);

  void CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                XOBRA_CMessageQueue* rootQueue) override;
  // The full stored form, avatar addresses included.
  void SaveToListXml(const ElementRef& element) const override;
  XOBRA_CString GetProtocol() const override;
  XOBRA_CIMLoginDataPtr CloneShared() const override;
  std::unique_ptr<XOBRA_CIMLoginData> Clone() const override;
  // Nothing to forget.
  void ClearSession() override;
  // The login itself.
  XOBRA_CString GetInternalLogin() const override;
  // Does nothing: the network names the account by its login.
  void SetInternalLogin(const XOBRA_CString& login) override;
  ~XOBRA_CVelkinLogin() override;

  // Kept with the record and copied with it; no operation reads it.
  std::int32_t GetStatusCode() const { return m_statusCode; }

 private:
  std::int32_t m_statusCode = kInitialStatusCode;
};
