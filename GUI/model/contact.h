// GUI::CContact: the GUI object of one contact of an account (a person on
// either network, a group chat, a temporary, suggested or ignored contact),
// made only as GUI::CVelkinContact or GUI::CTazuContact, filled from the
// core's contact records (UpdateFromContainer) and bound to by the pages.
//
// Notices: every notifying setter stores, then raises its own name on every
// call, also for an unchanged value ("Nick", "Login", "Microblog", "Info",
// "LastEventTime", "UnreadMessageCount", the flags IsTemporary, IsInvisible,
// IsVisibleAlways, IsIgnored, IsSuggest). Silent: AvatarUrl, AvatarBigUrl,
// SmallAvatarParams, BigAvatarParams, IM, Group, ActiveControls and the
// flags IsSnapActive, IsInActiveChatGroup, IsAwaitForDeleting, IsMultichat.
// Status (null allowed) re-subscribes to the new status's notices and raises
// "Status", "StatusText", "StatusImage", "PlainStatusText",
// "PlainStatusImage"; while it is the contact's status, its "StatusIcon"
// raises the four status names, "StatusImage" raises "StatusImage",
// "FeatureVoice"/"FeatureVideo" raise "FeatureImage", "SelectedFeatureImage".
//
// The unread count is three-valued: absent (never set nor read), 0 or n;
// the first read stores 0. Leaving a non-zero count raises the hub's
// ContactChatActivation (kind 5 to 0, else 12) and, while the account
// lives, posts the read counter to the core as a contact-list view change.
//
// The account, the group and the calls are held weakly (they read null once
// gone). The profile, the phone list, the active controls, the microblog and
// the group-chat member list are made on first use and then kept; an update
// whose record carries no phones leaves a phone list that was never made
// unmade (it would be made empty). The avatar arguments that an update
// rebuilds are made when first read after it (or just before an avatar
// address or argument changes), from the addresses the update left.
//
// Dispose closes the contact once; every public member called afterwards
// throws ObjectDisposedException. The activation entries of the three type
// names fail with NotImplementedException: contacts are made by the
// accounts only. UI thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "GUI/model/contact_service_type.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/event.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/media/media.h"

class XOBRA_CString;

namespace platform::resources {
class Calendar;
}

namespace GUI {

class BigAvatarArgs;
class CBaseIM;
class CCall;
class CGUIBaseRequest;
class CHistoryMessageDataItem;
class CHistoryMessageHeader;
class CContactActiveControls;
class CContactInfo;
class CGroup;
class CMicroblog;
class CPhoneListCollection;
class CStatus;
class MultichatContactsList;
class SmallAvatarArgs;

// The core string's text up to its first NUL; a core string without a
// buffer gives the null string.
platform::String ToPlatformString(const XOBRA_CString& text);

// The setting that names the host (and port) of the second network's
// expressions service, which serves big avatars; the default is the
// service's own host.
inline constexpr const char16_t* kTazuExpressionsHostSetting = u"tazu_expressions_host";
inline constexpr const char16_t* kTazuExpressionsHostDefault = u"api.tazu.net";

class CContact : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  using Calendar = std::shared_ptr<platform::resources::Calendar>;

  ~CContact() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContact"; }

  // The default avatars of every contact and the group-chat avatars (a new
  // string per call).
  static platform::String TazuDefaultBigAvatarUri();
  static platform::String TazuDefaultAvatarUri();
  static platform::String VelkinConferenceAvatarUri();
  static platform::String VelkinConferenceBigAvatarUri();
  static platform::String VelkinConferenceToastAvatarUri();

  // Raises PropertyChanged with this contact as sender.
  virtual void RaisePropertyChanged(const platform::String& name);

  // The stored nick, or Login when it is empty.
  platform::String Nick() const;
  // The stored nick alone (empty when none was stored).
  const platform::String& StoredNick() const { return nick_; }
  void Nick(platform::String nick);
  // The profile's full name; empty while no profile is held.
  platform::String FullName() const;
  platform::String Login() const;
  void Login(platform::String login);
  // Login for the messaging networks (services 0, 1, 5), else empty.
  platform::String VisibleLogin() const;
  platform::String AvatarUrl() const;
  void AvatarUrl(platform::String url);
  platform::String AvatarBigUrl() const;
  void AvatarBigUrl(platform::String url);
  platform::String DefaultAvatarUrl() const;
  platform::Ref<SmallAvatarArgs> SmallAvatarParams();
  void SmallAvatarParams(platform::Ref<SmallAvatarArgs> args);
  platform::Ref<BigAvatarArgs> BigAvatarParams();
  void BigAvatarParams(platform::Ref<BigAvatarArgs> args);
  platform::Ref<CStatus> Status() const;
  void Status(platform::Ref<CStatus> status);
  platform::Ref<CMicroblog> Microblog();
  void Microblog(platform::Ref<CMicroblog> microblog);
  // Made empty on first read.
  platform::Ref<CContactInfo> Info();
  // Stores the profile, copies its phones into the phone list, takes its
  // nick while the stored nick is empty or the login (no "Nick" notice),
  // then raises "Info".
  void Info(platform::Ref<CContactInfo> info);
  platform::Ref<CBaseIM> IM() const;
  void IM(const platform::Ref<CBaseIM>& im);
  platform::Ref<CGroup> Group() const;
  void Group(const platform::Ref<CGroup>& group);
  // A messaging network's contact (services 0, 1, 5) that is no group chat.
  bool IsNaitive() const;
  platform::Ref<CContactActiveControls> ActiveControls();
  void ActiveControls(platform::Ref<CContactActiveControls> controls);
  std::int32_t UnreadMessageCount();
  void UnreadMessageCount(std::int32_t count);
  // Whether a count is stored (set or read); never throws.
  bool HasUnreadMessageCount() const { return unread_.has_value(); }
  Calendar LastEventTime() const;
  void LastEventTime(Calendar time);
  bool IsSnapActive() const;
  void IsSnapActive(bool v);
  bool IsInActiveChatGroup() const;
  void IsInActiveChatGroup(bool v);
  bool IsAwaitForDeleting() const;
  void IsAwaitForDeleting(bool v);
  bool IsMultichat() const;
  void IsMultichat(bool v);
  bool IsTemporary() const;
  void IsTemporary(bool v);
  bool IsInvisible() const;
  void IsInvisible(bool v);
  bool IsVisibleAlways() const;
  void IsVisibleAlways(bool v);
  bool IsIgnored() const;
  void IsIgnored(bool v);
  bool IsSuggest() const;
  void IsSuggest(bool v);
  // Login is exactly "12111", the second network's system contact.
  bool IsTazuSystem() const;
  // Made on first read with this contact as owner.
  platform::Ref<CPhoneListCollection> PhoneList();
  platform::String LoginValueName() const;

  // Call bookkeeping: the call in progress (null when none or gone) and the
  // calls offered by the contact, oldest first.
  platform::Ref<CCall> ActiveCall() const;
  // Nothing while another active call lives; otherwise the call leaves the
  // offered calls and becomes the active one.
  void SetActiveCall(const platform::Ref<CCall>& call);
  // Appends a call that is not offered yet.
  void AddIncomingCall(const platform::Ref<CCall>& call);
  // The offered calls that still exist (the gone ones are dropped first).
  std::vector<platform::Ref<CCall>> GetIncomingCalls();

  // Applies one contact record of the core ("login", "nick", avatars,
  // flags, "contact_service", "contact_unread_msg_ctr", phones), comparing
  // each value with the stored one first.
  void UpdateFromContainer(const platform::Ref<CValueContainer>& record);

  // The network's caption of the login in the profile view; empty here.
  virtual platform::String GetLoginValueName() const;
  // Hangs up the active call and declines the offered calls through the
  // call manager, then lets the active controls drop their subscriptions.
  virtual void EndCalls();
  // The big avatar address of `login`; DefaultAvatarUrl here.
  virtual platform::String GetBigAvatarUrl(const platform::String& login) const;

  ContactServiceType Service() const;
  void Service(ContactServiceType service);
  // The members of a group chat; made empty on first read.
  platform::Ref<MultichatContactsList> MultichatContacts();

  void Dispose();
  bool IsDisposed() const { return disposed_; }

  // --- Contact presentation, calls and operations ---
  // Status text: the active call's state text, else the last offered call's,
  // else the microblog's last record when not empty, else PlainStatusText
  // (the status icon's text; empty without status or icon). Status image:
  // the in-call picture of the active call, else of the last offered call,
  // else PlainStatusImage (the status icon's image; a new empty bitmap
  // without status or icon). Computed on every read.
  platform::String StatusText();
  platform::String PlainStatusText() const;
  platform::Ref<platform::xaml::media::ImageSource> StatusImage();
  platform::Ref<platform::xaml::media::ImageSource> PlainStatusImage() const;
  // The status's feature pictures while the account lives and is online and
  // a status is held; otherwise null.
  platform::Ref<platform::xaml::media::imaging::BitmapImage> FeatureImage() const;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> SelectedFeatureImage() const;
  // A held status of id 0 on a contact that is not temporary.
  bool IsNotAuthorized() const;
  // The most recently offered call that still exists (gone ones are
  // dropped first); null when none is left.
  platform::Ref<CCall> LastIncomingCall();
  // A messaging contact (service 0 or 1) with a status that offers voice
  // (video), or that is offline.
  bool CanCallVoice() const;
  bool CanCallVideo() const;
  bool CanCall() const;
  // A call changed state: terminated (5) leaves the offered calls and, when
  // it is the active call or no active call lives, clears the active call
  // and raises the four status names; another state raises them for the
  // active call, or for the last offered call while no call is active.
  void OnCallStateChanged(const platform::Ref<CCall>& call, std::int32_t state);
  // The header of the last incoming row of the chat window's history (the
  // chat window is made for this); null when there is none.
  platform::Ref<CHistoryMessageHeader> LastIncomingMessage();

  // Typing report of the message input: any arguments object with a
  // Boolean IsTyping() (the input's event arguments); null counts as
  // stopped.
  template <class Args>
  void SendTyping(const platform::Ref<Args>& args) {
    SendTyping(static_cast<bool>(args) && args->IsTyping());
  }
  // Posts "typing_status" ("typing_status_started" after raising the hub's
  // ContactChatActivation of kind 4, else "typing_status_finished").
  void SendTyping(bool is_typing);
  // Asks the core for the history before `item` ("message_id" -1 for null).
  void RequestHistory(const platform::Ref<CHistoryMessageDataItem>& item);
  // Sends a ClearHistoryRequest for this contact (later, from the UI queue).
  void ClearHistory();
  // Sends a profile request for this contact.
  void RequestInfo();
  // Optimistic rename: the nick changes (with a ContactListUpdate of Type 8)
  // when the request leaves and goes back to the nick shown now when the
  // core answers with an error.
  void Rename(const platform::String& nick);
  // Posts the authorization request, raises the hub's ServiceTextMessage and
  // posts the same text as a service message for the history.
  void RequestAuthorization();
  // Asks the core for the group chat's member list.
  void RequestMultichatContacts();
  // The core's history answer: its rows go into the chat window's history
  // (the window is made for this), then the hub's ContactsHistoryLoaded.
  void OnHistoryLoaded(const platform::Ref<CValueContainer>& container);
  // Stores the member list (null stores a new empty one) and raises
  // "MultichatContacts".
  void SetMultichatContacts(platform::Ref<MultichatContactsList> members);
  // The optimistic part of Rename on a request of any kind: `request`'s
  // Started sets `nick`, its Failed puts back the nick shown now, each with
  // a ContactListUpdate of Type 8 (the handlers hold the contact weakly).
  void WatchRename(const platform::Ref<CGUIBaseRequest>& request, const platform::String& nick);
  // Group-chat operations: the owner choice of a group chat (false at
  // construction; the create screen sets it on its draft, a created chat
  // takes it from the request). Plain flag, no notice.
  bool MultichatOwner() const { return multichat_owner_; }
  void MultichatOwner(bool v) { multichat_owner_ = v; }

 protected:
  CContact();
  void CheckNotDisposed() const;

 private:
  void OnStatusChanged(const platform::String& name);
  void RaiseStatusNames();
  bool HasLiveActiveCall() const;
  // Makes the avatar arguments an update asked for, from the addresses now.
  void MakePendingAvatarParams();

  platform::String nick_;
  platform::String login_;
  platform::String avatar_url_;
  platform::String avatar_big_url_;
  platform::Ref<CContactInfo> info_;
  platform::Ref<CStatus> status_;
  platform::EventRegistrationToken status_token_{};
  platform::Ref<CMicroblog> microblog_;
  std::optional<std::int32_t> unread_;
  ContactServiceType service_ = ContactServiceType::cstVelkin;
  Calendar last_event_time_;
  platform::WeakRef<CBaseIM> im_;
  platform::WeakRef<CGroup> group_;
  platform::WeakRef<CCall> active_call_;
  std::vector<platform::WeakRef<CCall>> incoming_calls_;
  platform::Ref<CPhoneListCollection> phone_list_;
  platform::Ref<SmallAvatarArgs> small_avatar_;
  platform::Ref<BigAvatarArgs> big_avatar_;
  platform::Ref<CContactActiveControls> active_controls_;
  platform::Ref<MultichatContactsList> multichat_contacts_;
  bool is_invisible_ = false;
  bool is_temporary_ = false;
  bool is_visible_always_ = false;
  bool is_ignored_ = false;
  bool is_suggest_ = false;
  bool is_snap_active_ = false;
  bool is_in_active_chat_group_ = false;
  bool is_await_for_deleting_ = false;
  bool is_multichat_ = false;
  bool avatar_params_pending_ = false;
  bool disposed_ = false;
  // --- Contact presentation, calls and operations ---
  // Drops the offered calls that are gone; the last one left, or null.
  platform::Ref<CCall> PruneIncomingCalls();
  // Group-chat operations.
  bool multichat_owner_ = false;
};

// A contact of the product's own network (service 1).
class CVelkinContact : public CContact {
 public:
  CVelkinContact();
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinContact"; }
  platform::String GetLoginValueName() const override;
  // Empty: the product network's avatars come with the contact record.
  platform::String GetBigAvatarUrl(const platform::String& login) const override;
};

// A contact of the second network (service 0).
class CTazuContact : public CContact {
 public:
  CTazuContact();
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuContact"; }
  platform::String GetLoginValueName() const override;
  // "http://<expressions host>/expressions/get?f=native&type=bigBuddyIcon&t="
  // + the login percent-encoded as UTF-8 + "&r=" + the Unix seconds now
  // (64-bit). The host is the setting kTazuExpressionsHostSetting.
  platform::String GetBigAvatarUrl(const platform::String& login) const override;
};

}  // namespace GUI
