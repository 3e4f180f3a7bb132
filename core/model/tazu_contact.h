// CTazuContact: a contact of the Tazu network (service 0).
#pragma once

#include "core/model/cl_contact.h"

class CTazuContact : public XOBRA_CCLContact {
 public:
  explicit CTazuContact(const std::shared_ptr<XOBRA_CIM>& owner);
  CTazuContact(const CTazuContact& other) = default;
  ~CTazuContact() override;

  // A clone that stays a Tazu contact.
  std::shared_ptr<XOBRA_CCLContact> Clone() const override;
};
