/*
 * Turns the core's containers into calls on account objects. AddIM rebuilds the account list from
 * a session report, and the notices that follow are matched to those accounts by FindIM, mostly
 * through Route, which passes the same container on to the handler. The lookups behind this go to
 * the shared IMsList, whose first entry serves as the root account. Its order therefore matters
 * beyond display: OnLoggedOut acts for that first account alone.
 */
#include "GUI/model/im_container.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/container_key_order.h"
#include "GUI/model/event_args.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The keys every routed notice reads, made once.
const String kLoginDataKey(u"im_login_data");
const String kLoginKey(u"login");
const String kProtocolKey(u"protocol");

// A value of the wrong kind counts as absent.
Ref<CValueContainer> ChildContainer(const Ref<CValueContainer>& c, const String& key) {
  // A null container is accepted, so callers can nest lookups without a check between the steps.
  return c ? platform::as<CValueContainer>(c->GetValue(key)) : nullptr;
}

// Folds a null container, a missing key and a value that is not a string into the empty string, so
// callers need a single IsEmpty test.
String NonEmptyString(const Ref<CValueContainer>& c, const String& key) {
  if (!c) return {};
  if (auto v = platform::try_unbox<String>(c->GetValue(key))) return *v;
  return {};
}

}  // namespace

CIMContainer::CIMContainer() : accounts_(platform::make<IMsList>()), root_logins_(platform::make<CRootLogins>()) {}

Ref<CBaseIM> CIMContainer::FindIMByLogin(const String& login, const String& protocol) const {
  return accounts_->FindIM(login, protocol);
}

std::vector<Ref<CBaseIM>> CIMContainer::GetIMs() const {
  std::vector<Ref<CBaseIM>> out;
  // ToVector builds a new vector, so the result does not follow later changes to the list.
  if (auto vector = accounts_->ToVector()) {
    out.reserve(vector->Size());
    for (std::uint32_t i = 0; i < vector->Size(); ++i) out.push_back(vector->GetAt(i));
  }
  return out;
}

Ref<CContact> CIMContainer::FindContact(const Ref<ContactSearchInfo>& key) const {
  if (!key) return nullptr;
  Ref<CBaseIM> account = accounts_->FindIM(key->AccountLogin(), key->Protocol());
  // HasContactsTree is asked first because GetContacts gives an account without a tree an empty
  // one; a mere lookup must not do that.
  if (!account || !account->HasContactsTree()) return nullptr;
  return account->GetContacts()->FindContact(key->ContactLogin());
}

Ref<CBaseIM> CIMContainer::GetRootIM() { return accounts_->First(); }

// Compares object identity, not login and protocol, and answers false for null or an empty list.
// It moves the list's cursor through GetRootIM, so calling it inside a First/Next walk would
// restart that walk.
bool CIMContainer::IsRootIM(const Ref<CBaseIM>& account) {
  Ref<CBaseIM> root = GetRootIM();
  return account && root && root.get() == account.get();
}

std::vector<Ref<CContact>> CIMContainer::GetAllContacts() {
  std::vector<Ref<CContact>> out;
  ForEachContact([&out](CContact& contact) { out.emplace_back(&contact); });
  return out;
}

void CIMContainer::Clear() {
  // The reset has to come first: it walks the list that the next line empties.
  accounts_->ResetAll();
  accounts_->Clear();
}

void CIMContainer::OnLogout() { accounts_->OnLogout(); }

void CIMContainer::AddIM(const Container& sessions) {
  accounts_->Clear();  // the old accounts are dropped, not reset
  // The walk order becomes the list order and so picks the root: with valid entries "im10" and
  // "im2", the account of "im10" is added first and is the one GetRootIM answers.
  for (const Ref<CValueContainerPair>& entry : EntriesInKeyOrder(sessions)) {
    Ref<CValueContainer> record = ChildContainer(platform::as<CValueContainer>(entry->Value()), u"im_login_data");
    const String protocol = NonEmptyString(record, u"protocol");
    const String login = NonEmptyString(record, u"login");
    if (!record || protocol.IsEmpty() || login.IsEmpty()) continue;

    Ref<CLoginData> data = root_logins_ ? root_logins_->FindLoginData(protocol, login) : nullptr;
    if (!data && root_logins_) data = root_logins_->CreateLoginData(protocol);  // not stored
    if (!data) continue;
    // The record is read in before the account and its profile are made, because both are built
    // from this data.
    data->ReadFrom(record);
    Ref<CBaseIM> account = data->CreateIM();
    if (!account) continue;

    auto self = platform::make<CContactInfo>();
    self->AvatarUrl(data->AvatarUrl());
    // Without a nick the login stands in, so an account with login "ann" and an empty nick gets
    // the nick "ann".
    self->Nick(data->Nick().IsEmpty() ? data->Login() : data->Nick());
    account->Login(data);
    account->SelfInfo(self);
    // Added last, when login and profile are set: the list's FindIM skips an account that has no
    // login data.
    accounts_->Add(account);
  }
}

Ref<CBaseIM> CIMContainer::FindIM(const Container& container) const {
  Ref<CValueContainer> record = ChildContainer(container, kLoginDataKey);
  if (!record) return nullptr;
  const String login = NonEmptyString(record, kLoginKey);
  const String protocol = NonEmptyString(record, kProtocolKey);
  // Login and protocol identify an account together, since one login may exist under two
  // protocols.
  if (login.IsEmpty() || protocol.IsEmpty()) return nullptr;
  return accounts_->FindIM(login, protocol);
}

void CIMContainer::SetContactList(const Container& container) {
  Ref<CBaseIM> account = FindIM(container);
  if (!account) return;
  if (auto tree = ChildContainer(container, u"contacts_tree")) account->OnContactsTree(tree);
  // Checked again after each handler: if one closes the account, the remaining lists are not
  // delivered. The local reference keeps the object itself alive meanwhile.
  if (account->IsDisposed()) return;
  if (auto ignore = ChildContainer(container, u"contacts_ignore")) account->OnIgnoreList(ignore);
  if (account->IsDisposed()) return;
  if (auto suggest = ChildContainer(container, u"contacts_suggest")) account->OnSuggestList(suggest);
}

// The answer tells the caller whether a handler ran, which OnSelfInfo and OnSelfStatus use to
// decide on raising the event.
Ref<CBaseIM> CIMContainer::Route(const Container& c, void (CBaseIM::*handler)(const Container&)) {
  Ref<CBaseIM> account = FindIM(c);
  if (account) ((*account).*handler)(c);
  return account;
}

void CIMContainer::RaiseMyInfoChanged(const Ref<CBaseIM>& account) {
  // Without a dispatcher or hub the event is dropped; the account's handler has already run by
  // then.
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return;
  auto hub = dispatcher->GetNotificationManager();
  if (!hub) return;
  auto args = platform::make<CMyInfoEventArgs>();
  args->IM(account);
  hub->Raise(hub->MyInfoChanged, args);
}

void CIMContainer::OnContactUpdateQueued(const Container& c) { Route(c, &CBaseIM::OnContactUpdateQueued); }
void CIMContainer::OnContactsStatuses(const Container& c) { Route(c, &CBaseIM::OnContactsStatuses); }
void CIMContainer::OnSelfInfo(const Container& c) {
  if (auto account = Route(c, &CBaseIM::OnSelfInfo)) RaiseMyInfoChanged(account);
}
void CIMContainer::OnSelfStatus(const Container& c) {
  if (auto account = Route(c, &CBaseIM::OnSelfStatus)) RaiseMyInfoChanged(account);
}
void CIMContainer::OnIncomingMessage(const Container& c) { Route(c, &CBaseIM::OnIncomingMessage); }
void CIMContainer::OnIncomingFileSharing(const Container& c) { Route(c, &CBaseIM::OnIncomingFileSharing); }
void CIMContainer::OnFileTransfer(const Container& c) { Route(c, &CBaseIM::OnFileTransfer); }
void CIMContainer::OnAuthorizationRequest(const Container& c) { Route(c, &CBaseIM::OnAuthorizationRequest); }
void CIMContainer::OnNewMail(const Container& c) { Route(c, &CBaseIM::OnNewMail); }
void CIMContainer::OnTyping(const Container& c) { Route(c, &CBaseIM::OnTyping); }
void CIMContainer::OnContactHistoryLoaded(const Container& c) { Route(c, &CBaseIM::OnContactHistoryLoaded); }
void CIMContainer::OnOperation(const Container& c) { Route(c, &CBaseIM::OnOperation); }
void CIMContainer::OnRecentCalls(const Container& c) { Route(c, &CBaseIM::OnRecentCalls); }
void CIMContainer::OnMultichatContacts(const Container& c) { Route(c, &CBaseIM::OnMultichatContacts); }
void CIMContainer::OnMultichatSystemMessage(const Container& c) { Route(c, &CBaseIM::OnMultichatSystemMessage); }

void CIMContainer::OnLoggedOut(const Container& c) {
  Ref<CBaseIM> account = FindIM(c);
  if (!account || !IsRootIM(account)) return;  // only the root account reports
  const Ref<CLoginData>& data = account->Login();
  // An account without login data takes the login error branch.
  if (data && data->FromRegistration()) {
    account->OnRegistrationError(c);
  } else {
    account->OnLoginError(c);
  }
}

Ref<CGroup> CIMContainer::OnSearchResults(const Container& c) {
  Ref<CBaseIM> account = FindIM(c);
  return account ? account->OnSearchResults(c) : nullptr;
}

CBaseIM::Groups CIMContainer::GetNativeGroups(const Container& c) {
  Ref<CBaseIM> account = FindIM(c);
  return account ? account->GetNativeGroups() : CBaseIM::Groups{};
}

}  // namespace GUI
