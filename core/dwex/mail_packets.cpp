/*
 * Decodes the server's mail notices and its web-session key reply. Each body is read front to back
 * into members, and a read that answers false may leave some of them already set, so the getters
 * hold a complete packet only after ReadBody answered true. The three notices then go through
 * Dispatch, which looks up the session's IDwexMailHandler and does nothing when there is none. The
 * key reply overrides no Dispatch here; its key is taken through the getters.
 */
#include "core/dwex/mail_packets.h"

#include "core/dwex/dwex_handler.h"
#include "platform/text/code_page.h"

DwexMessageGetFENWOSession::DwexMessageGetFENWOSession()
    : DwexMessage(DwexCode::kGetFENWOSession) {}

DwexMessageGetFENWOSession::DwexMessageGetFENWOSession(HeaderPtr header) : DwexMessage(std::move(header)) {}

DwexMessageGetFENWOSessionAck::DwexMessageGetFENWOSessionAck()
    : DwexMessage(DwexCode::kGetFENWOSessionAck) {}

DwexMessageGetFENWOSessionAck::DwexMessageGetFENWOSessionAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageGetFENWOSessionAck::ReadBody(DwexInputStream& in) {
  if (in.Remaining() < 8) return false;
  std::uint32_t status = 0;
  if (!in.ReadU32(status)) return false;
  if (status != kStatusIssued) {
    status_ = 0;
    return false;
  }
  status_ = kStatusIssued;
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(bytes, length) || length == 0) return false;
  key_ = DwexTextFromBytes(bytes, length, CP_ACP);
  // Bytes can be present and still convert to empty text, so the key is tested again after the
  // conversion.
  return !key_.IsEmpty();
}

DwexMessageMailBoxStatus::DwexMessageMailBoxStatus(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageMailBoxStatus::ReadBody(DwexInputStream& in) { return in.ReadU32(unread_); }

void DwexMessageMailBoxStatus::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexMailHandler>(session)) h->OnMailBoxStatus(*this);
}

DwexMessageMailBoxStatus2::DwexMessageMailBoxStatus2(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageMailBoxStatus2::ReadBody(DwexInputStream& in) {
  if (!in.ReadU32(unread_)) return false;
  if (!in.ReadLpsA(sender_, platform::text::CP_1251) || sender_.IsEmpty()) return false;

  XOBRA_CString subject;
  in.ReadLpsA(subject, platform::text::CP_1251);  // missing or empty: accepted

  std::uint32_t high = 0;
  std::uint32_t low = 0;
  if (in.Remaining() < 8 || !in.ReadU32(high) || !in.ReadU32(low)) return false;
  // The padding keeps the low half at ten digits, the widest a u32 can need, so two different ids
  // never share a text: halves 1 and 5 give "10000000005".
  mail_id_.Format(u"%u%010u", high, low);

  XOBRA_CString wideSubject;
  if (in.ReadLpsW(wideSubject) && !wideSubject.IsEmpty()) subject = wideSubject;
  XOBRA_CString wideSender;
  if (in.ReadLpsW(wideSender) && !wideSender.IsEmpty() && wideSender.Find(u'@') >= 0) sender_ = wideSender;

  // Trimming comes after the wide subject has replaced the 8-bit one, so a wide subject of only
  // quotes and spaces ends as no subject.
  subject.Trim(u" \"");
  if (subject.IsEmpty()) {
    subject_.reset();
  } else {
    subject_ = subject;
  }
  return true;
}

void DwexMessageMailBoxStatus2::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexMailHandler>(session)) h->OnMailBoxStatus2(*this);
}

DwexMessageNewMail::DwexMessageNewMail(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageNewMail::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexMailHandler>(session)) h->OnNewMail(*this);
}
