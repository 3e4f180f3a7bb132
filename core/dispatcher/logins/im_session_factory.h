// What the login records' session factories need around them.
//
// XOBRA_IIMSessionHost is the IM container as the factories see it: the
// running session of an account and the place where a new session goes.
// XOBRA_CIMContainer implements it.
//
// XOBRA_IMSessionFactory makes the sessions of one network. The network
// session classes (XOBRA_CVelkinIM, XOBRA_CTazuIM) live in libraries above
// the dispatcher, so each network registers its factory under its protocol
// name when its library starts; tests register a session type of their own.
#pragma once

#include <functional>
#include <memory>

#include "core/runtime/text/xobra_string.h"

class XOBRA_CIM;
class XOBRA_CIMLoginData;
class XOBRA_CMessageQueue;
class IIMRootDispatcher;

class XOBRA_IIMSessionHost {
 public:
  virtual ~XOBRA_IIMSessionHost() = default;

  // The first running session whose login and protocol equal the record's,
  // or empty.
  virtual std::shared_ptr<XOBRA_CIM> FindIMForLogin(const std::shared_ptr<XOBRA_CIMLoginData>& record) = 0;
  // Appends a new session to the running sessions.
  virtual void AddIM(const std::shared_ptr<XOBRA_CIM>& session) = 0;
};

struct XOBRA_IMSessionFactory {
  // A new session around `record` (a copy that the session keeps as its
  // own), posting to `rootQueue` and reporting to `rootDispatcher`.
  std::function<std::shared_ptr<XOBRA_CIM>(std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* rootQueue,
                                           IIMRootDispatcher* rootDispatcher)>
      create;
  // Hands a running session a new copy of its record (the session's
  // SetLoginData).
  std::function<void(const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> record)>
      setLoginData;
};

// Registers the factory of the network named `protocol` ("velkin", "tazu"),
// replacing an earlier one; an empty factory removes it. Returns the factory
// it replaced. Thread-safe.
XOBRA_IMSessionFactory XOBRA_SetIMSessionFactory(const XOBRA_CString& protocol, XOBRA_IMSessionFactory factory);
// The factory registered for `protocol`; empty functions when none is.
XOBRA_IMSessionFactory XOBRA_GetIMSessionFactory(const XOBRA_CString& protocol);
