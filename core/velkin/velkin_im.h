// XOBRA_CVelkinIM: the session of one Velkin account. It connects through
// its connection thread (XOBRA_CVelkinIMConnectionThread): Hello, the switch
// to TLS, SetRealm, Capabilities and Login3; then reports the login to the
// GUI, keeps the requests that wait for an answer (with their 10-s expiry),
// turns received packets into packet objects (the expected answer of a
// pending request, else the packet factory) and hands them to their
// handlers, and reconnects after a lost connection.
//
// Contract: made by the Velkin login record's factory (registered with
// XOBRA_RegisterVelkinSessionFactory) and held by a shared pointer. Every
// operation runs on the root thread, which also runs the calls the
// connection thread posts; the session takes no lock.
//
// Failures: a lost connection is reported as offline with "im_error_code" 3
// and followed by a new connection 3 s later while the requested status is
// online; a refused login is reported as error 2 with no new connection; a
// login that does not complete within the login time-out counts as a lost
// connection. The login and the password's hash are never sent without TLS
// unless the options allow a plain login: a server that refuses TLS ends the
// attempt with error 3, detail kDetailTlsRefused, and no new connection.
// GUI requests still pending when a new connection starts are reported as
// failed.
//
// Presence (velkin_presence.cpp): the own status and status text go out as
// packets; contacts' status packets update the contact tree; the own account
// information, the user search and the profile lookup are reported to the
// GUI. A search or profile request before the first connection is reported
// failed at once. The contact list (velkin_contact_list.cpp): every list the
// server sends replaces both trees whole (main tree and service tree),
// keeping the temporary contacts, saves the cache and renews the push
// registration.
//
// Messages (velkin_messages.cpp): texts and SMS go out as requests whose
// answer (or time-out) ends the GUI request; typing notices go out alone.
// Incoming messages are dispatched by their flags: strangers become
// temporary contacts, an SMS from an unknown number too, so no received
// message is acknowledged and then dropped unseen. Group chats
// (velkin_multichat.cpp): members listed, chats created, members added and
// removed, system messages delivered. Contact operations
// (velkin_contact_operations.cpp): every change of the server's list is
// reported to the GUI only with the server's answer.
//
// Files (velkin_im_files.cpp): the file-transfer engine's peer transfers go
// out as FileTransfer, FileTransferAck and ProxyAck packets and the received
// ones come back to it as transfer records (strangers become temporary
// contacts); an incoming offer is shown and stored as a file-transfer
// message; the ends of transfers and of file-service transfers are reported
// as the GUI requests' results; an upload's link goes to the contact as a
// text; the file service gets the web-session cookie
// (ft::IFsWebSessionSource); images are fetched for the GUI. Calls
// (velkin_im_calls.cpp): the call engine's signalling messages go out as
// UdpMedia / UdpMediaAck packets, relay sessions are asked for and finished
// calls reported; received call packets from contacts reach the engine
// through IIMRootDispatcher::OnCallSignalling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dwex/call_packets.h"
#include "core/dwex/connection_packets.h"
#include "core/dwex/contact_list_packets.h"
#include "core/dwex/dwex_message.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/dwex/mail_packets.h"
#include "core/dwex/message_packets.h"
#include "core/dwex/presence_packets.h"
#include "core/ft/fs_web_session_source.h"
#include "core/ft/transfer_records.h"
#include "core/net/cookie.h"
#include "core/velkin/velkin_options.h"
#include "core/velkin/velkin_pending_requests.h"

class CVelkinIMThreadFunctionReceiver;
namespace platform::system {
enum class ProcessorArchitecture : std::int32_t;
}
class XOBRA_CVelkinIMConnectionThread;
class XOBRA_CIMTextMessage;
class DwexMessageModifyContact;
struct CVelkinWebState;
class CVelkinCookieCache;
struct XOBRA_VelkinWebOptions;
struct CVelkinFilesPart;
struct CVelkinCallsPart;

class XOBRA_CVelkinIM : public XOBRA_CIM,
                        public IDwexConnectionHandler,
                        public IDwexRequestStatusHandler,
                        public IDwexPresenceHandler,
                        public IDwexContactListHandler,
                        public IDwexMailHandler,
                        public IDwexMessageHandler,
                        public IDwexFileTransferHandler,
                        public IDwexCallHandler,
                        public ft::IFsWebSessionSource {
 public:
  // "im_error_detail" of a login ended because the server refused TLS.
  static constexpr std::int32_t kDetailTlsRefused = 10002;
  // Error code of GUI requests failed by a new connection.
  static constexpr std::int32_t kRequestFailedByReconnect = 3;

  XOBRA_CVelkinIM(std::shared_ptr<XOBRA_CIMLoginData> login, IIMRootDispatcher* rootDispatcher,
                  XOBRA_CMessageQueue* rootQueue, XOBRA_VelkinOptions options = XOBRA_ReadVelkinOptions());
  ~XOBRA_CVelkinIM() override;

  // ---- session base ----
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override;
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override;
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return m_login; }
  void SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> record) override { m_login = std::move(record); }
  // A fresh pending list and a fresh connection thread (not started).
  void CreateConnectionThread() override;
  // Drops the thread receiver: later posts are dropped.
  void ResetConnection() override;
  // Queues the logout on the connection thread (sent even while stopping).
  void SendLogout() override;

  // ---- session core ----
  // Posts Send(packet) to the connection thread; dropped without one.
  void PostToConnection(const DwexMessagePtr& packet) override;
  // Stamps the registration time (platform::Clock) and the options' answer
  // time-out, then appends.
  void AddPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list, const DwexMessagePtr& packet);
  DwexMessagePtr FindPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list, std::uint32_t seq);
  DwexMessagePtr PeekPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list, std::uint32_t seq);
  // The sweep: expires the list's old requests, then checks the login
  // time-out. Root thread.
  void ExpirePendingRequests(const std::shared_ptr<CVelkinIMPendingRequests>& list);
  const std::shared_ptr<CVelkinIMPendingRequests>& GetPendingRequests() const { return m_pending; }
  // One complete packet from the connection thread.
  std::int32_t OnPacketReceived(const std::shared_ptr<dwex_packet_header_t>& header,
                                const std::vector<std::uint8_t>& body);
  // A packet object for a received header by its code, or empty for a code
  // without a class (yet).
  static DwexMessagePtr CreatePacket(const std::shared_ptr<dwex_packet_header_t>& header);
  // Whether the factory knows a code (even when its class is not built in).
  static bool IsFactoryCode(std::uint32_t msg);

  // ---- login sequence ----
  // The thread is connected and sent Hello: the login clock starts.
  void OnServerConnected();
  std::int32_t OnTlsReady(bool ok);
  void SendLogin();
  // A lost connection (`code` 10001 from the thread).
  std::int32_t OnConnectionError(std::int32_t code);
  void OnLoginRejected();

  // IDwexConnectionHandler
  void OnHelloAck(DwexMessageHelloAck& packet) override;
  void OnOk(DwexMessageOk& packet) override;
  void OnFailure(DwexMessageFailure& packet) override;
  void OnSwitchToSslResult(bool success) override;
  void OnLoginAck(DwexMessageLoginAck& packet) override;
  void OnLoginReject(DwexMessageLoginReject& packet) override;
  // IDwexRequestStatusHandler
  void OnRequestStatus(DwexMessage& answer, std::uint32_t status) override;

  // ---- presence and user information ----
  // Photo service base, the domain's first label, "/", the user part, then
  // "/_dwexavatar" (big) or "/_dwexavatarsmall".
  XOBRA_CString GetAvatarUrl(const XOBRA_CString& login, bool big) override;
  // Sends the status text; no answer is awaited.
  bool SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& post) override;
  // Sends a status change; false (nothing sent) without a connection or
  // without a status.
  bool ApplyStatus(const StatusPtr& status) override;
  // Both register their request and send it; before the first connection
  // they report the request failed at once and answer false.
  bool SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request) override;
  bool GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request) override;
  static StatusPtr StatusToWire(const XOBRA_CIMUserStatus& status);
  static StatusPtr StatusFromWire(const XOBRA_CIMUserStatus& wire);
  static std::uint32_t WireFeaturesToContactFeatures(std::uint32_t wire);
  static XOBRA_CPhoneList ParsePhoneList(const XOBRA_CString& text);
  // "contact_service" of a login: 8 for "phone", 0 in the Tazu domain, else 1.
  std::int32_t ServiceOfLogin(const XOBRA_CString& login) const;

  // IDwexPresenceHandler
  void OnUserStatus(DwexMessageUserStatus& packet) override;
  void OnUserBlogStatus(DwexMessageUserBlogStatus& packet) override;
  void OnUserInfo(DwexMessageUserInfo& packet) override;
  void OnProfileAck(DwexMessageProfileAck& packet) override;
  void OnUserSearchAnswer(DwexMessageUserSearch& request, DwexMessageProfileAck& answer) override;
  void OnProfileAnswer(DwexMessageProfile& request, DwexMessageProfileAck& answer) override;

  // ---- contact list ----
  // The temporary ("not in list") group of this network has service 1.
  std::int32_t GetNotInListGroupService() override { return XOBRA_CCLContact::kServiceVelkin; }
  // IDwexContactListHandler
  void OnContactList2(DwexMessageContactList2& packet) override;
  void OnModifyContactAck(DwexMessageModifyContactAck& packet) override;
  void OnAuthorizeAck(DwexMessageAuthorizeAck& packet) override;
  void OnContactIdAssigned(const XOBRA_CString& login, std::uint32_t contactId) override;

  // ---- messages (velkin_messages.cpp) ----
  // Asks the message object to send itself (it records itself in the
  // history); false for an empty object.
  bool SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override;
  // A text (or, with the SMS flag, SendSms): registered and posted; the
  // message status 0 ends the record done, any other status, a Failure
  // answer or the time-out failed. Without any connection yet the record
  // fails at once.
  bool SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& data) override;
  // A typing notice (flags 0x200400); no answer is awaited. `state` is not
  // sent.
  bool SendTyping(const XOBRA_CString& login, std::int32_t state) override;
  // An SMS to the digits of the record's number; answer status 1 ends it
  // done, anything else failed.
  bool SendSms(const std::shared_ptr<XOBRA_CTextMessageData>& data);
  // IDwexMessageHandler
  void OnIncomingMessage(DwexMessageMessageAck& packet) override;
  void OnAuthorizationRequest(DwexMessageMessageAck& packet) override;
  void OnMultichatMessage(DwexMessageMessageAck& packet) override;
  XOBRA_CString GetSmsGatewayAddress() override { return m_options.smsGatewayAddress; }

  // ---- group chats (velkin_multichat.cpp) ----
  bool GetMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestContacts>& request) override;
  bool CreateMultichat(const std::shared_ptr<XOBRA_CMultichatRequestCreate>& request) override;
  bool AddMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& request) override;
  bool RemoveMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& request) override;
  // Asks the server to add the chat `chatLogin` (titled `title`) that
  // `message` came from, and delivers the message once it is added; when
  // the server refuses or does not answer, the chat is kept as a temporary
  // contact and the message delivered all the same.
  void AddMultichatToList(const std::shared_ptr<XOBRA_CIMTextMessage>& message, const XOBRA_CString& chatLogin,
                          const XOBRA_CString& title);

  // ---- contact operations (velkin_contact_operations.cpp) ----
  bool RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& data) override;
  bool MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& data) override;
  bool SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& data) override;
  bool ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& data) override;
  bool GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& data) override;
  bool RequestAuthorization(const XOBRA_CString& target, const XOBRA_CString& text) override;
  bool ReplyAuthorization(const XOBRA_CString& target, bool accept) override;
  bool AddContact(const XOBRA_CString& target, const XOBRA_CString& groupKey, const XOBRA_CString& text,
                  const XOBRA_CString& friendlyName) override;
  bool SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& data) override;
  bool AddToIgnoreList(const std::shared_ptr<XOBRA_CContactOperationData>& data);
  bool RemoveFromIgnoreList(const std::shared_ptr<XOBRA_CContactOperationData>& data);
  bool SetVisible(const std::shared_ptr<XOBRA_CContactOperationData>& data, bool on);
  bool SetInvisible(const std::shared_ptr<XOBRA_CContactOperationData>& data, bool on);
  // The phone text of a contact operation's phone list: by ascending kind,
  // empty numbers skipped, each reduced to its digits, joined with ",".
  static XOBRA_CString PhoneListText(const std::shared_ptr<XOBRA_CContactOperationData>& data);
  // The nickname the user's requests carry: the own nickname when known,
  // else the account's login.
  XOBRA_CString SenderNickname() const;
  // The largest group index a new group can have (its id travels in one
  // byte).
  static constexpr std::uint32_t kMaxGroupIndex = 255;

  // ---- peer file transfer, file-service reports, image fetch (velkin_im_files.cpp) ----
  // The engine's next packet of a peer transfer (transfer kind 0, the peer a
  // contact, a connection); false when nothing could be sent.
  bool SendFileTransferRequest(const XOBRA_CFtTransferData& record) override;
  // A peer session's state: 2 an incoming offer (a file-transfer message for
  // the GUI and the history), 5 the end (the GUI request's result).
  bool SendFileTransferMessage(const XOBRA_CString& login, const platform::Guid& sessionId,
                               const ft::TransferEvent& event) override;
  // A file-service session's state: the upload's announcing message, the
  // results, the link sent to the contact. 1 when handled, else 0.
  std::int32_t OnFileSharingState(const XOBRA_CString& login, const platform::Guid* sessionId,
                                  const FsStateRecord& record) override;
  // A received file-sharing message: its download becomes a transfer offer
  // of kind 2 for the engine.
  bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) override;
  // The stored image, else a fetch of the record's address on a pool
  // thread; the record is reported to the GUI either way.
  bool GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& request) override;
  // ft::IFsWebSessionSource: the "Fenwo" cookie of the site, under the
  // session's cancellation token.
  platform::task<std::shared_ptr<CCookie>> RequestFileServiceCookie(const XOBRA_CString& siteUrl) override;
  // IDwexFileTransferHandler
  void OnFileTransfer(DwexMessageFileTransfer& packet) override;
  void OnFileTransferAck(DwexMessageFileTransferAck& packet) override;
  void OnProxy(DwexMessageProxy& packet) override;
  void OnProxyAck(DwexMessageProxyAck& packet) override;

  // ---- call signalling (velkin_im_calls.cpp) ----
  // A relay session for a call to a login (or, with `isPhone`, a number).
  bool AllocateVoIPSession(const XOBRA_CString& loginOrNumber, bool isPhone) override;
  // False (nothing sent) without a connection, for a phone-number call and
  // for a keep-alive.
  bool SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) override;
  // The finished-call report; false for the end reasons not reported.
  bool SendCallFailure(const p2p::CallInfo& info) override;
  // IDwexCallHandler
  void OnUdpMedia(DwexMessageUdpMedia& packet) override;
  void OnUdpMediaAck(DwexMessageUdpMediaAck& packet) override;
  void OnVoIPSession(DwexMessageVoIPSession& answer) override;
  void OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& request) override;

  const XOBRA_VelkinOptions& GetOptions() const { return m_options; }
  XOBRA_CVelkinIMConnectionThread* GetVelkinThread() const;

  // ---- web session and mailbox (velkin_web_session.cpp) ----
  // The web-session cookie of `url`: from the cache, else through a key
  // request and the web-login link; empty when none could be had. Under the
  // session's push cancellation token (cancelled by the logout).
  platform::task<CCookiePtr> GetFenwoCookieAsync(const XOBRA_CString& url);
  // The same under `token`.
  platform::task<CCookiePtr> GetFenwoCookieAsync(const XOBRA_CString& url, XOBRA_CCancellationSource::Token token);
  // The web-login link that shows `page`; empty on failure (no connection,
  // refused or unanswered key). The key request runs on the root thread.
  platform::task<XOBRA_CString> RequestWebSessionUrl(const XOBRA_CString& page);
  // The web-login link for a key and a page, every value percent-encoded;
  // empty without login data, key or page.
  XOBRA_CString MakeWebLoginUrl(const XOBRA_CString& key, const XOBRA_CString& page) const;
  // Opens the link and answers its "Fenwo" cookie (empty when none).
  static CCookiePtr FetchWebSessionCookie(const XOBRA_CString& link, const XOBRA_EVENT& stopEvent);
  // The page of a signed-link target; empty for an unknown target.
  XOBRA_CString SignedPage(std::int32_t target, const XOBRA_CString& mailId) const;
  bool RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& request) override;
  void CheckStatSendTime() override;
  bool OnLoggedIn() override;
  // IDwexMailHandler
  void OnMailBoxStatus(DwexMessageMailBoxStatus& packet) override;
  void OnMailBoxStatus2(DwexMessageMailBoxStatus2& packet) override;
  void OnNewMail(DwexMessageNewMail& packet) override;

  // ---- push registration and background presence (velkin_push.cpp) ----
  bool SetPushNotificationUrl(const ContainerRef& request) override;
  bool RegisterPushHub() override;
  bool SendStatus(std::int32_t change, const XOBRA_EVENT& stopEvent) override;
  bool ValidateSession(const XOBRA_EVENT& stopEvent) override;
  bool SendPresenceOverHttps(const XOBRA_EVENT& stopEvent, const XOBRA_CString& show);
  // The stop event of the root queue (a never-set event without one).
  XOBRA_EVENT GetRootStopEvent() const;

  const XOBRA_VelkinWebOptions& GetWebOptions() const;
  void SetWebOptions(const XOBRA_VelkinWebOptions& options);
  const std::shared_ptr<CVelkinCookieCache>& GetCookieCache() const;
  const ContainerRef& GetLastPushSettings() const;
  XOBRA_CCancellationSource::Token GetPushCancellationToken() const;

 private:
  // Posts a status change (a copy of `status`); nothing without a status.
  void SendChangeStatus(const StatusPtr& status);
  // Reports a contact (with the login data) and saves the cache.
  void ReportContactUpdate(const std::shared_ptr<XOBRA_CCLContact>& contact);
  // Empties `list`: the session's own requests end failed, and the GUI
  // requests are reported failed when `reportGui` (not while the session is
  // going away).
  void FailPendingRequests(const std::shared_ptr<CVelkinIMPendingRequests>& list, bool reportGui = true);
  // Ends a login that would have gone on without TLS.
  void RefusePlainLogin();
  // Registers `request` and posts it; without a pending list (no connection
  // made yet) the request expires at once instead. False when it was not
  // sent.
  bool SendRequest(const DwexMessagePtr& request);
  // Makes `answer` the expected answer of `request` with the status
  // callback: the pending request of the answer's seq runs its success
  // callback when `ok(answer)`, else its failure callback.
  void AttachStatusAnswer(const DwexMessagePtr& request, const DwexMessagePtr& answer,
                          std::function<bool(DwexMessage&)> ok);
  // The result report: the record ends with `code` and is reported.
  void ReportResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data, std::int32_t code);
  // Gives `request` the record and callbacks of a GUI operation: `onSuccess`
  // then the report 0 on success; the report -1 on failure and time-out.
  void SetResultCallbacks(const DwexMessagePtr& request, const std::shared_ptr<XOBRA_CBaseOperationData>& data,
                          std::function<void(XOBRA_CVelkinIM&)> onSuccess = {});
  // Hands an incoming message with the login data to the root dispatcher.
  void DeliverMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message);
  // A contact item of a chat member who is not in the tree (not added to it).
  std::shared_ptr<XOBRA_CCLContact> MakeMemberItem(const XOBRA_CString& login);
  // The tree's contact of `login`, else a new member item.
  std::shared_ptr<XOBRA_CCLContact> MemberContact(const XOBRA_CString& login);
  // The group-chat group of the main tree, made and inserted when missing.
  std::shared_ptr<XOBRA_CCLGroup> EnsureMultichatGroup();
  // A group-chat contact (status 6, avatars, the group-chat mark).
  std::shared_ptr<XOBRA_CCLContact> MakeMultichatContact(const XOBRA_CString& login, const XOBRA_CString& name);
  // Reports a contact added to `group` (operation 100).
  void ReportContactAdded(const std::shared_ptr<XOBRA_CCLContact>& contact, const XOBRA_CString& groupKey);
  // The modify exchange of a 0x101B request for a GUI record.
  bool RunModifyExchange(const std::shared_ptr<DwexMessageModifyContact>& request,
                         const std::shared_ptr<XOBRA_CBaseOperationData>& data,
                         std::function<void(XOBRA_CVelkinIM&)> onSuccess = {});
  // A list request (ignore, visible, invisible) built from a stored contact.
  bool RunListRequest(const std::shared_ptr<DwexMessageModifyContact>& request,
                      const std::shared_ptr<XOBRA_CCLContact>& contact,
                      const std::shared_ptr<XOBRA_CContactOperationData>& data);

  std::shared_ptr<CVelkinIMPendingRequests> m_pending;
  std::shared_ptr<XOBRA_CIMLoginData> m_login;
  std::unique_ptr<CVelkinIMThreadFunctionReceiver> m_threadReceiver;
  XOBRA_VelkinOptions m_options;
  // platform::Clock ticks after which a login still under way has failed;
  // 0 when no login is under way.
  std::int64_t m_loginDeadline = 0;
  // The web and push parts' state.
  std::shared_ptr<CVelkinWebState> m_web;
  // The file-transfer and call conversions, made at first use.
  CVelkinFilesPart& Files();
  CVelkinCallsPart& Calls();
  std::shared_ptr<CVelkinFilesPart> m_files;
  std::shared_ptr<CVelkinCallsPart> m_calls;
  friend struct CVelkinFilesPart;
  friend struct CVelkinCallsPart;
};

// True only for the Arm architecture (value 5): x86, x64, neutral, unknown
// and every other value answer false. Used by the presence and
// background-token packets.
bool IsArmPackage(platform::system::ProcessorArchitecture architecture);
// The same for the installed package.
bool IsArmPackage();

// Registers the Velkin session as the factory of the "velkin" login records.
void XOBRA_RegisterVelkinSessionFactory();
