/*
 * Carries the session's request bookkeeping, packet dispatch and login sequence. A request that
 * needs an answer is put in m_pending and then posted to the connection thread; OnPacketReceived
 * turns the received bytes into a packet object and delivers it to a handler, which finds the
 * request again by its seq and ends it. Requests without an answer end through the sweep, a new
 * connection or the destructor. The login advances from handler to handler (OnServerConnected,
 * OnHelloAck, OnSwitchToSslResult, OnTlsReady, OnLoginAck), and m_loginDeadline limits the whole
 * sequence, not the single steps.
 */
#include "core/velkin/velkin_im.h"

#include <iterator>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dwex/call_packets.h"
#include "core/dwex/contact_packets.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/dwex/message_packets.h"
#include "core/model/operation/base_operation_data.h"
#include "core/model/velkin_contact.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/velkin/velkin_connection_thread.h"
#include "core/velkin/velkin_web_session.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/system/package.h"

namespace {

using Maker = DwexMessagePtr (*)(const DwexMessage::HeaderPtr&);

// Every instantiation has the signature of Maker, so the table below can hold plain function
// pointers and stay constexpr.
template <typename T>
DwexMessagePtr Make(const DwexMessage::HeaderPtr& header) {
  return std::make_shared<T>(header);
}

// The receive-side packet factory. A row without a maker names a class that
// the theme of its packet adds (messages, presence, contact list, files,
// calls, web session); until then the code gives no object.
struct FactoryRow {
  std::uint32_t msg;
  const char* className;
  Maker make;
};

constexpr FactoryRow kFactory[] = {
    {DwexCode::kHelloAck, "DwexMessageHelloAck", &Make<DwexMessageHelloAck>},
    {DwexCode::kLoginAck, "DwexMessageLoginAck", &Make<DwexMessageLoginAck>},
    {DwexCode::kLoginReject, "DwexMessageLoginReject", &Make<DwexMessageLoginReject>},
    {DwexCode::kMessageAck, "DwexMessageMessageAck", &Make<DwexMessageMessageAck>},
    {DwexCode::kUserStatus, "DwexMessageUserStatus", &Make<DwexMessageUserStatus>},
    {DwexCode::kMessageStatus, "DwexMessageMessageStatus", &Make<DwexMessageMessageStatus>},
    {DwexCode::kUserInfo, "DwexMessageUserInfo", &Make<DwexMessageUserInfo>},
    {DwexCode::kNewMail, "DwexMessageNewMail", &Make<DwexMessageNewMail>},
    {DwexCode::kAddContactAck, "DwexMessageAddContactAck", &Make<DwexMessageAddContactAck>},
    {DwexCode::kModifyContactAck, "DwexMessageModifyContactAck", &Make<DwexMessageModifyContactAck>},
    {DwexCode::kOfflineMessageAck, "DwexMessageOfflineMessageAck", &Make<DwexMessageOfflineMessageAck>},
    {DwexCode::kAuthorizeAck, "DwexMessageAuthorizeAck", &Make<DwexMessageAuthorizeAck>},
    {DwexCode::kGetFENWOSession, "DwexMessageGetFENWOSession", nullptr},
    {DwexCode::kFileTransfer, "DwexMessageFileTransfer", &Make<DwexMessageFileTransfer>},
    {DwexCode::kFileTransferAck, "DwexMessageFileTransferAck", &Make<DwexMessageFileTransferAck>},
    {DwexCode::kProfileAck, "DwexMessageProfileAck", &Make<DwexMessageProfileAck>},
    {DwexCode::kMailBoxStatus, "DwexMessageMailBoxStatus", &Make<DwexMessageMailBoxStatus>},
    {DwexCode::kContactList2, "DwexMessageContactList2", &Make<DwexMessageContactList2>},
    {DwexCode::kProxy, "DwexMessageProxy", &Make<DwexMessageProxy>},
    {DwexCode::kProxyAck, "DwexMessageProxyAck", &Make<DwexMessageProxyAck>},
    {DwexCode::kMailBoxStatus2, "DwexMessageMailBoxStatus2", &Make<DwexMessageMailBoxStatus2>},
    {DwexCode::kUdpMedia, "DwexMessageUdpMedia", &Make<DwexMessageUdpMedia>},
    {DwexCode::kUdpMediaAck, "DwexMessageUdpMediaAck", &Make<DwexMessageUdpMediaAck>},
    {DwexCode::kUserBlogStatus, "DwexMessageUserBlogStatus", &Make<DwexMessageUserBlogStatus>},
    {DwexCode::kOk, "DwexMessageOk", &Make<DwexMessageOk>},
    {DwexCode::kFailure, "DwexMessageFailure", &Make<DwexMessageFailure>},
    {DwexCode::kVoIPSession, "DwexMessageVoIPSession", &Make<DwexMessageVoIPSession>},
};

// The scan returns a row even when its maker is null. That is why IsFactoryCode answers true for
// kGetFENWOSession while CreatePacket gives no object for it.
const FactoryRow* FindRow(std::uint32_t msg) {
  for (const FactoryRow& row : kFactory) {
    if (row.msg == msg) return &row;
  }
  return nullptr;
}

}  // namespace

// ---- construction ----

XOBRA_CVelkinIM::XOBRA_CVelkinIM(std::shared_ptr<XOBRA_CIMLoginData> login, IIMRootDispatcher* rootDispatcher,
                                 XOBRA_CMessageQueue* rootQueue, XOBRA_VelkinOptions options)
    : XOBRA_CIM(rootQueue, rootDispatcher),
      m_login(std::move(login)),
      m_options(std::move(options)),
      m_web(std::make_shared<CVelkinWebState>()) {}

// The last shared pointer is gone by now, so weak.lock() in the callbacks set in this file gives
// null and they return without touching the session being destroyed.
XOBRA_CVelkinIM::~XOBRA_CVelkinIM() {
  // The thread must not outlive the objects its posted calls reach.
  if (m_connectionThread) {
    m_connectionThread->Stop();
    m_connectionThread.reset();
  }
  m_threadReceiver.reset();
  // The session's own requests (no GUI request behind them) end failed, so
  // whatever waits on them (a web-session key) finishes instead of holding
  // its continuation forever.
  if (m_pending) FailPendingRequests(m_pending, false);
  m_pending.reset();
}

std::shared_ptr<XOBRA_CCLContact> XOBRA_CVelkinIM::CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) {
  // shared_from_this needs a living shared pointer to the session, so contacts cannot be made from
  // its constructor or destructor.
  auto contact = std::make_shared<CVelkinContact>(shared_from_this());
  contact->SetStatus(std::move(status));
  return contact;
}

std::shared_ptr<XOBRA_CIMUserStatus> XOBRA_CVelkinIM::CreateUserStatus(std::int32_t code) {
  return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
}

XOBRA_CVelkinIMConnectionThread* XOBRA_CVelkinIM::GetVelkinThread() const {
  // CreateConnectionThread stores an object of this type in m_connectionThread, so no run-time
  // check is made; a null pointer stays null, and callers must test for it.
  return static_cast<XOBRA_CVelkinIMConnectionThread*>(m_connectionThread.get());
}

// ---- connection objects ----

void XOBRA_CVelkinIM::CreateConnectionThread() {
  // Without a root queue or dispatcher nothing changes: the previous list and thread stay as they
  // are.
  if (!m_rootQueue || !m_rootDispatcher) return;
  // Requests of the previous connection can no longer be answered: the GUI
  // requests among them end failed instead of vanishing.
  if (m_pending) FailPendingRequests(m_pending);
  m_pending = std::make_shared<CVelkinIMPendingRequests>(m_rootQueue);
  // The session owns the list that is started with this callback, so a strong pointer here could
  // keep both alive for good. The sweep passes in its own list, which lets ExpirePendingRequests
  // tell a replaced list from the current one.
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  m_pending->Start(m_options.sweepPeriodMs, [weak](const std::shared_ptr<CVelkinIMPendingRequests>& list) {
    if (std::shared_ptr<XOBRA_CIM> session = weak.lock()) {
      static_cast<XOBRA_CVelkinIM&>(*session).ExpirePendingRequests(list);
    }
  });
  // Without a requested status the connection is made as online.
  const std::int32_t status = m_requestedStatus ? m_requestedStatus->GetCode() : XOBRA_CIMUserStatus::kOnline;
  // The thread gets a clone, so it does not share the login record that the root thread goes on
  // using and may replace through SetLoginData.
  std::shared_ptr<XOBRA_CIMLoginData> login = m_login ? m_login->CloneShared() : nullptr;
  auto thread = std::make_shared<XOBRA_CVelkinIMConnectionThread>(
      m_rootQueue, std::static_pointer_cast<XOBRA_CVelkinIM>(shared_from_this()), std::move(login), status,
      m_errorDetail, m_options);
  m_threadReceiver = thread->GetThreadReceiver();
  m_connectionThread = thread;
  // The login clock stays off while the thread is still connecting; OnServerConnected starts it.
  m_loginDeadline = 0;
}

// m_pending and m_connectionThread are left alone: requests still waiting end through the sweep or
// fail in the next CreateConnectionThread.
void XOBRA_CVelkinIM::ResetConnection() {
  m_threadReceiver.reset();
  m_loginDeadline = 0;
}

void XOBRA_CVelkinIM::SendLogout() {
  // ResetConnection drops the receiver, so a logout must be asked for before it; afterwards this
  // does nothing.
  if (!m_threadReceiver) return;
  if (XOBRA_CVelkinIMConnectionThread* thread = GetVelkinThread()) thread->RequestLogout();
}

void XOBRA_CVelkinIM::PostToConnection(const DwexMessagePtr& packet) {
  if (!m_threadReceiver || !packet) return;
  // The lambda shares ownership of the packet, so it lives until the connection thread has run the
  // call even if the caller lets go at once. A registered request is therefore held by m_pending
  // and by the posted call at the same time.
  m_threadReceiver->Post([packet](XOBRA_CVelkinIMConnectionThread& thread) { thread.Send(packet); });
}

// ---- pending requests ----

void XOBRA_CVelkinIM::AddPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list,
                                        const DwexMessagePtr& packet) {
  if (!list || !packet) return;
  // Both values are set before Add, so the list never holds a request of this session without its
  // expiry data.
  packet->SetRegistrationTime(platform::Clock::NowTicks());
  packet->SetAnswerTimeout(m_options.answerTimeoutTicks);
  list->Add(packet);
}

DwexMessagePtr XOBRA_CVelkinIM::FindPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list,
                                                   std::uint32_t seq) {
  return list ? list->Find(seq) : nullptr;
}

DwexMessagePtr XOBRA_CVelkinIM::PeekPendingRequest(const std::shared_ptr<CVelkinIMPendingRequests>& list,
                                                   std::uint32_t seq) {
  return list ? list->Peek(seq) : nullptr;
}

void XOBRA_CVelkinIM::ExpirePendingRequests(const std::shared_ptr<CVelkinIMPendingRequests>& list) {
  if (!list) return;
  // One clock reading serves the requests and the login deadline, so both are judged at the same
  // moment.
  const std::int64_t now = platform::Clock::NowTicks();
  for (const DwexMessagePtr& request : list->TakeExpired(now)) request->Expire(this);

  // The login time-out: a connection whose login has not completed in time
  // (no HelloAck, no answer to SwitchToSSL or Login3, reading paused by a
  // late Ok) is a lost connection.
  if (list == m_pending && m_loginDeadline != 0 && now > m_loginDeadline && m_connectionThread &&
      m_currentStatus && m_currentStatus->GetCode() == XOBRA_CIMUserStatus::kConnecting) {
    // Only this sweep looks at the deadline, so a login can run over it by up to about one
    // sweepPeriodMs. The test list == m_pending keeps a late sweep of a replaced list from ending
    // the login of the new connection.
    m_loginDeadline = 0;
    OnConnectionError(XOBRA_CVelkinIMConnectionThread::kConnectionLost);
  }
}

void XOBRA_CVelkinIM::FailPendingRequests(const std::shared_ptr<CVelkinIMPendingRequests>& list, bool reportGui) {
  for (const DwexMessagePtr& request : list->TakeAll()) {
    const std::shared_ptr<XOBRA_CBaseOperationData>& data = request->GetOperationData();
    if (!data) {
      // The session's own request: its waiter gets the failure.
      request->RunFailureCallback();
      continue;
    }
    if (!reportGui) continue;
    // The record is reported directly and the request's failure callback is not run: for a request
    // prepared by SetResultCallbacks, that callback would report the same record a second time,
    // with -1.
    data->SetResult(kRequestFailedByReconnect);
    ReportRequestResult(data);
  }
}

bool XOBRA_CVelkinIM::SendRequest(const DwexMessagePtr& request) {
  if (!request) return false;
  if (!m_pending) {
    // No connection has been made yet: nothing could ever answer.
    request->Expire(this);
    return false;
  }
  // Registration comes before the post, so an answer cannot arrive ahead of its entry in the list.
  // A packet that PostToConnection drops for want of a receiver still ends through the sweep.
  AddPendingRequest(m_pending, request);
  PostToConnection(request);
  return true;
}

void XOBRA_CVelkinIM::AttachStatusAnswer(const DwexMessagePtr& request, const DwexMessagePtr& answer,
                                         std::function<bool(DwexMessage&)> ok) {
  if (!request || !answer) return;
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  // The answer itself stores this callback, so a strong pointer to the answer would form a cycle
  // and never be freed. The request is remembered only by its seq for the same reason, since it
  // holds the answer as its expected one.
  std::weak_ptr<DwexMessage> weakAnswer = answer;
  const std::uint32_t seq = request->GetSeq();
  answer->SetReceivedCallback([weak, weakAnswer, seq, ok = std::move(ok)] {
    std::shared_ptr<XOBRA_CIM> owner = weak.lock();
    std::shared_ptr<DwexMessage> received = weakAnswer.lock();
    if (!owner || !received) return;
    auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
    // m_pending is read when the answer arrives, not when the callback is set. A request that has
    // expired meanwhile, or was failed by a new connection, is not found, and neither of its
    // callbacks runs a second time.
    const DwexMessagePtr pending = session.FindPendingRequest(session.m_pending, seq);
    if (!pending) return;
    if (ok(*received)) {
      pending->RunSuccessCallback();
    } else {
      pending->RunFailureCallback();
    }
  });
  request->SetExpectedAnswer(answer);
}

void XOBRA_CVelkinIM::ReportResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data, std::int32_t code) {
  if (!data) return;
  data->SetResult(code);
  ReportRequestResult(data);
}

void XOBRA_CVelkinIM::SetResultCallbacks(const DwexMessagePtr& request,
                                         const std::shared_ptr<XOBRA_CBaseOperationData>& data,
                                         std::function<void(XOBRA_CVelkinIM&)> onSuccess) {
  if (!request) return;
  // The record also rides on the request, so a request dropped by a new
  // connection is reported failed there.
  request->SetOperationData(data);
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  request->SetSuccessCallback([weak, data, onSuccess = std::move(onSuccess)] {
    std::shared_ptr<XOBRA_CIM> owner = weak.lock();
    if (!owner) return;
    auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
    // Runs before the report, so whatever it changes in the session is in place when the GUI hears
    // of the success.
    if (onSuccess) onSuccess(session);
    session.ReportResult(data, 0);
  });
  auto failed = [weak, data] {
    if (std::shared_ptr<XOBRA_CIM> owner = weak.lock()) static_cast<XOBRA_CVelkinIM&>(*owner).ReportResult(data, -1);
  };
  request->SetFailureCallback(failed);
  request->SetTimeoutCallback(failed);
}

// ---- receiving ----

DwexMessagePtr XOBRA_CVelkinIM::CreatePacket(const std::shared_ptr<dwex_packet_header_t>& header) {
  if (!header) return nullptr;
  const FactoryRow* row = FindRow(header->msg);
  if (!row || !row->make) return nullptr;
  return row->make(header);
}

bool XOBRA_CVelkinIM::IsFactoryCode(std::uint32_t msg) { return FindRow(msg) != nullptr; }

std::int32_t XOBRA_CVelkinIM::OnPacketReceived(const std::shared_ptr<dwex_packet_header_t>& header,
                                               const std::vector<std::uint8_t>& body) {
  if (!header || header->msg == DwexCode::kDiscarded) return 0;
  DwexMessagePtr packet;
  // Peek leaves the request in the list, because the handler that Deliver reaches looks it up
  // again by the same seq (see OnOk and OnRequestStatus). The expected answer has priority; only
  // when the request gives none for this header does the packet table choose the class by code.
  if (DwexMessagePtr request = PeekPendingRequest(m_pending, header->seq)) packet = request->TakeExpectedAnswer(header);
  if (!packet) packet = CreatePacket(header);
  if (!packet) return 0;
  // A body that cannot be read is dropped without ending the request, which then waits for its
  // time-out. Every path answers 0, so the caller cannot tell a dropped packet from a delivered
  // one.
  if (!packet->ReadBodyFrom(body.data(), body.size())) return 0;
  packet->Deliver(this);
  return 0;
}

// ---- login sequence ----

void XOBRA_CVelkinIM::OnServerConnected() {
  // The time-out is widened to 64 bits before the multiplication, so a long one in milliseconds
  // does not overflow when turned into ticks.
  const std::int64_t timeout = static_cast<std::int64_t>(m_options.loginTimeoutMs) * platform::Clock::kTicksPerMillisecond;
  // Set once per connection and not renewed by later steps: the TLS switch and the login share
  // this one allowance.
  m_loginDeadline = platform::Clock::NowTicks() + timeout;
}

void XOBRA_CVelkinIM::OnHelloAck(DwexMessageHelloAck& packet) {
  // Computed in 64 bits: a period of 60 gives 600000000, while a 32-bit unsigned product would
  // wrap from 430 on.
  const std::uint64_t period = static_cast<std::uint64_t>(packet.GetPingPeriod()) * 10000000ull;
  if (m_threadReceiver) {
    m_threadReceiver->Post([period](XOBRA_CVelkinIMConnectionThread& thread) {
      thread.SetPingPeriod(static_cast<std::int64_t>(period));
    });
  }
  // The sequence pauses after this request; OnSwitchToSslResult decides whether it goes on with
  // TLS, without it or not at all.
  auto request = std::make_shared<DwexMessageSwitchToSSL>();
  AddPendingRequest(m_pending, request);
  PostToConnection(request);
}

void XOBRA_CVelkinIM::OnOk(DwexMessageOk& packet) {
  if (DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq())) request->OnAnswer(this, packet);
}

void XOBRA_CVelkinIM::OnFailure(DwexMessageFailure& packet) {
  // A refusal ends the request like a refusing answer would: its own
  // failure handling, then its failure callback (without which a request
  // that reports through callbacks would stay open for good).
  if (DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq())) {
    request->OnAnswerFailed(this, packet);
    request->RunFailureCallback();
  }
}

void XOBRA_CVelkinIM::OnSwitchToSslResult(bool success) {
  if (success) {
    // No login is sent here: StartTls runs on the connection thread, and SendLogin has to wait
    // until OnTlsReady reports that the switch succeeded.
    if (m_threadReceiver) m_threadReceiver->Post([](XOBRA_CVelkinIMConnectionThread& thread) { thread.StartTls(); });
    return;
  }
  // Posted ahead of the packets of a plain login, so the thread is told of the refusal before it
  // is given anything more to send.
  if (m_threadReceiver) m_threadReceiver->Post([](XOBRA_CVelkinIMConnectionThread& thread) { thread.OnTlsSwitchRefused(); });
  if (m_options.allowPlainLogin) {
    SendLogin();
  } else {
    RefusePlainLogin();
  }
}

void XOBRA_CVelkinIM::RefusePlainLogin() {
  // Another attempt would meet the same refusal: the session goes offline
  // and tells the GUI why, without retrying.
  m_loginDeadline = 0;
  // The error code is the same as for a lost connection; only the detail tells them apart,
  // kDetailTlsRefused here and the thread's own code in OnConnectionError.
  m_errorCode = kErrorConnection;
  m_errorDetail = kDetailTlsRefused;
  // The session goes offline before OnLoggedOut is called, so a GUI that reacts to the report
  // meets a session that has already stopped.
  GoOffline();
  OnConnectionStopped();
  if (m_rootDispatcher) {
    auto container = platform::make<GUI::CValueContainer>();
    WriteLoginData(container);
    container->SetValue(u"im_error_code", platform::box(kErrorConnection));
    container->SetValue(u"im_error_detail", platform::box(kDetailTlsRefused));
    m_rootDispatcher->OnLoggedOut(this, container);
  }
}

std::int32_t XOBRA_CVelkinIM::OnTlsReady(bool ok) {
  // On failure nothing is sent and the login clock keeps running, so a connection that stays in
  // the connecting state is ended by the sweep as lost.
  if (ok) SendLogin();
  return 0;
}

void XOBRA_CVelkinIM::SendLogin() {
  // SetRealm and Capabilities are posted without being registered, so no answer to them is
  // awaited. Only Login3 goes into the pending list, where its acknowledgement or refusal finds it
  // by seq.
  PostToConnection(std::make_shared<DwexMessageSetRealm>());
  PostToConnection(std::make_shared<DwexMessageCapabilities>(XOBRA_CString(XOBRA_GetDeviceId().View())));
  auto login = std::make_shared<DwexMessageLogin3>(m_login, m_options.language, GetVelkinClientVersion());
  AddPendingRequest(m_pending, login);
  PostToConnection(login);
}

void XOBRA_CVelkinIM::OnLoginAck(DwexMessageLoginAck& packet) {
  if (DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq())) request->OnAnswer(this, packet);
  // The clock stops even when no request matched the seq; otherwise a later sweep could take the
  // accepted login for a timed-out one.
  m_loginDeadline = 0;
  // The wanted status is sent only after the server has accepted the login. The copy keeps this
  // change apart from m_requestedStatus, which the session goes on using.
  if (m_requestedStatus) SendChangeStatus(std::make_shared<XOBRA_CIMUserStatus>(*m_requestedStatus));
  NotifyContactsStatuses();
}

void XOBRA_CVelkinIM::OnLoginReject(DwexMessageLoginReject& packet) {
  if (DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq())) {
    request->OnAnswerFailed(this, packet);
  }
  // Runs with or without a matching request, so a refusal that comes after the request has expired
  // still ends the login.
  OnLoginRejected();
}

void XOBRA_CVelkinIM::OnLoginRejected() {
  m_loginDeadline = 0;
  OnConnectionState2();
}

std::int32_t XOBRA_CVelkinIM::OnConnectionError(std::int32_t code) {
  // Cleared first, so the sweep does not report the same loss again as a login time-out.
  m_loginDeadline = 0;
  // With an online status requested, the base class takes over with the code. Otherwise the
  // session only records the error and stops, and nothing here starts another attempt.
  if (m_requestedStatus && m_requestedStatus->IsOnline()) {
    OnConnectionState3(code);
  } else {
    m_errorCode = kErrorConnection;
    m_errorDetail = code;
    GoOffline();
    OnConnectionStopped();
  }
  return 1;
}

void XOBRA_CVelkinIM::OnRequestStatus(DwexMessage& answer, std::uint32_t status) {
  DwexMessagePtr request = FindPendingRequest(m_pending, answer.GetSeq());
  // An answer that comes too late, after its request has left the list, is ignored.
  if (!request) return;
  if (status == 0) {
    request->OnAnswer(this, answer);
  } else {
    request->OnAnswerFailed(this, answer);
  }
}

// ---- package ----

bool IsArmPackage(platform::system::ProcessorArchitecture architecture) {
  return architecture == platform::system::ProcessorArchitecture::Arm;
}

bool IsArmPackage() { return IsArmPackage(platform::system::Package::Architecture()); }

// ---- factory ----

void XOBRA_RegisterVelkinSessionFactory() {
  // kVelkinFactoryRegistered calls this during static initialisation, whose order between source
  // files is not fixed. Code added here must not depend on static objects of other files that need
  // a constructor to run.
  XOBRA_IMSessionFactory factory;
  factory.create = [](std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* rootQueue,
                      IIMRootDispatcher* rootDispatcher) -> std::shared_ptr<XOBRA_CIM> {
    // No options are passed, so the constructor's default argument calls XOBRA_ReadVelkinOptions
    // anew for each session.
    return std::make_shared<XOBRA_CVelkinIM>(std::move(record), rootDispatcher, rootQueue);
  };
  factory.setLoginData = [](const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> record) {
    // A connection thread already made keeps the clone it was given, while SendLogin reads the new
    // record.
    if (session) session->SetLoginData(std::move(record));
  };
  XOBRA_SetIMSessionFactory(XOBRA_CString(XOBRA_CIMLoginData::kVelkinProtocol), std::move(factory));
}

namespace {
// Linked with the session class, so a program that can make the session
// also has it registered.
const bool kVelkinFactoryRegistered = (XOBRA_RegisterVelkinSessionFactory(), true);
}  // namespace
