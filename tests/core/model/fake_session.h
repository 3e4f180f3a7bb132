// A session for the contact-model tests: makes Velkin or Tazu contacts and
// plain status records, and counts the calls.
#pragma once

#include <memory>

#include "core/dispatcher/im/xobra_im.h"
#include "core/model/tazu_contact.h"
#include "core/model/velkin_contact.h"

// Serves contacts a session to be created from and picks their class by the network fixed at
// construction. Contacts receive shared_from_this(), so a shared_ptr must already own the session;
// the private constructor leaves Create as the way to get one. The public counters and
// lastStatusCode record the factory calls for a test to compare.
class FakeSession : public XOBRA_CIM {
 public:
  enum class Network { Velkin, Tazu };

  static std::shared_ptr<FakeSession> Create(Network network = Network::Velkin) {
    return std::shared_ptr<FakeSession>(new FakeSession(network));
  }

  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override {
    ++contactsMade;
    std::shared_ptr<XOBRA_CCLContact> contact;
    if (network_ == Network::Velkin) {
      contact = std::make_shared<CVelkinContact>(shared_from_this());
    } else {
      contact = std::make_shared<CTazuContact>(shared_from_this());
    }
    contact->SetStatus(std::move(status));
    return contact;
  }

  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override {
    ++statusesMade;
    lastStatusCode = code;
    return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
  }

  XOBRA_CContactsTree& ContactList() { return m_contactList; }

  int contactsMade = 0;
  int statusesMade = 0;
  // Stays -1 until a status is made; statusesMade tells that apart from a real code of -1.
  int lastStatusCode = -1;

 private:
  explicit FakeSession(Network network) : network_(network) {}
  Network network_;
};
