/*
 * Holds the state of one contact: names, avatars, status, profile, phones, flags, unread counter
 * and calls. The core's record enters through UpdateFromContainer, which hands changed fields to
 * the setters; they store the value, and many of them raise PropertyChanged so that bound views
 * refresh. Parts such as the profile, microblog and phone list are made when first needed. The
 * account, the group and the calls are held weakly, so each may vanish and must be checked after
 * it is resolved. Once Dispose has run, methods that begin with CheckNotDisposed throw.
 */
#include "GUI/model/contact.h"

#include <string>
#include <string_view>
#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/microblog.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "core/runtime/helpers/settings_values.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/resources/calendar.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The object in `slot`, made from `args` on first use.
template <class T, class... A>
const Ref<T>& MadeOnFirstUse(Ref<T>& slot, A&&... args) {
  if (!slot) slot = platform::make<T>(std::forward<A>(args)...);
  return slot;
}

// The ms-appx scheme points into the application's own package, so these pictures need no network.
constexpr const char16_t* kTazuDefaultBigAvatar = u"ms-appx:///Resources/ContactList/tazu/avatar_big.png";
constexpr const char16_t* kTazuDefaultAvatar = u"ms-appx:///Resources/ContactList/tazu/avatar.png";
constexpr const char16_t* kConferenceAvatar = u"ms-appx:///Resources/ContactList/velkin/avatar_conf.png";
constexpr const char16_t* kConferenceBigAvatar = u"ms-appx:///Resources/ContactList/velkin/avatar_conf_big.png";
constexpr const char16_t* kConferenceToastAvatar = u"ms-appx:///Resources/ContactList/velkin/avatar_conf_toast.png";

// Activation kinds of the unread counter.
constexpr std::int32_t kActivationRead = 5;
constexpr std::int32_t kActivationUnreadChanged = 12;

// Decides both whether a login is shown and whether a contact counts as native. A service left out
// here gets an empty VisibleLogin.
bool IsMessagingService(ContactServiceType s) {
  return s == ContactServiceType::cstTazu || s == ContactServiceType::cstVelkin || s == ContactServiceType::cstAim;
}

// RFC 3986 percent-encoding of the UTF-8 text: only the unreserved
// characters stay as they are.
std::string PercentEncode(const String& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because they index the hex table below: a signed byte above
  // 0x7F would be negative and point outside it.
  for (unsigned char ch : text.ToUtf8()) {
    const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                            ch == '-' || ch == '.' || ch == '_' || ch == '~';
    if (unreserved) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // The high half of the byte comes first. A space, 0x20, gives 2 and 0 and so "%20"; "é" is
      // the two bytes C3 A9 and becomes "%C3%A9".
      out += kHex[ch >> 4];
      out += kHex[ch & 0x0F];
    }
  }
  return out;
}

// A non-empty text in the settings wins; missing settings, a value of another type or an empty
// text all lead to the default host.
String ExpressionsHost() {
  if (auto settings = XOBRA_GetSettingsValues()) {
    if (auto host = platform::try_unbox<String>(settings->GetValue(kTazuExpressionsHostSetting)); host && !host->IsEmpty()) {
      return *host;
    }
  }
  return kTazuExpressionsHostDefault;
}

}  // namespace

// Copies the text up to its first NUL, and gives an empty string for a null buffer.
String ToPlatformString(const XOBRA_CString& text) {
  const char16_t* data = text.GetString();
  if (data == nullptr) return String();
  std::u16string_view view(data, static_cast<std::size_t>(text.GetLength()));
  // The stored length may reach past a NUL: for "ab", NUL, "cd" it is 5, and only "ab" is kept.
  if (auto nul = view.find(u'\0'); nul != std::u16string_view::npos) view = view.substr(0, nul);
  return String(view);
}

// --- construction and closing ---

CContact::CContact() {
  // The flags start false; the setters run as the construction does, with
  // no subscriber yet. The microblog and the group-chat member list are made
  // on first use.
}

// The status may be held by others and outlive the contact, so the subscription is taken off here.
CContact::~CContact() {
  if (status_) status_->PropertyChanged.remove(status_token_);
}

void CContact::CheckNotDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

// Drops everything the contact holds and may be called more than once. No property change is
// raised on the way, so views are not told of the emptied fields.
void CContact::Dispose() {
  if (disposed_) return;
  // Set before the rest is released, so that a status event arriving meanwhile finds the contact
  // closed and is ignored.
  disposed_ = true;
  avatar_params_pending_ = false;
  // The subscription has to go while status_ still points to the object it was made on.
  if (status_) status_->PropertyChanged.remove(status_token_);
  status_ = nullptr;
  info_ = nullptr;
  microblog_ = nullptr;
  last_event_time_ = nullptr;
  phone_list_ = nullptr;
  small_avatar_ = nullptr;
  big_avatar_ = nullptr;
  active_controls_ = nullptr;
  multichat_contacts_ = nullptr;
  im_ = nullptr;
  group_ = nullptr;
  active_call_ = nullptr;
  incoming_calls_.clear();
  nick_ = String();
  login_ = String();
  avatar_url_ = String();
  avatar_big_url_ = String();
  PropertyChanged.clear();
}

// --- statics ---

String CContact::TazuDefaultBigAvatarUri() { return kTazuDefaultBigAvatar; }
String CContact::TazuDefaultAvatarUri() { return kTazuDefaultAvatar; }
String CContact::VelkinConferenceAvatarUri() { return kConferenceAvatar; }
String CContact::VelkinConferenceBigAvatarUri() { return kConferenceBigAvatar; }
String CContact::VelkinConferenceToastAvatarUri() { return kConferenceToastAvatar; }

// Adds the contact as the event's sender, so the setters pass only the property name.
void CContact::RaisePropertyChanged(const String& name) {
  CheckNotDisposed();
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

// --- names ---

String CContact::Nick() const {
  CheckNotDisposed();
  // A contact without a name of its own shows its login, so the result is empty only when both
  // are.
  return nick_.IsEmpty() ? login_ : nick_;
}

void CContact::Nick(String nick) {
  CheckNotDisposed();
  nick_ = std::move(nick);
  // Raised after the value is stored, because subscribers read the property back.
  RaisePropertyChanged(u"Nick");
}

String CContact::FullName() const {
  CheckNotDisposed();
  return info_ ? info_->FullName() : String();
}

String CContact::Login() const {
  CheckNotDisposed();
  return login_;
}

void CContact::Login(String login) {
  CheckNotDisposed();
  login_ = std::move(login);
  RaisePropertyChanged(u"Login");
}

String CContact::VisibleLogin() const {
  CheckNotDisposed();
  return IsMessagingService(service_) ? login_ : String();
}

bool CContact::IsTazuSystem() const {
  CheckNotDisposed();
  return login_ == u"12111";
}

// Does the disposed check and leaves the text to GetLoginValueName, which the network contacts
// define for themselves.
String CContact::LoginValueName() const {
  CheckNotDisposed();
  return GetLoginValueName();
}

String CContact::GetLoginValueName() const { return String(); }

// --- avatars ---

String CContact::AvatarUrl() const {
  CheckNotDisposed();
  return avatar_url_;
}
// Pending avatar arguments are made before the address changes, so they keep the addresses of the
// last record. After a record with "a.png", setting "b.png" here still leaves arguments built from
// "a.png".
void CContact::AvatarUrl(String url) {
  CheckNotDisposed();
  MakePendingAvatarParams();
  avatar_url_ = std::move(url);
}
String CContact::AvatarBigUrl() const {
  CheckNotDisposed();
  return avatar_big_url_;
}
void CContact::AvatarBigUrl(String url) {
  CheckNotDisposed();
  MakePendingAvatarParams();
  avatar_big_url_ = std::move(url);
}
String CContact::DefaultAvatarUrl() const {
  CheckNotDisposed();
  return TazuDefaultBigAvatarUri();
}
Ref<SmallAvatarArgs> CContact::SmallAvatarParams() {
  CheckNotDisposed();
  MakePendingAvatarParams();
  return small_avatar_;
}
void CContact::SmallAvatarParams(Ref<SmallAvatarArgs> args) {
  CheckNotDisposed();
  // Settles the pending pair first. Otherwise a later read would find the flag still set and
  // overwrite the arguments given here.
  MakePendingAvatarParams();
  small_avatar_ = std::move(args);
}
Ref<BigAvatarArgs> CContact::BigAvatarParams() {
  CheckNotDisposed();
  MakePendingAvatarParams();
  return big_avatar_;
}
void CContact::BigAvatarParams(Ref<BigAvatarArgs> args) {
  CheckNotDisposed();
  MakePendingAvatarParams();
  big_avatar_ = std::move(args);
}

// Makes the small and big arguments that UpdateFromContainer put off. One flag covers both, so
// they are always made together and from the same addresses. Every access to the arguments or
// change of an address must call this first.
void CContact::MakePendingAvatarParams() {
  if (!avatar_params_pending_) return;
  avatar_params_pending_ = false;
  small_avatar_ = platform::make<SmallAvatarArgs>(avatar_url_, TazuDefaultAvatarUri());
  big_avatar_ = platform::make<BigAvatarArgs>(avatar_url_, avatar_big_url_, TazuDefaultBigAvatarUri());
}

// The base contact ignores the login and gives its default picture; the network contacts answer in
// their own way.
String CContact::GetBigAvatarUrl(const String&) const { return DefaultAvatarUrl(); }

// --- status ---

Ref<CStatus> CContact::Status() const {
  CheckNotDisposed();
  return status_;
}

// Replaces the status and moves the subscription along with it. A null status is allowed and
// simply leaves the contact without a subscription.
void CContact::Status(Ref<CStatus> status) {
  CheckNotDisposed();
  // The token belongs to the old status, so it must be used before either of them is overwritten.
  if (status_) status_->PropertyChanged.remove(status_token_);
  status_token_ = {};
  status_ = std::move(status);
  if (status_) {
    // The subscription is weak: a strong one would make contact and status keep each other alive.
    status_token_ = status_->PropertyChanged.add_weak<CContact>(
        Ref<CContact>(this),
        [](const Ref<CContact>& self, Ref<platform::Object>,
           Ref<platform::xaml::data::PropertyChangedEventArgs> e) {
          // An event can still arrive after Dispose, and raising a property change then would
          // throw into the status's own notification.
          if (e && !self->disposed_) self->OnStatusChanged(e->PropertyName());
        });
  }
  RaisePropertyChanged(u"Status");
  RaiseStatusNames();
}

// These four are raised as one set. A new status changes them, and so does a change in the
// contact's calls, which is why the call methods use this too.
void CContact::RaiseStatusNames() {
  RaisePropertyChanged(u"StatusText");
  RaisePropertyChanged(u"StatusImage");
  RaisePropertyChanged(u"PlainStatusText");
  RaisePropertyChanged(u"PlainStatusImage");
}

// Translates a change inside the status into the contact's own properties. A new icon refreshes
// all four status names, a new image only one, a voice or video change the two feature images;
// other names are ignored.
void CContact::OnStatusChanged(const String& name) {
  if (name == u"StatusIcon") {
    RaiseStatusNames();
  } else if (name == u"StatusImage") {
    RaisePropertyChanged(u"StatusImage");
  } else if (name == u"FeatureVoice" || name == u"FeatureVideo") {
    RaisePropertyChanged(u"FeatureImage");
    RaisePropertyChanged(u"SelectedFeatureImage");
  }
}

// --- microblog, profile, phones ---

Ref<CMicroblog> CContact::Microblog() {
  CheckNotDisposed();
  return MadeOnFirstUse(microblog_);
}

void CContact::Microblog(Ref<CMicroblog> microblog) {
  CheckNotDisposed();
  microblog_ = std::move(microblog);
  RaisePropertyChanged(u"Microblog");
}

Ref<CContactInfo> CContact::Info() {
  CheckNotDisposed();
  return MadeOnFirstUse(info_);
}

// Takes over a new profile together with its phones and, where fitting, its name. Null is accepted
// and clears the numbers that an existing phone list had from the profile.
void CContact::Info(Ref<CContactInfo> info) {
  CheckNotDisposed();
  info_ = std::move(info);
  Ref<CContactInfo::PhoneVector> numbers = info_ ? info_->PhoneList() : nullptr;
  // A phone list never made stays unmade when the profile brings no phones:
  // made now it would be just as empty.
  if (phone_list_ || (numbers && numbers->Size() != 0)) PhoneList()->SetInfoNumbers(numbers);
  // The profile's name is used only when the contact has none of its own, or one equal to its
  // login. With login and nick "bob" and the profile name "Bobby" the nick becomes "Bobby", while
  // a nick "Boss" stays.
  if (info_ && (nick_.IsEmpty() || nick_ == login_)) {
    if (String profile_nick = info_->Nick(); !profile_nick.IsEmpty()) nick_ = profile_nick;
  }
  RaisePropertyChanged(u"Info");
}

Ref<CPhoneListCollection> CContact::PhoneList() {
  CheckNotDisposed();
  if (!phone_list_) {
    phone_list_ = platform::make<CPhoneListCollection>();
    // The new collection must also be told its contact, which is why MadeOnFirstUse does not serve
    // here.
    phone_list_->Contact(Ref<CContact>(this));
  }
  return phone_list_;
}

// --- links ---

Ref<CBaseIM> CContact::IM() const {
  // Null once the account is gone or when none was set, so callers have to check the result.
  CheckNotDisposed();
  return im_.Resolve();
}
void CContact::IM(const Ref<CBaseIM>& im) {
  CheckNotDisposed();
  im_ = platform::WeakRef<CBaseIM>(im);
}
Ref<CGroup> CContact::Group() const {
  CheckNotDisposed();
  return group_.Resolve();
}
void CContact::Group(const Ref<CGroup>& group) {
  CheckNotDisposed();
  group_ = platform::WeakRef<CGroup>(group);
}

// A group chat is not native even on a messaging service.
bool CContact::IsNaitive() const {
  CheckNotDisposed();
  return IsMessagingService(service_) && !is_multichat_;
}

Ref<CContactActiveControls> CContact::ActiveControls() {
  CheckNotDisposed();
  return MadeOnFirstUse(active_controls_, this);
}
void CContact::ActiveControls(Ref<CContactActiveControls> controls) {
  CheckNotDisposed();
  active_controls_ = std::move(controls);
}

ContactServiceType CContact::Service() const {
  CheckNotDisposed();
  return service_;
}
void CContact::Service(ContactServiceType service) {
  CheckNotDisposed();
  service_ = service;
}

// Hands out the live list, not a copy; CBaseIM::RemoveMultichatMembers relies on that to edit it
// in place.
Ref<MultichatContactsList> CContact::MultichatContacts() {
  CheckNotDisposed();
  return MadeOnFirstUse(multichat_contacts_);
}

// --- unread counter ---

std::int32_t CContact::UnreadMessageCount() {
  CheckNotDisposed();
  // An unset counter differs from 0: only an unset one can be seeded by the core's record. Reading
  // it settles it at 0 and so ends that chance.
  if (!unread_) unread_ = 0;
  return *unread_;
}

// Stores the count and, when there were unread messages before, also tells the hub and the core.
// PropertyChanged is raised in every case.
void CContact::UnreadMessageCount(std::int32_t count) {
  CheckNotDisposed();
  const std::optional<std::int32_t> previous = unread_;
  unread_ = count;
  // Going from unset to 3 raises only the property change. From 3 to 5 sends the "unread changed"
  // activation, from 5 to 0 the "read" one, each with a message to the core. From 0 to 2 is again
  // a local change.
  if (previous && *previous != 0) {
    auto dispatcher = GetGUIDispatcher();
    if (dispatcher) {
      if (auto hub = dispatcher->GetNotificationManager()) {
        auto args = platform::make<CContactChatActivationArgs>();
        args->Contact(Ref<CContact>(this));
        args->Reason = count == 0 ? kActivationRead : kActivationUnreadChanged;
        hub->Raise(hub->ContactChatActivation, args);
      }
    }
    // Without a live account there is no login data to send, so the core is not told; the hub has
    // already been notified by then.
    Ref<CBaseIM> im = im_.Resolve();
    if (dispatcher && im && !im->IsDisposed()) {
      auto data = platform::make<CValueContainer>();
      data->SetValue(u"cl_view_contact_target", platform::box(login_));
      data->SetValue(u"contact_read_msg_ctr", platform::box<std::int32_t>(count));
      im->FillLoginData(data);
      // The core gets two levels: an outer container naming the kind of change, and inside it the
      // contact, its count and the account's login data.
      auto change = platform::make<CValueContainer>();
      change->SetValue(u"cl_view_change_type", platform::box(u"cl_view_change_contact"));
      change->SetValue(u"cl_view_change_data", data);
      // The result is dropped, so the new count stands whatever the post returns.
      static_cast<void>(dispatcher->PostToCore(&IGuiRootDispatcher::OnClViewChange, change));
    }
  }
  RaisePropertyChanged(u"UnreadMessageCount");
}

// --- time and flags ---

CContact::Calendar CContact::LastEventTime() const {
  CheckNotDisposed();
  return last_event_time_;
}
void CContact::LastEventTime(Calendar time) {
  CheckNotDisposed();
  last_event_time_ = std::move(time);
  RaisePropertyChanged(u"LastEventTime");
}

// Defines a getter and a setter that raises no event: a view bound to such a flag does not learn
// of a change.
#define GUI_CONTACT_PLAIN_FLAG(Name, field) \
  bool CContact::Name() const {             \
    CheckNotDisposed();                     \
    return field;                           \
  }                                         \
  void CContact::Name(bool v) {             \
    CheckNotDisposed();                     \
    field = v;                              \
  }

// Same pair, but the setter raises a change even if the value is the same. The property name is
// made from the macro argument, so IsIgnored raises u"IsIgnored", and renaming the method renames
// the property.
#define GUI_CONTACT_NOTIFYING_FLAG(Name, field) \
  bool CContact::Name() const {                 \
    CheckNotDisposed();                         \
    return field;                               \
  }                                             \
  void CContact::Name(bool v) {                 \
    CheckNotDisposed();                         \
    field = v;                                  \
    RaisePropertyChanged(u## #Name);            \
  }

GUI_CONTACT_PLAIN_FLAG(IsSnapActive, is_snap_active_)
GUI_CONTACT_PLAIN_FLAG(IsInActiveChatGroup, is_in_active_chat_group_)
GUI_CONTACT_PLAIN_FLAG(IsAwaitForDeleting, is_await_for_deleting_)
GUI_CONTACT_PLAIN_FLAG(IsMultichat, is_multichat_)
GUI_CONTACT_NOTIFYING_FLAG(IsTemporary, is_temporary_)
GUI_CONTACT_NOTIFYING_FLAG(IsInvisible, is_invisible_)
GUI_CONTACT_NOTIFYING_FLAG(IsVisibleAlways, is_visible_always_)
GUI_CONTACT_NOTIFYING_FLAG(IsIgnored, is_ignored_)
GUI_CONTACT_NOTIFYING_FLAG(IsSuggest, is_suggest_)

#undef GUI_CONTACT_PLAIN_FLAG
#undef GUI_CONTACT_NOTIFYING_FLAG

// --- calls ---

bool CContact::HasLiveActiveCall() const { return static_cast<bool>(active_call_.Resolve()); }

Ref<CCall> CContact::ActiveCall() const {
  CheckNotDisposed();
  return active_call_.Resolve();
}

// A live call is neither replaced nor cleared by null. The slot becomes free when the call object
// itself is gone, since only a weak reference is kept.
void CContact::SetActiveCall(const Ref<CCall>& call) {
  CheckNotDisposed();
  if (HasLiveActiveCall()) return;
  // A call that is accepted moves from the offered ones to the active slot, so EndCalls does not
  // both hang it up and decline it.
  std::erase_if(incoming_calls_, [&](const platform::WeakRef<CCall>& w) { return w.Resolve() == call; });
  active_call_ = platform::WeakRef<CCall>(call);
  RaiseStatusNames();
}

// Adding the same call twice has no effect. While another call is active the status names are not
// raised.
void CContact::AddIncomingCall(const Ref<CCall>& call) {
  CheckNotDisposed();
  if (!call) return;
  for (const auto& w : incoming_calls_) {
    if (w.Resolve() == call) return;
  }
  incoming_calls_.emplace_back(call);
  if (!HasLiveActiveCall()) RaiseStatusNames();
}

// Gives strong references to the offered calls that still exist and drops the dead entries along
// the way, in the order the calls came.
std::vector<Ref<CCall>> CContact::GetIncomingCalls() {
  CheckNotDisposed();
  std::vector<Ref<CCall>> out;
  std::vector<platform::WeakRef<CCall>> kept;
  for (const auto& w : incoming_calls_) {
    if (Ref<CCall> call = w.Resolve()) {
      out.push_back(call);
      kept.push_back(w);
    }
  }
  incoming_calls_ = std::move(kept);
  return out;
}

// Hangs up the active call and declines the offered ones. Without a call manager the calls are
// left as they are, but the controls are still detached.
void CContact::EndCalls() {
  CheckNotDisposed();
  auto dispatcher = GetGUIDispatcher();
  Ref<CCallManager> manager = dispatcher ? dispatcher->GetCallManager() : nullptr;
  if (manager) {
    if (Ref<CCall> active = active_call_.Resolve()) manager->HangupCall(active->Id());
    const auto offered = incoming_calls_;  // the manager may change the list
    for (const auto& w : offered) {
      // A call that ended while an earlier one was being declined no longer resolves and is passed
      // over.
      if (Ref<CCall> call = w.Resolve()) manager->DeclineCall(call->Id());
    }
  }
  if (active_controls_) active_controls_->DetachAll();
}

// --- the core's contact record ---

void CContact::UpdateFromContainer(const Ref<CValueContainer>& c) {
  // Works in two passes: the walk only collects values, and the setters run afterwards in a fixed
  // order. The result therefore does not depend on the order of the record's entries.
  CheckNotDisposed();
  if (!c) return;
  // One walk over the record instead of a lookup per field (keys are unique,
  // so each field is met at most once).
  std::optional<String> login, nick, avatar, avatar_big;
  // An optional stays empty when its field is missing or of another type, and the contact then
  // keeps its present value. A record may thus carry only some of the fields.
  std::optional<bool> temporary, multichat, invisible, ignored, suggest, always_visible;
  std::optional<std::int32_t> service, unread;
  bool has_phones = false;  // a non-null value under "contact_phonelist"
  Ref<CObjectsCustomList> phones;
  c->ForEachEntry([&](const String& key, const Ref<platform::Object>& value) {
    const std::u16string_view k = key.View();
    if (k == u"login") {
      login = platform::try_unbox<String>(value);
    } else if (k == u"nick") {
      nick = platform::try_unbox<String>(value);
    } else if (k.substr(0, 8) != u"contact_") {
      // Keys shorter than eight characters end up here too, so the substr(8) that follows always
      // has a long enough key and cannot throw.
      return;
    } else if (const std::u16string_view f = k.substr(8); f == u"avatar") {
      avatar = platform::try_unbox<String>(value);
    } else if (f == u"avatar_big") {
      avatar_big = platform::try_unbox<String>(value);
    } else if (f == u"temporary") {
      temporary = platform::try_unbox<bool>(value);
    } else if (f == u"multichat") {
      multichat = platform::try_unbox<bool>(value);
    } else if (f == u"invisible") {
      invisible = platform::try_unbox<bool>(value);
    } else if (f == u"ignored") {
      ignored = platform::try_unbox<bool>(value);
    } else if (f == u"suggest") {
      suggest = platform::try_unbox<bool>(value);
    } else if (f == u"always_visible") {
      always_visible = platform::try_unbox<bool>(value);
    } else if (f == u"service") {
      service = platform::try_unbox<std::int32_t>(value);
    } else if (f == u"unread_msg_ctr") {
      unread = platform::try_unbox<std::int32_t>(value);
    } else if (f == u"phonelist") {
      has_phones = static_cast<bool>(value);
      phones = platform::as<CObjectsCustomList>(value);
    }
  });

  // Only values that differ reach the setters, so the same record arriving twice does not raise
  // these property changes again.
  if (login && String::CompareOrdinal(*login, login_) != 0) Login(*login);
  if (nick && String::CompareOrdinal(*nick, nick_) != 0) Nick(*nick);
  if (avatar && String::CompareOrdinal(*avatar, avatar_url_) != 0) AvatarUrl(*avatar);
  if (avatar_big && String::CompareOrdinal(*avatar_big, avatar_big_url_) != 0) AvatarBigUrl(*avatar_big);
  // The core's counter only seeds a contact that never had one.
  if (unread && !unread_ && *unread != 0) UnreadMessageCount(*unread);
  if (Nick().IsEmpty()) Nick(login_);
  if (temporary && *temporary != is_temporary_) IsTemporary(*temporary);
  if (ignored && *ignored != is_ignored_) IsIgnored(*ignored);
  if (multichat && *multichat != is_multichat_) IsMultichat(*multichat);
  if (suggest && *suggest != is_suggest_) IsSuggest(*suggest);
  if (invisible && *invisible != is_invisible_) IsInvisible(*invisible);
  if (always_visible && *always_visible != is_visible_always_) IsVisibleAlways(*always_visible);
  if (service && *service != static_cast<std::int32_t>(service_)) service_ = static_cast<ContactServiceType>(*service);
  // Tests the contact's flag, already updated above, and not the record's field. A group chat thus
  // keeps the conference pictures even when a later record brings an address but no flag.
  if (is_multichat_) {
    AvatarUrl(VelkinConferenceAvatarUri());
    AvatarBigUrl(VelkinConferenceBigAvatarUri());
  }
  // The avatar arguments are rebuilt from the addresses as they stand now;
  // they are made when first needed.
  avatar_params_pending_ = true;
  // The reset has to follow the address setters: each of them settles a pending pair, so a flag
  // set before them would be used up on addresses that are only half updated.
  small_avatar_ = nullptr;
  big_avatar_ = nullptr;
  // A record without phones leaves a phone list that was never made unmade:
  // made now it would be just as empty.
  if (phone_list_ || has_phones) {
    // An existing list reads every record, also one without phones, so that it follows the core. A
    // list not yet made needs at least one phone.
    if (phone_list_ || (phones && phones->GetCount() != 0)) PhoneList()->ReadFromContainer(c);
  }
}

// --- network contacts ---

CVelkinContact::CVelkinContact() { Service(ContactServiceType::cstVelkin); }

// The label comes from the resources, so its wording can change without touching the code.
String CVelkinContact::GetLoginValueName() const { return LoadResourceString(u"ContactInfo_LoginValueNameVelkin"); }

// Gives no address at all, where the base contact would give its default picture.
String CVelkinContact::GetBigAvatarUrl(const String&) const { return String(); }

CTazuContact::CTazuContact() { Service(ContactServiceType::cstTazu); }

String CTazuContact::GetLoginValueName() const { return LoadResourceString(u"ContactInfo_LoginValueNameTazu"); }

// Builds the address of the login's big picture on the expressions host, which the settings may
// replace.
String CTazuContact::GetBigAvatarUrl(const String& login) const {
  std::string url = "http://";
  url += ExpressionsHost().ToUtf8();
  url += "/expressions/get?f=native&type=bigBuddyIcon&t=";
  // Encoded so that the login cannot break the query: "a&b" becomes "a%26b" and stays one value.
  url += PercentEncode(login);
  url += "&r=";
  // The current second makes the address differ from one request to the next, so a cache keyed by
  // address does not return an old picture.
  url += std::to_string(platform::Clock::NowUnixSeconds());
  return String::FromUtf8(url);
}

}  // namespace GUI
