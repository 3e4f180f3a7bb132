// CVelkinContact: a contact of the Velkin network (service 1). The contact
// whose login is exactly "phone" stands for the account's phone numbers.
#pragma once

#include "core/model/cl_contact.h"

class CVelkinContact : public XOBRA_CCLContact {
 public:
  explicit CVelkinContact(const std::shared_ptr<XOBRA_CIM>& owner);
  CVelkinContact(const CVelkinContact& other) = default;
  ~CVelkinContact() override;

  // A clone that stays a Velkin contact.
  std::shared_ptr<XOBRA_CCLContact> Clone() const override;
  // True exactly when the login is "phone" (case-sensitive).
  bool IsPhoneContact() const override;
};
