/*
 * Writes the requests that change contacts, groups and authorization, and reads their answers.
 * Each WriteBody puts out its fields in a fixed order without tags, so an unused field still has
 * to be written as zero or empty. The contact changes share one writer and differ in the flags
 * word that the virtual WireFlags returns, while the group requests reuse the contact codes and
 * layouts. Answers to a removal go to the root dispatcher as a result record; the answer to an
 * added contact passes its new id to the session's contact-list handler.
 */
#include "core/dwex/contact_packets.h"

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dwex/contact_list_packets.h"
#include "core/dwex/dwex_handler.h"
#include "core/dwex/lps_block.h"

namespace {

using namespace DwexContactFlags;


// A zero byte count is an empty text in both LPS widths, so this serves 8-bit and UTF-16 fields
// alike.
void WriteEmptyLps(XOBRA_COutputStream& out) { DwexWriteU32(out, 0); }

}  // namespace

void DwexWriteAuthorizationBlock(XOBRA_COutputStream& out, const XOBRA_CString& nickname,
                                 const XOBRA_CString& text) {
  auto nick = XOBRA_MakeLpsItemW(nickname);
  auto request = XOBRA_MakeLpsItemW(text);
  // The array only borrows the two items, which `nick` and `request` keep alive until the block is
  // written. Their order is part of the format, and the count passed below must match the array.
  XOBRA_CReaderWriter* items[] = {nick.get(), request.get()};
  XOBRA_WriteLpsBlock(out, XOBRA_LPSBLOCK_ENCODE_BASE64, 2, items);
}

// --- modify family ---

DwexMessageModifyContact::DwexMessageModifyContact() : DwexMessage(DwexCode::kModifyContact) {}

// The whole contact goes out whichever subclass sends it, so a member left unset is sent with its
// default. WireFlags computes the adjusted word at this point and leaves m_flags as the caller set
// it.
void DwexMessageModifyContact::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, m_contactId);
  DwexWriteU32(out, WireFlags());
  DwexWriteU32(out, m_group);
  DwexWriteLpsA(out, m_login, CP_ACP);
  DwexWriteLpsW(out, m_nickname);
  DwexWriteLpsA(out, m_phones, CP_ACP);
}

// `sink` is kept as a plain pointer and not owned: it may be null, otherwise it has to outlive the
// request.
DwexMessageRemoveContact::DwexMessageRemoveContact(std::shared_ptr<XOBRA_CContactOperationData> data,
                                                   IIMRootDispatcher* sink)
    : sink_(sink) {
  SetOperationData(std::move(data));
}

void DwexMessageRemoveContact::OnAnswer(XOBRA_CIM* session, DwexMessage& /*answer*/) { Report(session, 0); }

void DwexMessageRemoveContact::OnAnswerFailed(XOBRA_CIM* session, DwexMessage& /*answer*/) { Report(session, -1); }

void DwexMessageRemoveContact::Report(XOBRA_CIM* session, std::int32_t result) {
  const auto& data = GetOperationData();
  // Without operation data there is nobody to report to, and the callbacks stay in place.
  if (!data) return;
  // The result has to be set before the record is written to the container, or the sink would get
  // a container without it. It is also set when there is no sink.
  data->SetResult(result);
  auto container = platform::make<GUI::CValueContainer>();
  data->WriteToContainer(container);
  if (!sink_) return;
  sink_->OnRequestResult(session, container);
  // The record has its answer: a result callback run after this one (a
  // refusal runs both) reports nothing more.
  SetSuccessCallback({});
  SetFailureCallback({});
}

std::uint32_t DwexMessageIgnoreSet::WireFlags() const {
  // Switching off clears both bits, since ReadBody of the contact list keeps 0x20 only together
  // with 0x10. Flags 0x38 become 0x08; switching on turns 0x08 into 0x18.
  return set_ ? (m_flags | kIgnored) : (m_flags & ~(kIgnored | kIgnoredExtra));
}

std::uint32_t DwexMessageInvisibleSet::WireFlags() const {
  // Setting one of the two visibility bits removes the other, so they never go out together: 0x18
  // becomes 0x14. Switching off leaves a visible bit alone, so 0x08 stays 0x08.
  return set_ ? ((m_flags & ~kVisible) | kInvisible) : (m_flags & ~kInvisible);
}

std::uint32_t DwexMessageVisibleSet::WireFlags() const {
  // The mirror case: setting turns 0x14 into 0x18, and switching off leaves 0x04 as it is.
  return set_ ? ((m_flags & ~kInvisible) | kVisible) : (m_flags & ~kVisible);
}

DwexMessageModifyContactAck::DwexMessageModifyContactAck() : DwexMessage(DwexCode::kModifyContactAck) {}

DwexMessageModifyContactAck::DwexMessageModifyContactAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageModifyContactAck::ReadBody(DwexInputStream& in) {
  // status_ starts at 0, which means success, so a short body has to overwrite it explicitly.
  if (!in.ReadU32(status_)) status_ = kDwexStatusMalformed;
  return true;
}

void DwexMessageModifyContactAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexContactListHandler>(session)) h->OnModifyContactAck(*this);
}

// --- add contact ---

DwexMessageAddContact::DwexMessageAddContact() : DwexMessage(DwexCode::kAddContact) {}

// Unlike the modify layout there is no contact id in front: the server assigns it and returns it
// in the answer.
void DwexMessageAddContact::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, m_flags);
  DwexWriteU32(out, m_group);
  DwexWriteLpsA(out, m_login, CP_ACP);
  DwexWriteLpsW(out, m_nickname);
  DwexWriteLpsA(out, m_phones, CP_ACP);
  DwexWriteAuthorizationBlock(out, m_senderNickname, m_requestText);
  DwexWriteU32(out, 0);
}

void DwexMessageAddContact::OnAnswer(XOBRA_CIM* session, DwexMessage& answer) {
  auto* ack = dynamic_cast<DwexMessageAddContactAck*>(&answer);
  if (!ack) return;
  // The login comes from this request because the answer does not carry it; the handler needs it
  // to find the contact that gets the id.
  if (auto* h = DwexHandler<IDwexContactListHandler>(session)) h->OnContactIdAssigned(m_login, ack->GetContactId());
}

DwexMessageAddContactAck::DwexMessageAddContactAck() : DwexMessage(DwexCode::kAddContactAck) {}

DwexMessageAddContactAck::DwexMessageAddContactAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageAddContactAck::ReadBody(DwexInputStream& in) {
  if (!in.ReadU32(status_)) {
    status_ = kDwexStatusMalformed;
    return true;
  }
  // A refusal ends here and contact_id_ stays 0.
  if (status_ != 0) return true;
  if (!in.ReadU32(contact_id_)) {
    // The status just read was 0, so without this line a missing id would pass as a success with
    // contact id 0.
    status_ = kDwexStatusMalformed;
    return true;
  }
  in.ReadLpsA(text_, CP_ACP);  // not used; may be missing
  return true;
}

void DwexMessageAddContactAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexRequestStatusHandler>(session)) h->OnRequestStatus(*this, status_);
}

// --- groups ---

DwexMessageGroupOperation::DwexMessageGroupOperation(std::uint32_t code) : DwexMessage(code) {}

DwexMessageAddGroup::DwexMessageAddGroup(const XOBRA_CString& name, std::uint32_t index)
    : DwexMessageGroupOperation(DwexCode::kAddContact), name_(name), index_(index) {}

void DwexMessageAddGroup::WriteBody(XOBRA_COutputStream& out) {
  // Only the low 8 bits of the index survive the shift: 3 gives 0x03000002, but 256 would give the
  // same word as 0.
  DwexWriteU32(out, (index_ << 24) | kGroup);
  DwexWriteU32(out, 0);
  WriteEmptyLps(out);
  // The fields follow DwexMessageAddContact::WriteBody, with the group name in the place of the
  // nickname and empty login and phones around it.
  DwexWriteLpsW(out, name_);
  WriteEmptyLps(out);
  DwexWriteAuthorizationBlock(out, XOBRA_CString(), XOBRA_CString());
  DwexWriteU32(out, 0);
}

DwexMessageRemoveGroup::DwexMessageRemoveGroup(const XOBRA_CString& name, std::uint32_t groupId)
    : DwexMessageGroupOperation(DwexCode::kModifyContact), name_(name), group_id_(groupId) {}

void DwexMessageRemoveGroup::WriteBody(XOBRA_COutputStream& out) {
  // Same layout as DwexMessageModifyContact::WriteBody, with the group id in the place of the
  // contact id.
  DwexWriteU32(out, group_id_);
  DwexWriteU32(out, kRemoved | kGroup);
  DwexWriteU32(out, 0);
  WriteEmptyLps(out);
  DwexWriteLpsW(out, name_);
  WriteEmptyLps(out);
}

DwexMessageRenameGroup::DwexMessageRenameGroup(const XOBRA_CString& newName, std::uint32_t groupId,
                                               std::uint32_t groupFlags)
    : DwexMessageGroupOperation(DwexCode::kModifyContact), name_(newName), group_id_(groupId), group_flags_(groupFlags) {}

void DwexMessageRenameGroup::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, group_id_);
  // Sent exactly as given: the caller has to supply the complete word, including kGroup and the
  // index in the top byte.
  DwexWriteU32(out, group_flags_);
  DwexWriteU32(out, 0);
  WriteEmptyLps(out);
  DwexWriteLpsW(out, name_);
  WriteEmptyLps(out);
}

// --- authorization ---

DwexMessageReAuth::DwexMessageReAuth(const XOBRA_CString& target, const XOBRA_CString& senderNickname,
                                     const XOBRA_CString& text)
    : DwexMessage(DwexCode::kMessage), target_(target), nickname_(senderNickname), text_(text) {}

void DwexMessageReAuth::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, 0xC);
  DwexWriteLpsA(out, target_, CP_ACP);
  DwexWriteAuthorizationBlock(out, nickname_, text_);
  DwexWriteU32(out, 0);
}

DwexMessageAuthorize::DwexMessageAuthorize(const XOBRA_CString& target)
    : DwexMessage(DwexCode::kAuthorize), target_(target) {}

void DwexMessageAuthorize::WriteBody(XOBRA_COutputStream& out) { DwexWriteLpsA(out, target_, CP_ACP); }

DwexMessageAuthorizeAck::DwexMessageAuthorizeAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageAuthorizeAck::ReadBody(DwexInputStream& in) {
  // The result is not checked, so a notice whose login cannot be read is still accepted.
  in.ReadLpsA(login_, CP_ACP);
  return true;
}

void DwexMessageAuthorizeAck::Dispatch(XOBRA_CIM* session) {
  if (auto* h = DwexHandler<IDwexContactListHandler>(session)) h->OnAuthorizeAck(*this);
}
