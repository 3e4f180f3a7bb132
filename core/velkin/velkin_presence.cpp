// Presence and user information of the Velkin session: the own status and
// status text, contacts' status packets, the own account information, the
// user search and the profile lookup, and avatar addresses.
#include <string_view>

#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dwex/status_wire.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/velkin_im.h"
#include "platform/core/box.h"

namespace {

// The id and name of the one group of a search's private contact tree.
constexpr const char16_t* kSearchResultGroup = u"{46BAD6D1-A11E-4472-B09B-8FDFF4D99829}";

// Fewer results than this are reported as their number; more as 10000
// ("many").
constexpr std::int32_t kExactCountLimit = 50;
constexpr std::int32_t kManyResults = 10000;

}  // namespace

// ---- conversions ----

XOBRA_CIM::StatusPtr XOBRA_CVelkinIM::StatusToWire(const XOBRA_CIMUserStatus& status) {
  return DwexStatusToWire(status);
}

XOBRA_CIM::StatusPtr XOBRA_CVelkinIM::StatusFromWire(const XOBRA_CIMUserStatus& wire) {
  return DwexStatusFromWire(wire);
}

std::uint32_t XOBRA_CVelkinIM::WireFeaturesToContactFeatures(std::uint32_t wire) {
  return DwexWireFeaturesToContactFeatures(wire);
}

XOBRA_CPhoneList XOBRA_CVelkinIM::ParsePhoneList(const XOBRA_CString& text) { return DwexParsePhoneList(text); }

// The fixed login "phone" is tested first, then the domain is compared with the configured suffix.
// Without the empty check, an empty suffix would make logins with no domain count as Tazu. With
// tazu.net as the suffix, a login in that domain is Tazu and one in another domain is Velkin.
std::int32_t XOBRA_CVelkinIM::ServiceOfLogin(const XOBRA_CString& login) const {
  if (login == XOBRA_CString(u"phone")) return XOBRA_CCLContact::kServicePhone;
  XOBRA_CString user;
  XOBRA_CString domain;
  XOBRA_SplitLogin(login, user, domain);
  if (!domain.IsEmpty() && domain == m_options.tazuAccountSuffix) return XOBRA_CCLContact::kServiceTazu;
  return XOBRA_CCLContact::kServiceVelkin;
}

// Uses only the first label of the domain: user ann in domain tazu.net gives the base followed by
// tazu/ann/_dwexavatarsmall, or tazu/ann/_dwexavatar for the big picture.
XOBRA_CString XOBRA_CVelkinIM::GetAvatarUrl(const XOBRA_CString& login, bool big) {
  const std::u16string_view text = login.View();
  const std::size_t at = text.find(u'@');
  const std::u16string_view user = at == std::u16string_view::npos ? text : text.substr(0, at);
  const std::u16string_view domain = at == std::u16string_view::npos ? std::u16string_view() : text.substr(at + 1);
  const std::size_t dot = domain.find(u'.');
  // Stays empty when the login has no @ or its domain has no dot; the address is still built, with
  // nothing between the base and the slash.
  const std::u16string_view label = dot == std::u16string_view::npos ? std::u16string_view() : domain.substr(0, dot);
  const std::u16string_view tail = big ? u"/_dwexavatar" : u"/_dwexavatarsmall";
  std::u16string url;
  // The 1 is for the slash between label and user; the tail carries its own.
  url.reserve(m_options.photoServiceUrl.View().size() + label.size() + 1 + user.size() + tail.size());
  url.append(m_options.photoServiceUrl.View());
  url.append(label);
  url.push_back(u'/');
  url.append(user);
  url.append(tail);
  return XOBRA_CString(std::u16string_view(url));
}

// ---- own status and status text ----

void XOBRA_CVelkinIM::SendChangeStatus(const StatusPtr& status) {
  if (!status) return;
  PostToConnection(std::make_shared<DwexMessageChangeStatus>(status));
}

// False means nothing was sent. True means only that the packet was posted, as no answer is
// awaited here.
bool XOBRA_CVelkinIM::ApplyStatus(const StatusPtr& status) {
  if (!m_threadReceiver || !status) return false;
  SendChangeStatus(status);
  return true;
}

// m_microblog is not touched here; OnUserInfo sets it when a packet brings a post.
bool XOBRA_CVelkinIM::SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& post) {
  PostToConnection(std::make_shared<DwexMessageMicroblog>(post));
  return true;
}

// ---- contacts' presence ----

void XOBRA_CVelkinIM::ReportContactUpdate(const std::shared_ptr<XOBRA_CCLContact>& contact) {
  // The contact must not be null; OnUserStatus and OnUserBlogStatus check it first. The list is
  // saved even when there is no dispatcher to tell.
  if (m_rootDispatcher) {
    auto container = platform::make<GUI::CValueContainer>();
    WriteLoginData(container);
    contact->WriteToContainer(container);
    m_rootDispatcher->OnContactUpdate(this, container);
  }
  SaveContactList(1);
}

void XOBRA_CVelkinIM::OnUserStatus(DwexMessageUserStatus& packet) {
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(packet.GetLogin());
  // Presence does not make contacts, unlike incoming messages: a login outside the list is
  // ignored.
  if (!contact) return;
  XOBRA_CIMUserStatus wire(static_cast<std::int32_t>(packet.GetStatus()), packet.GetStatusName(),
                           packet.GetDescription());
  StatusPtr status = StatusFromWire(wire);
  // Must come before the move below, which leaves the pointer empty.
  status->SetFeatureFlags(WireFeaturesToContactFeatures(packet.GetFeatures()));
  contact->SetStatus(std::move(status));
  // A status packet turns a temporary contact into a regular one. From then on
  // OnAuthorizationRequest can grant its requests without asking the user, unless its status is
  // kGray.
  contact->SetTemporary(false);
  ReportContactUpdate(contact);
}

void XOBRA_CVelkinIM::OnUserBlogStatus(DwexMessageUserBlogStatus& packet) {
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(packet.GetLogin());
  if (!contact) return;
  contact->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(packet.GetText()));
  ReportContactUpdate(contact);
}

// ---- own account information ----

void XOBRA_CVelkinIM::OnUserInfo(DwexMessageUserInfo& packet) {
  // Kept between packets, so a packet without a nickname leaves the earlier nick, while missing
  // mail counts are stored as 0.
  if (!m_userInfo) m_userInfo = std::make_shared<XOBRA_CUserInfo>();
  const XOBRA_CString login = m_login ? m_login->GetLogin() : XOBRA_CString();
  m_userInfo->SetImageUrl(GetAvatarUrl(login, false));
  m_userInfo->SetBigImageUrl(GetAvatarUrl(login, true));
  m_userInfo->SetMailboxUnread(static_cast<std::uint32_t>(packet.GetUnreadMailCount().value_or(0)));
  m_userInfo->SetMailboxTotal(static_cast<std::uint32_t>(packet.GetTotalMailCount().value_or(0)));

  // Only a packet that carries a post replaces m_microblog and is reported; otherwise the last
  // post stays.
  if (const std::shared_ptr<XOBRA_CMicroblog>& post = packet.GetPost()) {
    m_microblog = post;
    if (m_rootDispatcher) {
      auto container = platform::make<GUI::CValueContainer>();
      WriteLoginData(container);
      auto blog = platform::make<GUI::CValueContainer>();
      post->WriteToContainer(blog);
      container->SetValue(u"contact_microblog", blog);
      m_rootDispatcher->OnSelfMicroblog(this, container);
    }
  }
  if (packet.GetNickname()) m_userInfo->SetNick(*packet.GetNickname());

  if (m_login) {
    // Copied into the login before UpdateLoginData, so the dispatcher is handed the new avatar
    // addresses.
    m_login->SetAvatarUrl(m_userInfo->GetImageUrl());
    m_login->SetBigAvatarUrl(m_userInfo->GetBigImageUrl());
    if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->MarkStat(this);
    m_login->SetActive(false);
    if (m_rootDispatcher) m_rootDispatcher->UpdateLoginData(m_login);
  }

  // Comes last, when the nick, counts and addresses are all in m_userInfo.
  if (m_rootDispatcher) {
    auto container = platform::make<GUI::CValueContainer>();
    WriteLoginData(container);
    m_userInfo->WriteToContainer(container);
    m_rootDispatcher->OnSelfInfo(this, container);
  }
}

// ---- search and profile ----

bool XOBRA_CVelkinIM::SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request) {
  auto packet = std::make_shared<DwexMessageUserSearch>(request, m_rootDispatcher);
  if (!m_pending) {
    // No connection has been made yet: nothing could answer.
    packet->OnTimeout(this);
    return false;
  }
  // Listed before it is posted, so that OnProfileAck can find the request however soon the answer
  // comes.
  AddPendingRequest(m_pending, packet);
  PostToConnection(packet);
  return true;
}

bool XOBRA_CVelkinIM::GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request) {
  auto packet = std::make_shared<DwexMessageProfile>(request, m_rootDispatcher);
  // As in SearchUsers, the packet's own time-out handling ends the request at once, besides the
  // false returned.
  if (!m_pending) {
    packet->OnTimeout(this);
    return false;
  }
  AddPendingRequest(m_pending, packet);
  PostToConnection(packet);
  return true;
}

// Serves both searches and profile lookups: the sequence number leads to the waiting request,
// whose own OnAnswer or OnAnswerFailed goes on from there. An ack that no waiting request matches,
// such as one that comes after the time-out, is dropped.
void XOBRA_CVelkinIM::OnProfileAck(DwexMessageProfileAck& packet) {
  const DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq());
  if (!request) return;
  if (packet.GetStatus() == DwexMessageProfileAck::kStatusRecords) {
    request->OnAnswer(this, packet);
  } else {
    request->OnAnswerFailed(this, packet);
  }
}

void XOBRA_CVelkinIM::OnUserSearchAnswer(DwexMessageUserSearch& request, DwexMessageProfileAck& answer) {
  const std::shared_ptr<XOBRA_CBaseOperationData>& data = request.GetOperationData();
  if (!data) return;
  const std::vector<std::shared_ptr<XOBRA_CUserInfo>> users = answer.GetUserInfoList(this);

  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);

  // Local to this call: the found users get contacts and a group only to be written out as rows,
  // and are not added to m_contactList.
  XOBRA_CContactsTree tree(this);
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(kSearchResultGroup);
  group->SetNick(kSearchResultGroup);
  group->SetService(1);
  tree.InsertItem(group);

  auto results = platform::make<GUI::CObjectsCustomList>();
  for (const std::shared_ptr<XOBRA_CUserInfo>& user : users) {
    const std::shared_ptr<XOBRA_CCLContact> contact = CreateContact(CreateUserStatus(user->GetStatusCode()));
    const XOBRA_CString login = user->GetLogin();
    contact->SetLogin(login);
    contact->SetNick(user->GetNick());
    contact->SetAvatarUrl(GetAvatarUrl(login, false));
    contact->SetBigAvatarUrl(GetAvatarUrl(login, true));
    contact->SetUserInfo(user);
    // ServiceOfLogin can also answer kServicePhone; for a search result that becomes Velkin.
    contact->SetService(ServiceOfLogin(login) == XOBRA_CCLContact::kServiceTazu ? XOBRA_CCLContact::kServiceTazu
                                                                              : XOBRA_CCLContact::kServiceVelkin);
    tree.AddContact(contact, group);
  }
  // The rows are read back from the group, so they follow its order and not necessarily that of
  // the answer.
  for (const auto& entry : group->GetContacts()->GetContacts()) {
    auto item = platform::make<GUI::CValueContainer>();
    entry.second->WriteToContainer(item);
    results->Add(item);
  }
  container->SetValue(u"search_results", results);
  const auto count = static_cast<std::int32_t>(users.size());
  // Counts the users in the answer: 49 is reported as 49, 50 already as 10000.
  container->SetValue(u"search_results_total_count",
                      platform::box<std::int32_t>(count < kExactCountLimit ? count : kManyResults));
  data->WriteToContainer(container);
  // The sink comes from the request, not from m_rootDispatcher; with none set the result goes
  // nowhere.
  if (IIMRootDispatcher* sink = request.GetResultSink()) sink->OnRequestResult(this, container);
}

void XOBRA_CVelkinIM::OnProfileAnswer(DwexMessageProfile& request, DwexMessageProfileAck& answer) {
  const std::shared_ptr<XOBRA_CBaseOperationData>& data = request.GetOperationData();
  if (!data) return;
  const std::shared_ptr<XOBRA_CUserInfo> user = answer.GetUserInfo(this);
  if (!user) {
    // A success without a record has nothing to show: a failed request.
    request.OnAnswerFailed(this, answer);
    return;
  }
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  // A listed contact keeps the profile; for a login that FindContact does not know, the profile is
  // only reported.
  if (const std::shared_ptr<XOBRA_CCLContact> contact = FindContact(request.GetLogin())) contact->SetUserInfo(user);
  auto info = platform::make<GUI::CValueContainer>();
  user->WriteToContainer(info);
  container->SetValue(u"contact_info", info);
  data->WriteToContainer(container);
  if (IIMRootDispatcher* sink = request.GetResultSink()) sink->OnRequestResult(this, container);
}
