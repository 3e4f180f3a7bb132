/*
 * Marks a contact with the Velkin service number, clones it as its own type and tells the phone
 * contact by its login.
 */
#include "core/model/velkin_contact.h"

CVelkinContact::CVelkinContact(const std::shared_ptr<XOBRA_CIM>& owner) : XOBRA_CCLContact(owner) {
  m_service = kServiceVelkin;
}

CVelkinContact::~CVelkinContact() = default;

std::shared_ptr<XOBRA_CCLContact> CVelkinContact::Clone() const {
  auto clone = std::make_shared<CVelkinContact>(*this);
  FinishClone(*clone);
  return clone;
}

bool CVelkinContact::IsPhoneContact() const { return m_login == XOBRA_CString(u"phone"); }
