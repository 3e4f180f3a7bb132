/*
 * Session creation is passed on to CreateNetworkIM and storing to SaveToXml, while both copying
 * methods end in the copy constructor.
 */
#include "core/dispatcher/logins/velkin_login.h"

XOBRA_CVelkinLogin::XOBRA_CVelkinLogin() = default;

XOBRA_CVelkinLogin::XOBRA_CVelkinLogin(const XOBRA_CVelkinLogin& other) = default;

XOBRA_CVelkinLogin::~XOBRA_CVelkinLogin() = default;

void XOBRA_CVelkinLogin::CreateIM(XOBRA_IIMSessionHost* container, IIMRootDispatcher* rootDispatcher,
                                  XOBRA_CMessageQueue* rootQueue) {
  CreateNetworkIM(container, rootDispatcher, rootQueue);
}

void XOBRA_CVelkinLogin::SaveToListXml(const ElementRef& element) const { SaveToXml(element); }

XOBRA_CString XOBRA_CVelkinLogin::GetProtocol() const { return XOBRA_CString(kVelkinProtocol); }

// Builds the shared pointer from the result of Clone, so the two kinds of copy cannot drift apart.
XOBRA_CIMLoginDataPtr XOBRA_CVelkinLogin::CloneShared() const { return XOBRA_CIMLoginDataPtr(Clone()); }

std::unique_ptr<XOBRA_CIMLoginData> XOBRA_CVelkinLogin::Clone() const {
  // Copying *this as the concrete type carries m_statusCode along, which a copy made as the base
  // type would lose.
  return std::make_unique<XOBRA_CVelkinLogin>(*this);
}

void XOBRA_CVelkinLogin::ClearSession() {}

XOBRA_CString XOBRA_CVelkinLogin::GetInternalLogin() const { return m_login; }

void XOBRA_CVelkinLogin::SetInternalLogin(const XOBRA_CString&) {}
