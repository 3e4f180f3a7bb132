/*
 * Marks a contact with the Tazu service number and clones it as its own type, completed by
 * FinishClone.
 */
#include "core/model/tazu_contact.h"

CTazuContact::CTazuContact(const std::shared_ptr<XOBRA_CIM>& owner) : XOBRA_CCLContact(owner) {
  m_service = kServiceTazu;
}

CTazuContact::~CTazuContact() = default;

std::shared_ptr<XOBRA_CCLContact> CTazuContact::Clone() const {
  auto clone = std::make_shared<CTazuContact>(*this);
  FinishClone(*clone);
  return clone;
}
