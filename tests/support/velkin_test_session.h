// A session base for tests whose contacts are Velkin contacts of the session
// and whose status records carry only their code.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/model/velkin_contact.h"

namespace velkin_test {

class VelkinTestSession : public XOBRA_CIM {
 public:
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override {
    auto contact = std::make_shared<CVelkinContact>(shared_from_this());
    contact->SetStatus(std::move(status));
    return contact;
  }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override {
    return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
  }

 protected:
  using XOBRA_CIM::XOBRA_CIM;
};

}  // namespace velkin_test
