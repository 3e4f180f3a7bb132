// The packets that open, secure, authenticate, keep alive and close a
// connection to the Velkin server: Hello / HelloAck, SwitchToSSL with its Ok
// and Failure answers, SetRealm, Capabilities, Login3 with LoginAck and
// LoginReject, Ping and Logout.
//
// Bodies (little-endian; LPS-8 = u32 byte count then 8-bit text in the ANSI
// code page; LPS-W = the same with UTF-16LE):
//   Hello, SwitchToSSL, Ping, Logout: empty (44 bytes on the wire).
//   HelloAck: u32 ping period (seconds), u32, u32; all three required.
//   SetRealm: LPS-8 "VelkinWin8".
//   Capabilities: u32 5; (u32 0, LPS-W ""); (u32 1, LPS-W ""); (u32 2,
//     LPS-W ""); (u32 6, LPS-8 device id).
//   Login3: LPS-8 login; u32 16 + MD5 of the password's ANSI bytes; u32
//     0x400; LPS-8 ""; LPS-8 language; packed block {"geo-list"}; LPS-8
//     client name ("VelkinWin8 " + application version).
//   Ok, Failure, LoginAck, LoginReject: any body, not read.
// Text outside the ANSI code page is written as its substitution character;
// the writers check none of their values. The password is read from the
// login record only while the body is written and is never kept or logged.
//
// The session's handlers (IDwexConnectionHandler) run on the session's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMLoginData;
class DwexMessageHelloAck;
class DwexMessageOk;
class DwexMessageFailure;
class DwexMessageLoginAck;
class DwexMessageLoginReject;

// What the connection packets call on the session.
class IDwexConnectionHandler {
 public:
  virtual ~IDwexConnectionHandler() = default;
  virtual void OnHelloAck(DwexMessageHelloAck& packet) = 0;
  virtual void OnOk(DwexMessageOk& packet) = 0;
  virtual void OnFailure(DwexMessageFailure& packet) = 0;
  virtual void OnSwitchToSslResult(bool success) = 0;
  virtual void OnLoginAck(DwexMessageLoginAck& packet) = 0;
  virtual void OnLoginReject(DwexMessageLoginReject& packet) = 0;
};

// The realm and the client-name prefix.
inline constexpr const char16_t* kDwexRealm = u"VelkinWin8";

// "VelkinWin8 " followed by the application version text.
XOBRA_CString GetVelkinClientVersion(const XOBRA_CString& appVersion);
// The same with this build's version (DwexAppVersionText).
XOBRA_CString GetVelkinClientVersion();
// The package version's four parts joined by "." ("3.1.7.5").
XOBRA_CString DwexAppVersionText();

class DwexMessageHello : public DwexMessage {
 public:
  DwexMessageHello();
};

class DwexMessageHelloAck : public DwexMessage {
 public:
  explicit DwexMessageHelloAck(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  // Seconds between keep-alive pings.
  std::uint32_t GetPingPeriod() const { return ping_period_; }
  std::uint32_t GetSecondWord() const { return second_; }
  std::uint32_t GetThirdWord() const { return third_; }

 private:
  std::uint32_t ping_period_ = 0;
  std::uint32_t second_ = 0;
  std::uint32_t third_ = 0;
};

// A pending request; its answer (Ok or Failure) decides the TLS switch.
class DwexMessageSwitchToSSL : public DwexMessage {
 public:
  DwexMessageSwitchToSSL();
  // OnSwitchToSslResult(true) / (false); the answer is not inspected.
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer) override;
};

class DwexMessageOk : public DwexMessage {
 public:
  // An answer object (code 0x1087, a fresh seq).
  DwexMessageOk();
  explicit DwexMessageOk(HeaderPtr header);
  void Dispatch(XOBRA_CIM* session) override;
};

class DwexMessageFailure : public DwexMessage {
 public:
  DwexMessageFailure();
  explicit DwexMessageFailure(HeaderPtr header);
  void Dispatch(XOBRA_CIM* session) override;
};

class DwexMessageSetRealm : public DwexMessage {
 public:
  DwexMessageSetRealm();
  void WriteBody(XOBRA_COutputStream& out) override;
};

class DwexMessageCapabilities : public DwexMessage {
 public:
  // The device identifier (XOBRA_GetDeviceId) is given by the session.
  explicit DwexMessageCapabilities(const XOBRA_CString& deviceId);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString device_id_;
};

class DwexMessageLogin3 : public DwexMessage {
 public:
  // The login record is read when the packet is written. `language` is the
  // interface language ("ru", "en", "de", "uk"), `clientName` the client
  // name (GetVelkinClientVersion()).
  DwexMessageLogin3(std::shared_ptr<XOBRA_CIMLoginData> login, const XOBRA_CString& language,
                    const XOBRA_CString& clientName);
  void WriteBody(XOBRA_COutputStream& out) override;

  const std::shared_ptr<XOBRA_CIMLoginData>& GetLoginData() const { return login_; }

 private:
  std::shared_ptr<XOBRA_CIMLoginData> login_;
  XOBRA_CString language_;
  XOBRA_CString client_name_;
};

class DwexMessageLoginAck : public DwexMessage {
 public:
  explicit DwexMessageLoginAck(HeaderPtr header);
  void Dispatch(XOBRA_CIM* session) override;
};

class DwexMessageLoginReject : public DwexMessage {
 public:
  explicit DwexMessageLoginReject(HeaderPtr header);
  void Dispatch(XOBRA_CIM* session) override;
};

class DwexMessagePing : public DwexMessage {
 public:
  DwexMessagePing();
};

class DwexMessageLogout : public DwexMessage {
 public:
  DwexMessageLogout();
};
