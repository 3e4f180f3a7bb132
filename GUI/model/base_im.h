// GUI::CBaseIM: the GUI object of one signed-in account, with the network
// classes GUI::CVelkinIM and GUI::CTazuIM, each made from and bound to the
// account's stored login (CLoginData).
//
// Bindable members: Login (stores, no notice), Status ("Status" then
// "IsOnline", raised on every set), SelfInfo ("SelfInfo"), Statuses (the
// status icon map; set once by the network class), IsOnline (a status that
// is neither offline nor connecting), Microblog ("Microblog"; a new empty
// one at construction) and ActiveControls (one holder, made on first read,
// whose IM is this account). FillLoginData names the account to the core
// with "login" and "protocol" only: the stored login's other values (its
// password first of all) never travel with requests and notices.
// The network constructors fill the status icon map with their tables, set
// an offline status of their own service and an own profile from the login.
//
// Contact lists: three contacts trees (the contact list, the ignore list,
// the suggested contacts), each made on first use; GetGroups lists the
// main tree's groups with the suggested group last. Setting Status from
// another id to offline (1) or connecting (8) while the main tree exists
// first ends every contact's calls and sets each contact that is not "not
// authorized" (0) offline, then raises the hub's ContactListUpdate with a
// null argument. SetStatus and SetMicroblogText set the member and post it
// to the core (SetStatus answers false and does nothing for the same id).
// Contact changes queued by OnContactUpdateQueued are applied by a 3-second
// DispatcherTimer (FlushContactUpdates). The account is subscribed to the
// hub's ContactChatActivation (OnChatActivation). The timer and the hub
// subscription hold the account weakly, and both end when the account is
// closed or destroyed: a dropped account leaves no ticking timer and no
// handler behind.
//
// The handlers of the core's per-account notices live by topic: the contact
// lists in base_im_contact_list.cpp, messages and other notices in
// base_im_notices.cpp, group chats in base_im_multichat.cpp, the user's
// operations in base_im_operations.cpp; the network classes make contacts
// and statuses and keep their push channel.
//
// Message and notification notices (message, file offer, file transfer,
// authorization request, typing, history) name a contact of the account's
// contact list; a login that is not there (or a list not made yet) drops
// the notice without any event or sound. New mail from a stranger carries a
// new contact that stays out of the list. Recent calls keep one row per
// contact (the one nearest the end of the core's list), newest first.
// Group-chat notices replace or shrink a group chat's member list (the
// user left out; members who are no contacts get status 0 and a profile
// request); a notice lacking one of its keys changes nothing.
//
// Dispose closes the account: it releases its members, and every public
// member called afterwards throws ObjectDisposedException; Reset and
// OnLogout of a closed account do nothing. UI thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GUI/contactlist/contacts_collection.h"
#include "GUI/login/login_data.h"
#include "platform/core/collections.h"
#include "GUI/model/contact_service_type.h"
#include "core/dispatcher/gui_root_dispatcher.h"
#include "core/runtime/containers/value_container.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/dispatcher_timer.h"

class CGUINotificationManager;

namespace GUI {

class CContact;
class CContactChatActivationArgs;
class CContactsTree;
class CGroup;
class CContactInfo;
class CIMActiveControls;
class CMicroblog;
class CStatus;
class CStatusIconsMap;
class AddContactBlock;
class AddContactBlockVelkin;
class CPushChannelUpkeep;
class CSignedUrlRequest;
class CSimpleTextCompiler;
class CSmile;
class CSmilesSet;
class ITextLex;
class VelkinSimpleTextCompiler;
class WebViewerParams;

class CBaseIM : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  CBaseIM();
  explicit CBaseIM(platform::Ref<CLoginData> login);
  ~CBaseIM() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CBaseIM"; }

  const platform::Ref<CLoginData>& Login() const;
  void Login(platform::Ref<CLoginData> login);
  platform::Ref<CStatus> Status() const;
  void Status(platform::Ref<CStatus> status);
  platform::Ref<CContactInfo> SelfInfo() const;
  void SelfInfo(platform::Ref<CContactInfo> info);
  platform::Ref<CStatusIconsMap> Statuses() const;
  bool IsOnline() const;
  platform::Ref<CMicroblog> Microblog() const;
  void Microblog(platform::Ref<CMicroblog> microblog);
  platform::Ref<CIMActiveControls> ActiveControls();

  // Raises PropertyChanged with this account as sender.
  virtual void RaisePropertyChanged(const platform::String& name);

  using Groups = std::vector<platform::Ref<CGroup>>;
  using Tree = std::shared_ptr<CContactsTree>;
  using Container = platform::Ref<CValueContainer>;

  // The three contacts trees, each made empty on first use.
  Tree GetContacts();
  Tree GetIgnoreContacts();
  Tree GetSuggestContacts();
  bool HasContactsTree() const { return static_cast<bool>(contacts_); }

  // Logout: the base does nothing (the network accounts close their push
  // channel).
  virtual void OnLogout();
  // Drops the account's list state: the ignore-list block's rows when the
  // active controls exist, and the main contacts tree after every group's
  // calls were ended (the ignore and suggest trees stay).
  virtual void Reset();
  // A new status of `service` for this account with the icon of `id` (else
  // of the service's online icon); null in the base.
  virtual platform::Ref<CStatus> CreateStatus(std::int32_t id, std::int32_t service);
  // A new status of the account's own service with the icon of `id` only;
  // null in the base.
  virtual platform::Ref<CStatus> CreateOwnStatus(std::int32_t id);

  // A new contact of the account's network bound to this account, in no
  // list; null in the base.
  virtual platform::Ref<CContact> CreateContact();
  // The statuses offered to the user; null in the base.
  virtual platform::Ref<platform::Object> GetSelectableStatuses();

  // The core's per-account notices (base: nothing).
  virtual void OnGroupAdded(const Container& c);
  virtual void OnContactAdded(const Container& c);
  virtual void OnContactsTree(const Container& c);
  virtual void OnIgnoreList(const Container& c);
  virtual void OnSuggestList(const Container& c);
  virtual void OnIncomingMessage(const Container& c);
  virtual void OnIncomingFileSharing(const Container& c);
  virtual void OnFileTransfer(const Container& c);
  virtual void OnAuthorizationRequest(const Container& c);
  virtual void OnNewMail(const Container& c);
  virtual void OnTyping(const Container& c);
  virtual void OnSelfInfo(const Container& c);
  virtual void OnSelfStatus(const Container& c);
  virtual void OnSelfMicroblog(const Container& c);
  virtual void OnContactHistoryLoaded(const Container& c);
  // Queues one contact change for the next timer tick.
  virtual void OnContactUpdateQueued(const Container& c);
  // Applies one queued change and answers its contact; null in the base.
  virtual platform::Ref<CContact> ApplyContactUpdate(const Container& c);
  virtual void OnContactsStatuses(const Container& c);
  virtual void OnMultichatContacts(const Container& c);
  virtual void OnMultichatSystemMessage(const Container& c);
  virtual void OnRecentCalls(const Container& c);
  virtual void OnLoginError(const Container& c);
  virtual void OnRegistrationError(const Container& c);
  virtual void OnOperation(const Container& c);
  // The group of a search's results; null in the base.
  virtual platform::Ref<CGroup> OnSearchResults(const Container& c);
  // A chat activation raised on the hub (base: nothing).
  virtual void OnChatActivation(const platform::Ref<CContactChatActivationArgs>& args);

  // Sets Microblog to a new record of `text` and posts it to the core.
  virtual void SetMicroblogText(const platform::String& text);
  // False (and nothing) when the status has the current id or is null;
  // otherwise sets Status, posts "status_id" to the core and answers true.
  virtual bool SetStatus(const platform::Ref<CStatus>& status);

  // The main tree's groups (the tree is made when missing), the suggested
  // group last.
  virtual Groups GetGroups();
  // The group named like the resource text "default_group_to_add_contact"
  // (any case), else the first group of service 0 or 5 that is not "not in
  // list", else null.
  virtual platform::Ref<CGroup> GetGroupForNewContact();
  // The groups of GetGroups whose IsNaitive is true, in that order.
  virtual Groups GetNativeGroups();
  virtual platform::Ref<CGroup> GetIgnoreGroup();
  virtual platform::Ref<CGroup> GetSuggestGroup();
  // The main tree's group chats.
  virtual platform::Ref<CGroup> GetSpecialGroup();
  virtual void GoOnline();
  virtual void OpenProfilePage();
  // Opens the user's web mailbox (the product network's account; nothing in
  // the base).
  virtual void OpenMailbox(const platform::String& mail_id, bool in_application);
  // The text a toast shows for a message text: unchanged in the base.
  virtual platform::String GetPlainText(const platform::String& text);
  // The add-contact control; null in the base.
  virtual platform::Ref<platform::Object> GetAddContactControl();

  // Ends the contact's calls through the call manager, then sets its status
  // offline unless it is "not authorized".
  void SetContactOffline(const platform::Ref<CContact>& contact);
  // The timer's tick: applies the queued changes (nothing when none).
  void FlushContactUpdates();
  std::size_t PendingUpdateCount() const { return pending_.size(); }

  // Sets container["im_login_data"] to a new container holding the login's
  // "login" and "protocol".
  void FillLoginData(const platform::Ref<CValueContainer>& container) const;

  // --- Account operations ---
  // Each sends a GUI request one turn of the UI queue later (through the
  // dispatcher's Execute) and reports nothing to its caller. The edits the
  // server must confirm are made when the request starts and taken back
  // when it fails; the handlers hold the account, contact and group weakly.
  // Moves the contact to the group `destination` (sends nothing for a
  // temporary contact, an unknown, non-native or the same group).
  void MoveContact(const platform::String& destination, const platform::Ref<CContact>& contact);
  // A new group `name` (nothing when the contact list has one already).
  void AddGroup(const platform::String& name);
  // The suggested contacts (21), applied when the answer comes.
  void RequestSuggestions();
  // Creates the group chat drafted in `chat` (members, Nick, owner flag).
  void CreateMultichat(const platform::Ref<CContact>& chat);
  void AddMultichatContacts(const platform::Ref<CContact>& chat, std::vector<platform::String> logins);
  // No logins: the user leaves the chat.
  void RemoveMultichatContacts(const platform::Ref<CContact>& chat, std::vector<platform::String> logins);
  // Ends the contact's calls, then asks the server to remove the contact
  // (awaiting deletion until the answer; a refusal restores its unread
  // count).
  void RemoveContact(const platform::Ref<CContact>& contact);
  // Kinds 1/2: ignore / stop ignoring; 3/4: invisible list on / off; 5/6:
  // visible list on / off. Another kind is sent and changes nothing.
  void SetContactPermission(const platform::Ref<CContact>& contact, std::int32_t kind);
  // Removes the contact and reports it with its last incoming text.
  void ReportSpam(const platform::Ref<CContact>& contact);
  // Removes a group of the contact list (nothing for one it does not hold).
  void RemoveGroup(const platform::Ref<CGroup>& group);

  // Closes the account (once; later calls do nothing).
  void Dispose();
  bool IsDisposed() const { return disposed_; }
  // The icon map for the account's statuses: null once closed; never throws.
  const platform::Ref<CStatusIconsMap>& IconMap() const { return statuses_; }

  // --- Account message and notification events ---
  // The recent-calls rows (the account's call log, one row per contact):
  // made empty by the first call, which also asks the core for them (once);
  // later calls answer the same collection.
  using RecentCallRows = ContactsCollection;
  platform::Ref<RecentCallRows> GetRecentCalls();
  // The collection as it stands (null before the first GetRecentCalls or
  // recent-calls notice); asks nothing.
  const platform::Ref<RecentCallRows>& RecentCalls() const { return recent_calls_; }
  // --- Account group-chat events ---
  // Removes each login found in the group chat's member list, then raises
  // the chat's "MultichatContacts" (also when nothing was removed).
  void RemoveMultichatMembers(const platform::Ref<CContact>& chat, const std::vector<platform::String>& logins);

 protected:
  void Statuses(platform::Ref<CStatusIconsMap> map);
  // Throws ObjectDisposedException once the account is closed.
  void CheckNotDisposed() const;
  std::int32_t LastErrorCode() const { return last_error_code_; }
  void LastErrorCode(std::int32_t code) { last_error_code_ = code; }

  // --- contact-list events (the three lists, additions, presence, search) ---
 public:
  // The main tree's contact named by c["contact"]["login"]; null without
  // that record or login (values of another kind count as absent) or
  // without a contacts tree.
  platform::Ref<CContact> FindContactOf(const Container& c);

  // --- network accounts: texts, smileys and the account's own parts ---
 public:
  using TextLexemes = std::vector<platform::Ref<ITextLex>>;
  // The smiley set of the account's text compiler; null in the base.
  virtual platform::Ref<CSmilesSet> GetSmilesSet();
  // The text a message carries for `smile`: its alt text in the base.
  virtual platform::String GetSmileText(const platform::Ref<CSmile>& smile);
  // `text` cut into plain-text and link lexemes; empty in the base.
  virtual TextLexemes SplitLinks(const platform::String& text);
  // The lexemes of a message text for the history rows: SplitLinks of the
  // text (plain text, smileys and links by the account's compiler; empty in
  // the base).
  virtual TextLexemes ParseMessageText(const platform::String& text);

 protected:
  // Releases the network account's own parts when the account is closed,
  // before the base's members go (base: nothing).
  virtual void DisposeNetworkParts();

 private:
  // Stops the timer and leaves the hub (closing and destruction).
  void Detach();
  void PostToCore(std::int32_t (IGuiRootDispatcher::*operation)(const platform::Ref<CValueContainer>&),
                  const platform::Ref<CValueContainer>& container) const;

  Tree contacts_;
  Tree ignore_;
  Tree suggest_;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  std::vector<Container> pending_;
  std::int32_t last_error_code_ = 0;
  platform::WeakRef<CGUINotificationManager> hub_;
  platform::EventRegistrationToken hub_token_{};
  platform::Ref<CIMActiveControls> active_controls_;
  platform::Ref<CContactInfo> self_info_;
  platform::Ref<CStatus> status_;
  platform::Ref<CMicroblog> microblog_;
  platform::Ref<CStatusIconsMap> statuses_;
  platform::Ref<CLoginData> login_;
  bool disposed_ = false;
  // --- Account message and notification events ---
  platform::Ref<RecentCallRows> recent_calls_;
};

// The network accounts: their status icon tables and status factories.
class CNetworkIM : public CBaseIM {
 public:
  platform::Ref<CStatus> CreateStatus(std::int32_t id, std::int32_t service) override;
  platform::Ref<CStatus> CreateOwnStatus(std::int32_t id) override;
  // A new contact of this network whose IM is this account.
  platform::Ref<CContact> CreateContact() override;

 protected:
  // A new contact object of this network.
  virtual platform::Ref<CContact> MakeContact() = 0;
  CNetworkIM(platform::Ref<CLoginData> login, ContactServiceType own_service);
  // A new status object of this network (offline, with its offline icon).
  virtual platform::Ref<CStatus> MakeStatus(std::int32_t service) = 0;
  // The construction steps after the base: a new icon map filled with the
  // network's table, an offline own status, an own profile from the login.
  // Run by the network class's constructor (MakeStatus must be its own).
  void Build(bool velkin_table);

  // --- network accounts: statuses, push channel upkeep, settings triggers ---
 public:
  ~CNetworkIM() override;
  // A new vector (platform::Vector<Ref<CStatus>>) of the own service's
  // statuses online, away, busy, invisible, offline.
  platform::Ref<platform::Object> GetSelectableStatuses() override;
  // Online from the current status (keeping its BlogStatus); nothing while
  // connecting.
  void GoOnline() override;
  // The base operation, then the channel upkeep when it answered true.
  bool SetStatus(const platform::Ref<CStatus>& status) override;
  // Closes the held push channel.
  void OnLogout() override;
  // The channel upkeep (never null while the account is open).
  const platform::Ref<CPushChannelUpkeep>& PushUpkeep() const { return push_; }
  // The network's push record for the held channel; null without one.
  virtual platform::Ref<CValueContainer> BuildPushRecord() = 0;
  // A notification setting that the account follows changed.
  void OnPushSettingChanged();

 protected:
  // Subscribes to the hub's EnableSounds (and EnableEmailNotifications when
  // `email`), then requests the first channel (the constructors' last steps).
  void StartPushChannel(bool email);
  void DisposeNetworkParts() override;

 private:
  platform::Ref<CStatus> NewStatus(std::int32_t id, std::int32_t service, bool online_fallback);
  ContactServiceType own_service_;

  // --- network accounts: statuses, push channel upkeep, settings triggers ---
  void LeaveHub();
  platform::Ref<CPushChannelUpkeep> push_;
  platform::WeakRef<CGUINotificationManager> push_hub_;
  platform::EventRegistrationToken sounds_token_{};
  platform::EventRegistrationToken email_token_{};
  bool sounds_subscribed_ = false;
  bool email_subscribed_ = false;
};

class CVelkinIM : public CNetworkIM {
 public:
  explicit CVelkinIM(platform::Ref<CLoginData> login);
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinIM"; }

 protected:
  platform::Ref<CStatus> MakeStatus(std::int32_t service) override;
  platform::Ref<CContact> MakeContact() override;

  // --- network accounts: the product network's account ---
 public:
  ~CVelkinIM() override;
  platform::Ref<CSmilesSet> GetSmilesSet() override;
  platform::String GetSmileText(const platform::Ref<CSmile>& smile) override;
  TextLexemes SplitLinks(const platform::String& text) override;
  platform::String GetPlainText(const platform::String& text) override;
  // The first group of GetGroups, or null.
  platform::Ref<CGroup> GetGroupForNewContact() override;
  platform::Ref<platform::Object> GetAddContactControl() override;
  void OpenProfilePage() override;
  void OpenMailbox(const platform::String& mail_id, bool in_application) override;
  // The published container (push_templates.cpp); null without a channel.
  platform::Ref<CValueContainer> BuildPushTemplates();
  // The launch text of this account's toasts for `launch_type`.
  platform::String BuildLaunchArguments(const platform::String& launch_type);
  platform::Ref<CValueContainer> BuildPushRecord() override { return BuildPushTemplates(); }
  // Sends `request` for a signed link; its URL opens in the browser, or in
  // the in-application viewer when `in_application`.
  void SendSignedUrlRequest(const platform::Ref<CSignedUrlRequest>& request, bool in_application);
  // Opens `url` (http or https only; anything else is dropped, never
  // thrown): in the browser, or on the in-application viewer titled
  // "<service login> - <default_mail_title>" with the mail id.
  static void OnSignedUrlReceived(const platform::String& url, bool in_application,
                                  const platform::String& service_login, const platform::String& mail_id);
  // The in-application viewer's parameters for a mailbox link; null for a
  // link that is not an absolute http or https address.
  static platform::Ref<WebViewerParams> MakeMailViewerParams(const platform::String& url,
                                                             const platform::String& service_login,
                                                             const platform::String& mail_id);

 protected:
  void DisposeNetworkParts() override;

 private:
  VelkinSimpleTextCompiler& TextCompiler();

  // --- network accounts: the product network's account ---
  platform::Ref<VelkinSimpleTextCompiler> text_compiler_;
  platform::Ref<AddContactBlockVelkin> add_contact_;
};

class CTazuIM : public CNetworkIM {
 public:
  explicit CTazuIM(platform::Ref<CLoginData> login);
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuIM"; }

 protected:
  platform::Ref<CStatus> MakeStatus(std::int32_t service) override;
  platform::Ref<CContact> MakeContact() override;

  // --- network accounts: the second network's account ---
 public:
  ~CTazuIM() override;
  platform::Ref<CSmilesSet> GetSmilesSet() override;
  TextLexemes SplitLinks(const platform::String& text) override;
  platform::Ref<platform::Object> GetAddContactControl() override;
  // The profile link, always in the browser.
  void OpenProfilePage() override;
  // The push-settings record (push_templates.cpp); null without a channel.
  platform::Ref<CValueContainer> BuildPushSettings();
  platform::Ref<CValueContainer> BuildPushRecord() override { return BuildPushSettings(); }
  // Opens `url` in the browser (http or https only; anything else is
  // dropped, never thrown).
  static void OnSignedUrlReceived(const platform::String& url);

 protected:
  void DisposeNetworkParts() override;

 private:
  CSimpleTextCompiler& TextCompiler();

  // --- network accounts: the second network's account ---
  platform::Ref<CSimpleTextCompiler> text_compiler_;
  platform::Ref<AddContactBlock> add_contact_;
};

}  // namespace GUI
