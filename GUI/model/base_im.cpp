/*
 * Keeps one account's state and carries its changes to bound pages, to contacts and to the core.
 * The constructor starts a timer and a hub subscription, and Detach ends both, whether the account
 * is closed or just destroyed. User changes such as SetStatus go through the property setter
 * first, which stores the value and raises the notices, and are then posted to the core with the
 * login data attached. The network layer adds an icon map that Build fills once and NewStatus
 * reads for each status it makes, so the map has to be in place before the first status.
 */
#include "GUI/model/base_im.h"

#include <string>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/model/status.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr std::uint32_t kGreen = 0xFF57B629u;
constexpr std::uint32_t kRed = 0xFFE65638u;
constexpr std::uint32_t kAmber = 0xFFFFB912u;

// One row of the accounts' status icon tables. The product network's
// account writes the online icons with a "../../" prefix (the resolver
// removes it at the root); the second network's does not, and has no
// connecting icon of the product network.
struct IconRow {
  ContactServiceType service;
  std::int32_t id;
  const char16_t* key;  // null: empty caption
  const char16_t* path;  // below "Resources/Statuses/"
  std::uint32_t fill;
  bool up_prefix_in_velkin;
};

// Service and id together are the lookup key, and no pair occurs twice. The networks after the
// first two have just an online (6) and an offline (1) row, and the phone service has online
// alone; other ids find no row and depend on the online fallback in NewStatus.
constexpr IconRow kIconTable[] = {
    {ContactServiceType::cstTazu, 6, u"tazu_status_online", u"tazu/online.png", kGreen, true},
    {ContactServiceType::cstTazu, 1, u"tazu_status_offline", u"tazu/offline.png", kRed, false},
    {ContactServiceType::cstTazu, 3, u"tazu_status_away", u"tazu/away.png", kGreen, false},
    {ContactServiceType::cstTazu, 4, u"tazu_status_invisible", u"tazu/invisible.png", kGreen, false},
    {ContactServiceType::cstTazu, 2, u"tazu_status_busy", u"tazu/busy.png", kGreen, false},
    {ContactServiceType::cstTazu, 0, u"tazu_status_not_authorized", u"tazu/not_authorized.png", kGreen, false},
    {ContactServiceType::cstTazu, 8, u"tazu_status_connecting", u"tazu/connecting.png", kAmber, false},
    {ContactServiceType::cstVelkin, 6, u"tazu_status_online", u"velkin/online_velkin.png", kGreen, true},
    {ContactServiceType::cstVelkin, 1, u"tazu_status_offline", u"velkin/offline.png", kRed, false},
    {ContactServiceType::cstVelkin, 3, u"tazu_status_away", u"velkin/away.png", kGreen, false},
    {ContactServiceType::cstVelkin, 4, u"tazu_status_invisible", u"velkin/invisible.png", kGreen, false},
    {ContactServiceType::cstVelkin, 2, u"tazu_status_busy", u"velkin/busy.png", kGreen, false},
    {ContactServiceType::cstVelkin, 0, u"tazu_status_not_authorized", u"velkin/not_authorized.png", kGreen, false},
    {ContactServiceType::cstVelkin, 8, u"tazu_status_connecting", u"velkin/connecting.png", kAmber, false},
    {ContactServiceType::cstAim, 6, u"tazu_status_online", u"aim/aim_online.png", kGreen, true},
    {ContactServiceType::cstAim, 1, u"tazu_status_offline", u"aim/aim_offline.png", kRed, false},
    {ContactServiceType::cstFacebook, 6, u"tazu_status_online", u"facebook/facebook_online.png", kGreen, true},
    {ContactServiceType::cstFacebook, 1, u"tazu_status_offline", u"facebook/facebook_offline.png", kRed, false},
    {ContactServiceType::cstGoogle, 6, u"tazu_status_online", u"google/gtalk_online.png", kGreen, true},
    {ContactServiceType::cstGoogle, 1, u"tazu_status_offline", u"google/gtalk_offline.png", kRed, false},
    {ContactServiceType::cstJabber, 6, u"tazu_status_online", u"jabber/jabber_online.png", kGreen, true},
    {ContactServiceType::cstJabber, 1, u"tazu_status_offline", u"jabber/jabber_offline.png", kRed, false},
    {ContactServiceType::cstBrelloc, 6, u"tazu_status_online", u"brelloc/brelloc_online.png", kGreen, true},
    {ContactServiceType::cstBrelloc, 1, u"tazu_status_offline", u"brelloc/brelloc_offline.png", kRed, false},
    {ContactServiceType::cstSorvani, 6, u"tazu_status_online", u"sorvani/sorvani_online.png", kGreen, true},
    {ContactServiceType::cstSorvani, 1, u"tazu_status_offline", u"sorvani/sorvani_offline.png", kRed, false},
    {ContactServiceType::cstPelm, 6, u"tazu_status_online", u"pelm/pelm_online.png", kGreen, true},
    {ContactServiceType::cstPelm, 1, u"tazu_status_offline", u"pelm/pelm_offline.png", kRed, false},
    {ContactServiceType::cstPhone, 6, nullptr, u"phone/phone_contact.png", kGreen, true},
};

// The contact-change flush runs every 3 seconds.
constexpr std::int64_t kFlushInterval = 3 * 10000000LL;

// Lowers a copy, so the caller's text stays as it was. Group names are compared through this on
// both sides, which makes the match independent of case.
String Lower(const String& text) {
  XOBRA_CString lower(text.View());
  lower.MakeLower();
  return String(lower.View());
}

}  // namespace

// --- CBaseIM ---

CBaseIM::CBaseIM() : microblog_(platform::make<CMicroblog>()) {
  timer_ = platform::make<platform::xaml::DispatcherTimer>();
  timer_->Tick.add_weak<CBaseIM>(Ref<CBaseIM>(this),
                                 [](const Ref<CBaseIM>& self, Ref<platform::Object>, Ref<platform::Object>) {
                                   // Dispose sets disposed_ before it stops the timer, so a tick
                                   // that comes in between applies nothing to an account that is
                                   // being taken apart.
                                   if (!self->disposed_) self->FlushContactUpdates();
                                 });
  // TimeSpan counts units of 100 nanoseconds: 3 * 10,000,000 = 30,000,000 units, which is 3
  // seconds.
  timer_->Interval(platform::xaml::TimeSpan{kFlushInterval});
  timer_->Start();
  last_error_code_ = 0;
  if (auto dispatcher = GetGUIDispatcher()) {
    // With no dispatcher or no hub the account still works, just without chat activations; hub_
    // then stays null and Detach has nothing to remove.
    if (Ref<CGUINotificationManager> hub = dispatcher->GetNotificationManager()) {
      hub_ = platform::WeakRef<CGUINotificationManager>(hub);
      hub_token_ = hub->ContactChatActivation.add_weak<CBaseIM>(
          Ref<CBaseIM>(this), [](const Ref<CBaseIM>& self, const Ref<platform::Object>&,
                                 const Ref<CContactChatActivationArgs>& args) {
            if (!self->disposed_) self->OnChatActivation(args);
          });
    }
  }
}

CBaseIM::CBaseIM(Ref<CLoginData> login) : CBaseIM() { login_ = std::move(login); }

CBaseIM::~CBaseIM() { Detach(); }

// May run twice, from Dispose and again from the destructor: the timer and hub_ are cleared after
// use, so the second run finds nothing to do. The token has a meaning only together with the hub
// in hub_, and a hub that is already gone needs no removal.
void CBaseIM::Detach() {
  if (timer_) {
    timer_->Stop();
    timer_ = nullptr;
  }
  if (Ref<CGUINotificationManager> hub = hub_.Resolve()) hub->ContactChatActivation.remove(hub_token_);
  hub_ = nullptr;
}

// The member pointer selects which core operation receives the container. The result is discarded,
// and without a dispatcher the request is dropped silently, so callers cannot learn here whether
// the core took it.
void CBaseIM::PostToCore(std::int32_t (IGuiRootDispatcher::*operation)(const Ref<CValueContainer>&),
                         const Ref<CValueContainer>& container) const {
  if (auto dispatcher = GetGUIDispatcher()) static_cast<void>(dispatcher->PostToCore(operation, container));
}

void CBaseIM::CheckNotDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

// Answers a reference to the member itself, so it changes when the login is replaced and becomes
// null on Dispose; copy the Ref to keep the login longer.
const Ref<CLoginData>& CBaseIM::Login() const {
  CheckNotDisposed();
  return login_;
}

void CBaseIM::Login(Ref<CLoginData> login) {
  CheckNotDisposed();
  login_ = std::move(login);
}

Ref<CStatus> CBaseIM::Status() const {
  CheckNotDisposed();
  return status_;
}

void CBaseIM::Status(Ref<CStatus> status) {
  CheckNotDisposed();
  // Compares with the old status, so this has to come before status_ is replaced. A change from 6
  // to 1, or from 1 to 8, passes when the main tree exists; the very first status does not, since
  // there is no old one, and neither does setting the same id again.
  const bool going_offline = status_ && status && status_->Id() != status->Id() &&
                             (status->Id() == kStatusOffline || status->Id() == kStatusConnecting) && contacts_;
  if (going_offline) {
    const Tree tree = contacts_;  // a handler may drop the account's tree
    // The account's own status_ is still the old one during this pass and during the hub event
    // below, so a handler that reads IsOnline there gets the answer from before the change.
    for (const Ref<CContact>& contact : tree->GetContacts()) SetContactOffline(contact);
    if (auto dispatcher = GetGUIDispatcher()) {
      if (auto hub = dispatcher->GetNotificationManager()) {
        hub->Raise(hub->ContactListUpdate, Ref<CContactListUpdateArgs>());
      }
    }
  }
  status_ = std::move(status);
  RaisePropertyChanged(u"Status");
  // IsOnline has no setter and is computed from status_, so its notice is raised here, after the
  // new status is stored; raised earlier, a binding would read the old value again.
  RaisePropertyChanged(u"IsOnline");
}

Ref<CContactInfo> CBaseIM::SelfInfo() const {
  CheckNotDisposed();
  return self_info_;
}

void CBaseIM::SelfInfo(Ref<CContactInfo> info) {
  CheckNotDisposed();
  self_info_ = std::move(info);
  RaisePropertyChanged(u"SelfInfo");
}

Ref<CStatusIconsMap> CBaseIM::Statuses() const {
  CheckNotDisposed();
  return statuses_;
}

void CBaseIM::Statuses(Ref<CStatusIconsMap> map) { statuses_ = std::move(map); }

bool CBaseIM::IsOnline() const {
  CheckNotDisposed();
  return status_ && status_->IsConnected();
}

Ref<CMicroblog> CBaseIM::Microblog() const {
  CheckNotDisposed();
  return microblog_;
}

void CBaseIM::Microblog(Ref<CMicroblog> microblog) {
  CheckNotDisposed();
  microblog_ = std::move(microblog);
  RaisePropertyChanged(u"Microblog");
}

Ref<CIMActiveControls> CBaseIM::ActiveControls() {
  CheckNotDisposed();
  // The holder refers back to the account weakly, so owning it here makes no reference cycle.
  if (!active_controls_) active_controls_ = platform::make<CIMActiveControls>(Ref<CBaseIM>(this));
  return active_controls_;
}

void CBaseIM::RaisePropertyChanged(const String& name) {
  // The qualified name is needed: the one-argument member of this class hides the inherited
  // two-argument one.
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

void CBaseIM::OnLogout() {}

void CBaseIM::Reset() {
  if (disposed_) return;
  if (active_controls_) active_controls_->ClearIgnoreList();
  if (contacts_) {
    // Moving the tree out leaves contacts_ null before any call is ended, so code reached from
    // EndCalls already sees an account without a contact list, while the local pointer keeps the
    // groups alive for the loop.
    const Tree tree = std::move(contacts_);
    for (const Ref<CGroup>& group : tree->GetGroups()) {
      if (!group->IsDisposed()) group->EndCalls();
    }
  }
}

Ref<CStatus> CBaseIM::CreateStatus(std::int32_t, std::int32_t) { return nullptr; }
Ref<CStatus> CBaseIM::CreateOwnStatus(std::int32_t) { return nullptr; }

// --- contact lists ---

CBaseIM::Tree CBaseIM::GetContacts() {
  CheckNotDisposed();
  if (!contacts_) contacts_ = std::make_shared<CContactsTree>();
  return contacts_;
}

CBaseIM::Tree CBaseIM::GetIgnoreContacts() {
  CheckNotDisposed();
  if (!ignore_) ignore_ = std::make_shared<CContactsTree>();
  return ignore_;
}

CBaseIM::Tree CBaseIM::GetSuggestContacts() {
  CheckNotDisposed();
  if (!suggest_) suggest_ = std::make_shared<CContactsTree>();
  return suggest_;
}

CBaseIM::Groups CBaseIM::GetGroups() {
  CheckNotDisposed();
  // Goes through GetContacts, so merely asking for the groups creates an empty main tree, and
  // HasContactsTree is true from then on. The lookups built on this method have the same effect.
  return GetContacts()->GetGroups();
}

Ref<CGroup> CBaseIM::GetGroupForNewContact() {
  CheckNotDisposed();
  const Groups groups = GetGroups();
  const String name = Lower(LoadResourceString(u"default_group_to_add_contact"));
  // The named group wins wherever it stands, so the whole list is searched for it before the
  // fallback loop begins; joining the two loops would let an earlier group of a fitting service
  // win.
  for (const auto& group : groups) {
    if (Lower(group->Login()) == name) return group;
  }
  for (const auto& group : groups) {
    const std::int32_t service = group->Service();
    if (Lower(group->Login()) != u"not in list" &&
        (service == ServiceNumber(ContactServiceType::cstTazu) || service == ServiceNumber(ContactServiceType::cstAim))) {
      return group;
    }
  }
  return nullptr;
}

CBaseIM::Groups CBaseIM::GetNativeGroups() {
  CheckNotDisposed();
  Groups out;
  for (const auto& group : GetGroups()) {
    if (group->IsNaitive()) out.push_back(group);
  }
  return out;
}

Ref<CGroup> CBaseIM::GetIgnoreGroup() {
  CheckNotDisposed();
  // Unlike GetIgnoreContacts, this makes no tree: a list not made yet gives null. The suggested
  // and group-chat lookups below do the same.
  return ignore_ ? ignore_->FindGroup(kIgnoreGroupId) : nullptr;
}

Ref<CGroup> CBaseIM::GetSuggestGroup() {
  CheckNotDisposed();
  return suggest_ ? suggest_->FindGroup(kSuggestGroupId) : nullptr;
}

Ref<CGroup> CBaseIM::GetSpecialGroup() {
  CheckNotDisposed();
  return contacts_ ? contacts_->FindGroup(kMultichatGroupId) : nullptr;
}

void CBaseIM::SetContactOffline(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact || contact->IsDisposed()) return;
  if (auto dispatcher = GetGUIDispatcher()) {
    if (Ref<CCallManager> calls = dispatcher->GetCallManager()) calls->EndContactCalls(contact.get());
  }
  // The contact's existing status object is changed in place, so everyone who shares it sees the
  // new id. A contact without a status is left alone, and "not authorized" stays because it would
  // otherwise be lost when the account goes offline.
  if (Ref<CStatus> status = contact->Status(); status && status->Id() != kStatusNotAuthorized) {
    status->Id(kStatusOffline);
  }
}

// --- own status and microblog ---

void CBaseIM::SetMicroblogText(const String& text) {
  CheckNotDisposed();
  auto microblog = platform::make<CMicroblog>();
  microblog->LastRecord(text);
  // The local value and its notice come before the post, so pages show the new text without
  // waiting for the core.
  Microblog(microblog);
  auto m = platform::make<CValueContainer>();
  FillLoginData(m);
  auto blog = platform::make<CValueContainer>();
  microblog->WriteToContainer(blog);
  m->SetValue(u"contact_microblog", blog);
  PostToCore(&IGuiRootDispatcher::SetMicroblog, m);
}

bool CBaseIM::SetStatus(const Ref<CStatus>& status) {
  CheckNotDisposed();
  if (!status) return false;
  // Only the ids are compared, so a status with the same id but other content is refused too. With
  // 6 current, another 6 answers false and posts nothing, while 8 goes through Status, which also
  // sets the contacts offline, and is then posted.
  if (status_ && status_->Id() == status->Id()) return false;
  Status(status);
  auto m = platform::make<CValueContainer>();
  FillLoginData(m);
  m->SetValue(u"status_id", platform::box<std::int32_t>(status->Id()));
  PostToCore(&IGuiRootDispatcher::SetStatus, m);
  return true;
}

// --- the core's notices: base bodies ---

Ref<CContact> CBaseIM::CreateContact() { return nullptr; }
Ref<platform::Object> CBaseIM::GetSelectableStatuses() { return nullptr; }
void CBaseIM::GoOnline() {}
void CBaseIM::OpenProfilePage() {}
String CBaseIM::GetPlainText(const String& text) { return text; }
Ref<platform::Object> CBaseIM::GetAddContactControl() { return nullptr; }

void CBaseIM::FillLoginData(const Ref<CValueContainer>& container) const {
  CheckNotDisposed();
  if (!container) return;
  // Without a login the container still gets "im_login_data", only with nothing in it; the key is
  // missing only when there was no container to fill.
  auto data = platform::make<CValueContainer>();
  if (login_) {
    data->SetValue(u"login", platform::box(login_->Login()));
    data->SetValue(u"protocol", platform::box(login_->GetProtocol()));
  }
  container->SetValue(u"im_login_data", data);
}

void CBaseIM::Dispose() {
  if (disposed_) return;
  // Set before anything is released, so a nested Dispose returns at once. It also means that
  // DisposeNetworkParts runs on an account already marked closed: overrides have to use their own
  // fields, since checked members such as Login() throw by then.
  disposed_ = true;
  DisposeNetworkParts();
  Detach();
  contacts_ = nullptr;
  ignore_ = nullptr;
  suggest_ = nullptr;
  // Contact changes still waiting for the next tick are dropped, not applied.
  pending_.clear();
  active_controls_ = nullptr;
  self_info_ = nullptr;
  status_ = nullptr;
  microblog_ = nullptr;
  statuses_ = nullptr;
  login_ = nullptr;
}

// --- network accounts ---

CNetworkIM::CNetworkIM(Ref<CLoginData> login, ContactServiceType own_service)
    : CBaseIM(), own_service_(own_service) {
  // Build is not called from here, because it reaches MakeStatus, which is pure virtual until the
  // constructor of the concrete network class runs.
  Login(std::move(login));
}

void CNetworkIM::Build(bool velkin_table) {
  auto map = platform::make<CStatusIconsMap>();
  for (const IconRow& row : kIconTable) {
    // Without this row, a connecting status that CreateStatus makes for that service takes the
    // service's online icon instead.
    if (!velkin_table && row.service == ContactServiceType::cstVelkin && row.id == kStatusConnecting) continue;
    std::u16string path = (velkin_table && row.up_prefix_in_velkin) ? u"ms-appx:///../../Resources/Statuses/"
                                                                     : u"ms-appx:///Resources/Statuses/";
    path += row.path;
    String text = row.key ? LoadResourceString(row.key) : String();
    map->SetIcon(ServiceNumber(row.service), row.id, platform::make<CStatusIcon>(String(path), text, row.fill));
  }
  // Has to come before CreateStatus, which looks up its icon in this map; in the other order the
  // first status would have no icon.
  Statuses(map);
  Status(CreateStatus(kStatusOffline, ServiceNumber(own_service_)));
  auto info = platform::make<CContactInfo>();
  if (const Ref<CLoginData>& login = Login()) {
    info->AvatarUrl(login->AvatarUrl());
    // A login without a nick shows the login name instead. With no stored login at all, the
    // profile is still set, but neither field is filled.
    info->Nick(login->Nick().IsEmpty() ? login->Login() : login->Nick());
  }
  SelfInfo(info);
}

Ref<CStatus> CNetworkIM::NewStatus(std::int32_t id, std::int32_t service, bool online_fallback) {
  CheckNotDisposed();
  Ref<CStatus> status = MakeStatus(service);
  status->Id(id);
  const Ref<CStatusIconsMap>& map = IconMap();
  Ref<CStatusIcon> icon = map ? map->GetIcon(service, id) : nullptr;
  status->StatusIcon(icon);
  // The fallback changes the icon only, and the id stays as asked: AIM with id 3 has no row, so
  // the status keeps 3 and shows the AIM online icon.
  if (!status->StatusIcon() && online_fallback && map) status->StatusIcon(map->GetIcon(service, kStatusOnline));
  status->BlogStatus(String());
  return status;
}

Ref<CStatus> CNetworkIM::CreateStatus(std::int32_t id, std::int32_t service) { return NewStatus(id, service, true); }

Ref<CContact> CNetworkIM::CreateContact() {
  CheckNotDisposed();
  Ref<CContact> contact = MakeContact();
  contact->IM(Ref<CBaseIM>(this));
  return contact;
}

Ref<CStatus> CNetworkIM::CreateOwnStatus(std::int32_t id) {
  // Passes false for the fallback, so an id without a row leaves the user's own status with no
  // icon rather than one that claims to be online.
  return NewStatus(id, ServiceNumber(own_service_), false);
}

}  // namespace GUI
