#include "core/velkin/velkin_connection_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dwex/connection_packets.h"
#include "core/net/socket_connection.h"
#include "core/runtime/concurrency/xobra_message.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"
#include "platform/net/network_information.h"
#include "platform/text/code_page.h"
#include "platform/threading/thread_pool_timer.h"

namespace {

XOBRA_ProxyInfo ProxyFromSettings() {
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) return settings->GetProxySettings();
  return XOBRA_ProxyInfo();
}

bool IsUsableLevel(platform::net::NetworkConnectivityLevel level) {
  using platform::net::NetworkConnectivityLevel;
  return level == NetworkConnectivityLevel::LocalAccess || level == NetworkConnectivityLevel::ConstrainedInternetAccess ||
         level == NetworkConnectivityLevel::InternetAccess;
}

}  // namespace

XOBRA_CVelkinIMConnectionThread::XOBRA_CVelkinIMConnectionThread(XOBRA_CMessageQueue* rootQueue,
                                                                 std::weak_ptr<XOBRA_CVelkinIM> session,
                                                                 std::shared_ptr<XOBRA_CIMLoginData> login,
                                                                 std::int32_t status, std::int32_t reconnectDelay,
                                                                 XOBRA_VelkinOptions options)
    : XOBRA_CIMConnectionThread(std::weak_ptr<XOBRA_CIM>(session.lock()), rootQueue, reconnectDelay),
      m_login(std::move(login)),
      m_velkin(std::move(session)),
      m_root(rootQueue),
      m_options(std::move(options)),
      m_selfReceiver(this, GetQueue()),
      m_status(status),
      m_readIdle(XOBRA_CreateEvent(nullptr, true, true, nullptr)),
      m_writeIdle(XOBRA_CreateEvent(nullptr, true, true, nullptr)),
      m_tlsIdle(XOBRA_CreateEvent(nullptr, true, true, nullptr)),
      m_socket(std::make_unique<XOBRA_CSocketConnection>()),
      m_frames(m_options.maxBodyLength),
      m_pingPeriod(m_options.initialPingPeriodTicks),
      m_lastSend(platform::Clock::NowTicks()) {
}

XOBRA_CVelkinIMConnectionThread::~XOBRA_CVelkinIMConnectionThread() {
  if (m_pingTimer) m_pingTimer->Cancel();
  m_pingTimer = nullptr;
  // A thread that never ran (or whose body already disconnected) has nothing
  // outstanding; Disconnect is safe either way.
  Disconnect();
}

template <typename F>
void XOBRA_CVelkinIMConnectionThread::PostSession(F call) {
  if (!m_root) return;
  std::weak_ptr<XOBRA_CCppThread> thread = weak_from_this();
  std::weak_ptr<XOBRA_CVelkinIM> session = m_velkin;
  m_root->PostFunction([thread, session, call]() -> std::int32_t {
    std::shared_ptr<XOBRA_CCppThread> keepThread = thread.lock();
    if (!keepThread) return 0;
    std::shared_ptr<XOBRA_CVelkinIM> keepSession = session.lock();
    if (!keepSession) return 0;
    call(*keepSession);
    return 0;
  });
}

std::unique_ptr<CVelkinIMThreadFunctionReceiver> XOBRA_CVelkinIMConnectionThread::GetThreadReceiver() {
  return std::make_unique<CVelkinIMThreadFunctionReceiver>(this, GetQueue());
}

std::uint32_t XOBRA_CVelkinIMConnectionThread::Run() {
  // The ping check: it only looks at atomics and posts to the queue, and it
  // reaches the thread through a weak reference.
  std::weak_ptr<XOBRA_CCppThread> weak = weak_from_this();
  m_pingTimer = platform::threading::ThreadPoolTimer::CreatePeriodicTimer(
      [weak](const platform::Ref<platform::threading::ThreadPoolTimer>&) {
        if (std::shared_ptr<XOBRA_CCppThread> self = weak.lock()) {
          static_cast<XOBRA_CVelkinIMConnectionThread&>(*self).OnPingTimer();
        }
      },
      std::chrono::milliseconds(m_options.pingTickMs > 0 ? m_options.pingTickMs : 1000));
  if (Connect() == 0) Loop();
  // The logout asked for while stopping is written before the connection
  // is torn down.
  if (m_logoutWanted.load() && m_connected) SendLogoutOnce(true);
  Disconnect();
  return 0;
}

// ---- connecting ----

int XOBRA_CVelkinIMConnectionThread::Connect() {
  if (!m_login) return -1;
  m_networkToken = platform::net::NetworkInformation::NetworkStatusChanged.add(
      [this](platform::Ref<platform::Object>, platform::net::NetworkStatusChangedEventArgs) {
        platform::Ref<platform::net::ConnectionProfile> profile =
            platform::net::NetworkInformation::GetInternetConnectionProfile();
        if (!profile || !IsUsableLevel(profile->GetNetworkConnectivityLevel())) {
          PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
        }
      });
  m_networkRegistered = true;
  if (!ConnectAndHello()) {
    OnConnectionLost();
    return -1;
  }
  m_connected = true;
  ReadSome();
  return 0;
}

bool XOBRA_CVelkinIMConnectionThread::ConnectAndHello() {
  const XOBRA_EVENT& stop = GetStopEvent();
  if (GetErrorDetail() != 0) {
    if (platform::sync::Wait(stop.get(), static_cast<std::uint32_t>(m_options.reconnectDelayMs)) ==
        XOBRA_WAIT_OBJECT_0) {
      return false;
    }
  }
  XOBRA_CString server;
  {
    XOBRA_CSocketConnection balancer;
    if (!balancer.Open(0, stop)) return false;
    if (!balancer.ConnectTo(ProxyFromSettings(), m_options.balancerAddress, m_options.connectTimeoutMs,
                            m_options.connectTimeoutMs, false)) {
      return false;
    }
    char line[1025] = {};
    const int got = balancer.ReceiveLastUntil(line, 1024, "\n", 1, m_options.balancerLineTimeoutMs);
    if (got <= 0) return false;
    line[got - 1] = '\0';
    server = XOBRA_CString(platform::text::ToUtf16(platform::text::CP_ACP, std::string_view(line, std::strlen(line))).c_str());
    balancer.Close();
  }
  if (server.IsEmpty()) return false;
  if (!m_socket->Open(0, stop)) return false;
  if (!m_socket->ConnectTo(ProxyFromSettings(), server, m_options.connectTimeoutMs, m_options.connectTimeoutMs,
                           false)) {
    return false;
  }
  Send(std::make_shared<DwexMessageHello>());
  // The session starts its login clock.
  PostSession([](XOBRA_CVelkinIM& s) { s.OnServerConnected(); });
  return true;
}

// ---- the queue ----

void XOBRA_CVelkinIMConnectionThread::Shutdown(XOBRA_CMessage* message) {
  if (message && message->GetId() == XOBRA_MESSAGE_ID_SHUTDOWN) SendLogoutOnce(false);
}

void XOBRA_CVelkinIMConnectionThread::RequestLogout() {
  m_logoutWanted.store(true);
  PostShutdown();
}

void XOBRA_CVelkinIMConnectionThread::SendLogoutOnce(bool stopping) {
  if (!m_connected) return;
  if (!m_logoutSent) {
    m_logoutSent = true;
    Send(std::make_shared<DwexMessageLogout>());
    Flush();
  }
  // While stopping, the write is given its time before Disconnect cancels it.
  if (stopping) {
    platform::sync::Wait(m_writeIdle.get(), static_cast<std::uint32_t>(m_options.logoutWriteMs));
  }
}

void XOBRA_CVelkinIMConnectionThread::Disconnect() {
  if (m_pingTimer) m_pingTimer->Cancel();
  if (m_networkRegistered) {
    platform::net::NetworkInformation::NetworkStatusChanged.remove(m_networkToken);
    m_networkRegistered = false;
  }
  if (m_readOp) {
    m_readOp->Cancel();
    platform::sync::Wait(m_readIdle.get(), XOBRA_INFINITE);
    m_readOp = nullptr;
  }
  if (m_writeOp) {
    m_writeOp->Cancel();
    platform::sync::Wait(m_writeIdle.get(), XOBRA_INFINITE);
    m_writeOp = nullptr;
  }
  if (m_tlsOp) {
    m_tlsOp->Cancel();
    platform::sync::Wait(m_tlsIdle.get(), XOBRA_INFINITE);
    m_tlsOp = nullptr;
  }
}

// ---- reading ----

namespace {

// The most one read takes; a read completes with whatever has arrived.
constexpr std::uint32_t kReadBlock = 64 * 1024;
// Queued outgoing bytes that are written at once rather than at the flush.
constexpr std::size_t kFlushAt = 256 * 1024;

}  // namespace

void XOBRA_CVelkinIMConnectionThread::ReadSome() {
  // Each operation has its own idle event: a late completion of an earlier
  // one cannot mark this one finished.
  XOBRA_EVENT idle = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  m_readIdle = idle;
  try {
    // The rest of a packet larger than a read block is read in one
    // operation (the buffer grows with what arrives); otherwise whatever
    // has arrived, so that small packets come in batches.
    const std::uint64_t missing = m_frames.MissingOfBody();
    const bool whole = missing > kReadBlock;
    m_readOp = whole ? m_socket->ReadAsync(static_cast<std::uint32_t>(std::min<std::uint64_t>(missing, UINT32_MAX)), false)
                     : m_socket->ReadAsync(kReadBlock, true);
    m_readOp->Completed([this, idle](const platform::Ref<platform::AsyncOperation<std::vector<std::uint8_t>>>& op,
                                     platform::AsyncStatus status) {
      if (status == platform::AsyncStatus::Completed) {
        // No bytes: the end of the stream.
        const std::vector<std::uint8_t> bytes = op->GetResults();
        if (!bytes.empty()) {
          OnBytes(bytes);
        } else {
          PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
        }
      } else if (status == platform::AsyncStatus::Error) {
        PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
      }
      idle->Set();
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    idle->Set();
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
  }
}

void XOBRA_CVelkinIMConnectionThread::OnBytes(const std::vector<std::uint8_t>& bytes) {
  const bool fed = m_frames.Feed(bytes.data(), bytes.size());
  std::vector<DwexFrameReader::Frame> frames;
  DwexFrameReader::Frame frame;
  bool tlsAnswer = false;
  const std::uint32_t tlsSeq = m_tlsSeq.load();
  while (!tlsAnswer && m_frames.Next(frame)) {
    // The Ok to SwitchToSSL is the last plain packet: reading resumes after
    // the TLS upgrade.
    tlsAnswer = frame.header->msg == DwexCode::kOk && tlsSeq != 0 && frame.header->seq == tlsSeq;
    frames.push_back(std::move(frame));
  }
  // A length above the bound; or plain bytes after the answer to the TLS
  // switch, which would be taken for the start of the TLS handshake (or
  // slipped in front of the protected stream): the connection is dropped
  // after the packets before them.
  const bool lost = !fed || (tlsAnswer && m_frames.Buffered() != 0);
  DeliverPackets(std::move(frames));
  // The reader is used by one completion at a time: the next read starts
  // only from the thread, after this post.
  if (lost) {
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
  } else if (!tlsAnswer) {
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.ReadSome(); });
  }
}

void XOBRA_CVelkinIMConnectionThread::DeliverPackets(std::vector<DwexFrameReader::Frame> frames) {
  if (!m_root || frames.empty()) return;
  std::weak_ptr<XOBRA_CCppThread> thread = weak_from_this();
  std::weak_ptr<XOBRA_CVelkinIM> session = m_velkin;
  auto shared = std::make_shared<std::vector<DwexFrameReader::Frame>>(std::move(frames));
  m_root->PostFunction([thread, session, shared]() -> std::int32_t {
    // Each packet runs only while this thread object and the session still
    // exist: a handler may end either.
    for (DwexFrameReader::Frame& f : *shared) {
      std::shared_ptr<XOBRA_CCppThread> keepThread = thread.lock();
      if (!keepThread) return 0;
      std::shared_ptr<XOBRA_CVelkinIM> keepSession = session.lock();
      if (!keepSession) return 0;
      keepSession->OnPacketReceived(f.header, f.body);
    }
    return 0;
  });
}

// ---- writing ----

int XOBRA_CVelkinIMConnectionThread::Send(const std::shared_ptr<DwexMessage>& packet) {
  // After a write that did not complete, the stream may hold part of a
  // packet: nothing more goes out on this connection.
  if (!packet || m_writeStalled) return 0;
  if (packet->GetCode() == DwexCode::kSwitchToSSL) {
    m_tlsSeq.store(packet->GetSeq());
    m_tlsSwitchPending.store(true);
  }
  try {
    const std::vector<std::uint8_t> bytes = packet->Serialize();
    m_outgoing.insert(m_outgoing.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
    return 0;
  }
  // The packets queued behind this one (the answers to a batch of received
  // packets, say) go out with it in one write.
  if (m_outgoing.size() >= kFlushAt) {
    Flush();
  } else if (!m_flushQueued) {
    m_flushQueued = true;
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.Flush(); });
  }
  return 0;
}

void XOBRA_CVelkinIMConnectionThread::Flush() {
  m_flushQueued = false;
  if (m_outgoing.empty() || m_writeStalled) return;
  std::vector<std::uint8_t> bytes = std::move(m_outgoing);
  m_outgoing.clear();
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
  XOBRA_EVENT idle = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  m_writeIdle = idle;
  try {
    m_writeOp = m_socket->WriteAsync(std::move(bytes));
    m_lastSend.store(platform::Clock::NowTicks());
    m_writeOp->Completed(
        [this, size, idle](const platform::Ref<platform::AsyncOperation<std::uint32_t>>& op, platform::AsyncStatus status) {
          if ((status == platform::AsyncStatus::Completed && op->GetResults() != size) ||
              status == platform::AsyncStatus::Error) {
            PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
          }
          idle->Set();
        });
    // One write at a time: the next packets (or ping) wait until these are
    // on the wire, or until the thread is stopped. A peer that stops
    // reading must not hold the thread: a write that has not completed
    // within the request time-out fails the connection.
    if (platform::sync::WaitAny({idle.get(), GetStopEvent().get()}, WriteBoundMs()) == XOBRA_WAIT_TIMEOUT) {
      m_writeStalled = true;
      m_writeOp->Cancel();
      platform::sync::Wait(idle.get(), XOBRA_INFINITE);
      m_writeOp = nullptr;
      OnConnectionLost();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    idle->Set();
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
  }
}

std::uint32_t XOBRA_CVelkinIMConnectionThread::WriteBoundMs() const {
  return m_options.writeTimeoutMs > 0 ? static_cast<std::uint32_t>(m_options.writeTimeoutMs) : 1;
}

void XOBRA_CVelkinIMConnectionThread::OnPingTimer() {
  if (m_tlsOutstanding.load() || m_tlsSwitchPending.load() || m_pingQueued.load()) return;
  const std::int64_t now = platform::Clock::NowTicks();
  if (now - m_lastSend.load() <= m_pingPeriod.load()) return;
  m_pingQueued.store(true);
  PostSelf([](XOBRA_CVelkinIMConnectionThread& t) {
    t.m_pingQueued.store(false);
    if (!t.m_connected || t.m_tlsOutstanding.load() || t.m_tlsSwitchPending.load()) return;
    t.Send(std::make_shared<DwexMessagePing>());
  });
}

// ---- TLS ----

void XOBRA_CVelkinIMConnectionThread::StartTls() {
  XOBRA_EVENT idle = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  m_tlsIdle = idle;
  m_tlsOutstanding.store(true);
  m_tlsSwitchPending.store(false);
  try {
    m_tlsOp = m_socket->UpgradeToSslAsync(XOBRA_VelkinAddressHost(m_options.balancerAddress));
    m_tlsOp->Completed([this, idle](const platform::Ref<platform::AsyncAction>&, platform::AsyncStatus status) {
      if (status == platform::AsyncStatus::Completed) {
        PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnTlsResult(true); });
      } else if (status == platform::AsyncStatus::Error) {
        PostSelf([](XOBRA_CVelkinIMConnectionThread& t) {
          t.OnTlsResult(false);
          t.OnConnectionLost();
        });
      }
      idle->Set();
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    m_tlsOutstanding.store(false);
    idle->Set();
    PostSelf([](XOBRA_CVelkinIMConnectionThread& t) { t.OnConnectionLost(); });
  }
}

void XOBRA_CVelkinIMConnectionThread::OnTlsResult(bool ok) {
  m_tlsOutstanding.store(false);
  PostSession([ok](XOBRA_CVelkinIM& s) { s.OnTlsReady(ok); });
  if (ok) ReadSome();
  m_tlsOp = nullptr;
}

void XOBRA_CVelkinIMConnectionThread::OnConnectionLost() {
  if (m_lostReported) return;
  m_lostReported = true;
  m_connected = false;
  PostSession([](XOBRA_CVelkinIM& s) { s.OnConnectionError(kConnectionLost); });
}
