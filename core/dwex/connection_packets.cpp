/*
 * Builds and parses the packets that take a connection from greeting to logout. Outgoing classes
 * pass their code to DwexMessage and, where they have a body, write it in WriteBody; received ones
 * are built from a header and forward themselves to the session's IDwexConnectionHandler in
 * Dispatch. The TLS switch reports its result through OnAnswer or OnAnswerFailed instead. The
 * version helpers produce the client name meant for Login3.
 */
#include "core/dwex/connection_packets.h"

#include <string>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dwex/dwex_handler.h"
#include "core/dwex/lps_block.h"
#include "core/runtime/crypto/hashes.h"
#include "platform/system/package.h"
#include "platform/text/code_page.h"

XOBRA_CString GetVelkinClientVersion(const XOBRA_CString& appVersion) {
  return XOBRA_CString(u"VelkinWin8 ") + appVersion;
}

XOBRA_CString GetVelkinClientVersion() { return GetVelkinClientVersion(DwexAppVersionText()); }

XOBRA_CString DwexAppVersionText() {
  const platform::system::PackageVersion v = platform::system::Package::Version();
  XOBRA_CString text;
  text.Format(u"%u.%u.%u.%u", static_cast<unsigned>(v.Major), static_cast<unsigned>(v.Minor),
              static_cast<unsigned>(v.Build), static_cast<unsigned>(v.Revision));
  return text;
}

DwexMessageHello::DwexMessageHello() : DwexMessage(DwexCode::kHello) {}

DwexMessageHelloAck::DwexMessageHelloAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageHelloAck::ReadBody(DwexInputStream& in) {
  // Reading stops at the first missing word, so on false the fields before it may already be set.
  return in.ReadU32(ping_period_) && in.ReadU32(second_) && in.ReadU32(third_);
}

void DwexMessageHelloAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnHelloAck(*this);
}

DwexMessageSwitchToSSL::DwexMessageSwitchToSSL() : DwexMessage(DwexCode::kSwitchToSSL) {}

void DwexMessageSwitchToSSL::OnAnswer(XOBRA_CIM* session, DwexMessage& /*answer*/) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnSwitchToSslResult(true);
}

void DwexMessageSwitchToSSL::OnAnswerFailed(XOBRA_CIM* session, DwexMessage& /*answer*/) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnSwitchToSslResult(false);
}

DwexMessageOk::DwexMessageOk() : DwexMessage(DwexCode::kOk) {}
DwexMessageOk::DwexMessageOk(HeaderPtr header) : DwexMessage(std::move(header)) {}
void DwexMessageOk::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnOk(*this);
}

DwexMessageFailure::DwexMessageFailure() : DwexMessage(DwexCode::kFailure) {}
DwexMessageFailure::DwexMessageFailure(HeaderPtr header) : DwexMessage(std::move(header)) {}
void DwexMessageFailure::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnFailure(*this);
}

DwexMessageSetRealm::DwexMessageSetRealm() : DwexMessage(DwexCode::kSetRealm) {}

void DwexMessageSetRealm::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteLpsA(out, XOBRA_CString(kDwexRealm), CP_ACP);
}

DwexMessageCapabilities::DwexMessageCapabilities(const XOBRA_CString& deviceId)
    : DwexMessage(DwexCode::kCapabilities), device_id_(deviceId) {}

void DwexMessageCapabilities::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, 5);
  // Kinds 0, 1 and 2 go out with empty wide text, 8 bytes each: the kind and a zero byte count.
  for (std::uint32_t kind = 0; kind < 3; ++kind) {
    DwexWriteU32(out, kind);
    DwexWriteLpsW(out, std::u16string_view());
  }
  DwexWriteU32(out, 6);
  DwexWriteLpsA(out, device_id_, CP_ACP);
}

DwexMessageLogin3::DwexMessageLogin3(std::shared_ptr<XOBRA_CIMLoginData> login, const XOBRA_CString& language,
                                     const XOBRA_CString& clientName)
    : DwexMessage(DwexCode::kLogin3), login_(std::move(login)), language_(language), client_name_(clientName) {}

void DwexMessageLogin3::WriteBody(XOBRA_COutputStream& out) {
  // Without a login record the packet is still written in full, with an empty login and the digest
  // of an empty password, so the field positions do not change.
  const XOBRA_CString login = login_ ? login_->GetLogin() : XOBRA_CString();
  DwexWriteLpsA(out, login, CP_ACP);

  unsigned char digest[16];
  {
    // The digest covers the CP_ACP bytes, so a password with non-ASCII letters can give a
    // different digest under another ANSI code page.
    std::string password =
        login_ ? platform::text::FromUtf16(CP_ACP, login_->GetPassword().View()) : std::string();
    MD5Digest(password.data(), password.size(), digest);
    // The clear bytes do not outlive the digest.
    for (char& c : password) const_cast<volatile char&>(c) = 0;
  }
  DwexWriteLpsBytes(out, digest, sizeof(digest));

  DwexWriteU32(out, 0x400);
  DwexWriteLpsBytes(out, std::string_view());
  DwexWriteLpsA(out, language_, CP_ACP);

  auto geo = XOBRA_MakeLpsItemA(XOBRA_CString(u"geo-list"), CP_ACP);
  // The array holds bare pointers; `geo` keeps ownership and has to live until XOBRA_WriteLpsBlock
  // returns. The count 1 passed there must match the array.
  XOBRA_CReaderWriter* items[] = {geo.get()};
  XOBRA_WriteLpsBlock(out, 0, 1, items);

  DwexWriteLpsA(out, client_name_, CP_ACP);
}

DwexMessageLoginAck::DwexMessageLoginAck(HeaderPtr header) : DwexMessage(std::move(header)) {}
void DwexMessageLoginAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnLoginAck(*this);
}

DwexMessageLoginReject::DwexMessageLoginReject(HeaderPtr header) : DwexMessage(std::move(header)) {}
void DwexMessageLoginReject::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexConnectionHandler>(session)) h->OnLoginReject(*this);
}

// Ping and Logout override no method, so the code given to the base class is all that sets them
// apart.
DwexMessagePing::DwexMessagePing() : DwexMessage(DwexCode::kPing) {}

DwexMessageLogout::DwexMessageLogout() : DwexMessage(DwexCode::kLogout) {}
