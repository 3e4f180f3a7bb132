/*
 * Three group-chat records read their request from a container and write their report into one.
 * The two that carry members share ReadMembers, whose three-way answer lets each decide what a
 * missing list means: creation stops reading, while adding contacts goes on with no members. Both
 * fail the record when the list is refused. Between reading and reporting, the creation record
 * receives the new chat's login and avatar addresses through its setters.
 */
#include "core/dispatcher/requests/multichat_requests.h"

#include "core/dispatcher/requests/request_values.h"

namespace {

// Absent and Refused are kept apart because only Refused fails the record.
enum class MembersRead { Absent, Read, Refused };

// Appends the texts of the list under "multichat_contacts" to `members`. A
// value that is not a list reads as absent; a list holding anything but
// texts adds nothing and is refused.
MembersRead ReadMembers(const xobra_requests::ContainerRef& container, XOBRA_CMultichatMembers& members) {
  if (!container) return MembersRead::Absent;
  auto list = platform::as<GUI::CObjectsCustomList>(container->GetValue(u"multichat_contacts"));
  if (!list) return MembersRead::Absent;
  // Members are collected here and appended after the last item has passed. With two texts
  // followed by a number, the two are dropped along with this vector and `members` stays as it
  // was.
  XOBRA_CMultichatMembers read;
  // The list answers null both for a null item and at its end, so the walk
  // is bounded by its count.
  const std::uint32_t count = list->GetCount();
  platform::Ref<platform::Object> item = list->First();
  for (std::uint32_t i = 0; i < count; ++i, item = list->Next()) {
    if (!platform::is_box_of<platform::String>(item)) return MembersRead::Refused;
    read.emplace_back(platform::unbox<platform::String>(item).View());
  }
  // An empty list also arrives here and answers Read, so a creation request with no members still
  // has its name and owner read.
  members.insert(members.end(), read.begin(), read.end());
  return MembersRead::Read;
}

}  // namespace

// --- XOBRA_CMultichatRequestContacts ---

XOBRA_CMultichatRequestContacts::XOBRA_CMultichatRequestContacts(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CMultichatRequestContacts::~XOBRA_CMultichatRequestContacts() = default;

// A missing target does not fail the record; the chat login then stays empty in a fresh one.
void XOBRA_CMultichatRequestContacts::ReadControl(const ContainerRef& container) {
  xobra_requests::ReadText(container, u"operation_contact_target", m_chatLogin);
}

void XOBRA_CMultichatRequestContacts::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
}

// --- XOBRA_CMultichatRequestCreate ---

XOBRA_CMultichatRequestCreate::XOBRA_CMultichatRequestCreate(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CMultichatRequestCreate::~XOBRA_CMultichatRequestCreate() = default;

void XOBRA_CMultichatRequestCreate::ReadControl(const ContainerRef& container) {
  switch (ReadMembers(container, m_members)) {
    // Leaves without failing the record: name, owner and members keep their former values, which
    // in a fresh record are empty, false and none.
    case MembersRead::Absent: return;
    // The name and owner are not read from a refused request either.
    case MembersRead::Refused: SetResult(xobra_requests::kRequestRefused); return;
    case MembersRead::Read: break;
  }
  m_name = xobra_requests::TextOrEmpty(container, u"multichat_name");
  // Set before the read because an absent "multichat_owner" leaves the variable alone; without
  // this line a reused record could keep an earlier true.
  m_owner = false;
  xobra_requests::ReadValue(container, u"multichat_owner", m_owner);
}

void XOBRA_CMultichatRequestCreate::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  XOBRA_CBaseOperationData::WriteToContainer(container);
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // These three come from the setters, so a report written before the chat exists, or after a
  // failure, carries them as empty texts.
  xobra_requests::WriteText(container, u"multichat_login", m_chatLogin);
  xobra_requests::WriteText(container, u"contact_avatar", m_avatarUrl);
  xobra_requests::WriteText(container, u"contact_avatar_big", m_bigAvatarUrl);
}

// --- XOBRA_CMultichatRequestAddContacts ---

XOBRA_CMultichatRequestAddContacts::XOBRA_CMultichatRequestAddContacts(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CMultichatRequestAddContacts::~XOBRA_CMultichatRequestAddContacts() = default;

void XOBRA_CMultichatRequestAddContacts::ReadControl(const ContainerRef& container) {
  m_chatLogin = xobra_requests::TextOrEmpty(container, u"multichat_login");
  // The login is read first, so the report of a refused request still names its chat. An absent
  // list is accepted and leaves the members as they were.
  if (ReadMembers(container, m_members) == MembersRead::Refused) SetResult(xobra_requests::kRequestRefused);
}

void XOBRA_CMultichatRequestAddContacts::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  XOBRA_CBaseOperationData::WriteToContainer(container);
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // This record has no setter for the login, so the report returns the one the request gave.
  xobra_requests::WriteText(container, u"multichat_login", m_chatLogin);
}
