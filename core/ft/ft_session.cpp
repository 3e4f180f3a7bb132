/*
 * Receives files offered by another client: a session takes the offer, finds a connection, greets
 * the peer and fetches the files one after another. Connecting goes through up to three stages,
 * first the offered addresses, then own listeners the peer can reach, then a proxy, and the first
 * provider to pass Claim carries the rest. SetState is the gate for state changes: it checks the
 * step, runs OnStateChanged and reports to the IM. Provider operations complete on other threads,
 * so their handlers hold the session weakly and post back to the root thread, where the state is
 * checked again.
 */
#include "core/ft/ft_session.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/file_transfer_engine.h"
#include "core/model/cl_contact.h"
#include "core/runtime/helpers/date_time.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/text/text_functions.h"
#include "platform/core/exception.h"
#include "platform/storage/downloads_folder.h"
#include "platform/storage/safe_name.h"

namespace ft {

namespace {

using platform::AsyncStatus;
using platform::Ref;

// Both words are part of what the two clients say to each other. The peer's hello is compared in
// full with this word, a space and its login, so a change here ends transfers with clients that
// still send the old word.
const XOBRA_CString kHello(u"KWX_FT_HELLO");
const XOBRA_CString kGetFile(u"KWX_FT_GET_FILE");

// Puts exactly one space between the parts: the hello word and the login "ann" give "KWX_FT_HELLO
// ann". The same function builds the hello that is sent and the one that is expected, so both
// sides of the comparison keep one format.
XOBRA_CString Join(const XOBRA_CString& word, const XOBRA_CString& value) {
  std::u16string text(word.View());
  text += u' ';
  text += value.View();
  return XOBRA_CString(std::u16string_view(text));
}

using SessionFn = std::function<void(CFtSessionVelkin&)>;

// Runs `f` on the root thread while the session still exists; callable
// from any thread (it holds the session weakly and the poster by value).
void PostTo(const RootPoster& post, const std::weak_ptr<CFtSessionVelkin>& weak, SessionFn f) {
  // Without a poster, as for a session without an engine, the work is dropped, not run on the
  // calling thread.
  if (!post) return;
  post([weak, f = std::move(f)] {
    // The lock is taken when the posted work runs, not when it is posted, so waiting work does not
    // prolong the session's life. The strong pointer then holds the session until f returns.
    if (auto self = weak.lock()) f(*self);
  });
}

// Keeps the order of the device's list and drops empty and repeated addresses. StartMirror opens a
// listener per host and port, so a repeated host would try to bind the same port twice.
std::vector<XOBRA_CString> DeviceHosts() {
  std::vector<XOBRA_CString> hosts;
  for (const XOBRA_LocalAddress& entry : XOBRA_GetLocalAddresses()) {
    XOBRA_CString host(entry.address.View());
    if (host.IsEmpty() || std::find(hosts.begin(), hosts.end(), host) != hosts.end()) continue;
    hosts.push_back(host);
  }
  return hosts;
}

}  // namespace

// Returns 0 when the proxy accepted, otherwise the reason to finish with. A wrong length or no
// data counts as a peer that went away; a full header that does not load or is not a hello
// acknowledgement counts as a refusal.
std::int32_t FtCheckProxyAnswer(const std::uint8_t* data, std::size_t size) {
  if (size != kDwexHeaderSize || !data) return FtFinish::kPeerCancelled;
  dwex_packet_header_t header;
  if (!dwex_packet_header_t::Load(data, size, header) || !DwexMessageProxyHelloAck::CheckHeader(header)) {
    return FtFinish::kProxyRefused;
  }
  return 0;
}

// A hundredth of the total, kept between 100 and 100000 bytes: 5,000 bytes give 50 and so 100,
// 2,000,000 give 20,000, and 50,000,000 give 500,000 and so 100,000. The clamp comes before the
// cast, so even the largest total fits the 32-bit result.
std::int32_t FtChunkSizeFor(std::uint64_t totalSize) {
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(totalSize / 100, 100, 100000));
}

// ---- base ----

CFtSessionBase::CFtSessionBase(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact,
                               const platform::Guid& id, bool outgoing)
    : IFileTransferEngineSession(engine), m_contact(std::move(contact)), m_outgoing(outgoing), m_sessionId(id) {}

CFtSessionBase::~CFtSessionBase() { m_cancelSource.cancel(); }

// Null without a contact. SetState depends on this pointer and changes nothing without it.
std::shared_ptr<XOBRA_CIM> CFtSessionBase::GetIM() const { return m_contact ? m_contact->GetIM() : nullptr; }

XOBRA_CString CFtSessionBase::PeerLogin() const { return m_contact ? m_contact->GetLogin() : XOBRA_CString(); }

XOBRA_CString CFtSessionBase::OwnLogin() const {
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  std::shared_ptr<XOBRA_CIMLoginData> login = im ? im->GetLoginData() : nullptr;
  return login ? login->GetLogin() : XOBRA_CString();
}

void CFtSessionBase::Abort() { SetState(FtState::kFinished, FtFinish::kAbort); }

// Ignores records of another type. While the record is still in its initial wait it is only kept
// for the reports; the targets are taken when it is handed in again after the wait. FetchFile uses
// the file for an offer of one file and the folder for several.
void CFtSessionBase::SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) {
  auto peer = std::dynamic_pointer_cast<XOBRA_CFtOperationData>(record);
  if (!peer) return;
  m_operationData = record;
  if (!peer->IsInitialWait()) {
    m_saveFile = peer->GetTargetFile();
    m_saveFolder = peer->GetTargetFolder();
  }
}

// Finished can be reached from everywhere; apart from that the states go one way: Idle, one of the
// two offered states, Connecting, Transferring. Transferring and Finished fall to the default and
// have no other way on.
bool CFtSessionBase::IsAllowed(std::int32_t from, std::int32_t to) {
  if (to == FtState::kFinished) return true;
  switch (from) {
    case FtState::kIdle:
      return to == FtState::kOutgoingOffered || to == FtState::kIncomingOffered;
    case FtState::kOutgoingOffered:
    case FtState::kIncomingOffered:
      return to == FtState::kConnecting;
    case FtState::kConnecting:
      return to == FtState::kTransferring;
    default:
      return false;
  }
}

void CFtSessionBase::SetState(std::int32_t newState, std::int32_t reason) {
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  if (!im) return;
  // IsAllowed lets Finished follow Finished, so the comparison with the current state is what
  // makes the first finish final. A time-out or failed read that arrives after a cancel changes
  // neither the reason nor sends a second report.
  if (newState == m_state || !IsAllowed(m_state, newState)) return;
  const std::int32_t oldState = m_state;
  // State and stage are set before OnStateChanged, so code called from there already sees the new
  // state. Clearing the stage also means that whoever needs it after Connecting must have saved
  // it, as Claim does in m_pathStage.
  m_state = newState;
  m_connectStage = FtConnectStage::kNone;
  if (newState == FtState::kTransferring) {
    m_transferStartTick = XOBRA_GetTickCount();
    // A start tick of 0 means that no transfer began, and MakeStatistics then reports a duration
    // of 0. A real tick of 0 is therefore moved to 1.
    if (m_transferStartTick == 0) m_transferStartTick = 1;
  }
  OnStateChanged(newState, oldState, FtConnectStage::kNone, FtConnectStage::kNone);

  TransferEvent record;
  record.sessionId = m_sessionId;
  record.state = newState;
  record.reason = reason;
  record.files = m_files;
  record.operationData = m_operationData;
  // Statistics go with finish reasons 4 to 11 only, and MakeStatistics can still return null when
  // there is no contact.
  if (newState == FtState::kFinished && reason >= 4 && reason <= 11) record.statistics = MakeStatistics(reason);
  im->SendFileTransferMessage(PeerLogin(), m_sessionId, record);

  if (newState == FtState::kFinished) {
    const platform::Guid id = m_sessionId;
    // The removal is posted, not done here, because callers such as Accept and FetchFile are still
    // running in this session when SetState returns.
    PostToRoot([this, id] {
      if (m_engine) m_engine->RemoveSession(id);
    });
  }
}

void CFtSessionBase::SetConnectStage(std::int32_t newStage) {
  // Stages exist only while Connecting and are taken one at a time: none, direct, mirror, proxy. A
  // repeated or skipped stage is ignored, so StartMirror runs at most once per session.
  if (m_state != FtState::kConnecting) return;
  const std::int32_t oldStage = m_connectStage;
  const bool allowed = (oldStage == FtConnectStage::kNone && newStage == FtConnectStage::kDirect) ||
                       (oldStage == FtConnectStage::kDirect && newStage == FtConnectStage::kMirror) ||
                       (oldStage == FtConnectStage::kMirror && newStage == FtConnectStage::kProxy);
  if (!allowed) return;
  m_connectStage = newStage;
  OnStateChanged(FtState::kConnecting, FtState::kConnecting, newStage, oldStage);
}

void CFtSessionBase::ReportProgress(double percent) {
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  // Written as a negated comparison so that NaN is turned away too; percent < 0.0 would let it
  // through.
  if (!im || !(percent >= 0.0)) return;
  im->ReportFileTransferProgress(PeerLogin(), m_sessionId, percent);
}

// ---- own network ----

CFtSessionVelkin::CFtSessionVelkin(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact,
                                   const platform::Guid& id, bool outgoing, FtPeerOptions options)
    : CFtSessionBase(engine, std::move(contact), id, outgoing), m_options(std::move(options)) {}

CFtSessionVelkin::~CFtSessionVelkin() {
  // Cancelled here although the base destructor does it as well: that one runs only after this
  // class's own members are gone.
  m_cancelSource.cancel();
  if (m_connectTimer) m_connectTimer->Cancel();
  CloseConnections();
}

// The session must already be owned by a shared pointer, otherwise shared_from_this throws. It
// therefore cannot be used from a constructor or the destructor.
std::shared_ptr<CFtSessionVelkin> CFtSessionVelkin::Self() {
  return std::static_pointer_cast<CFtSessionVelkin>(shared_from_this());
}

CFtSessionVelkin::ProviderPtr CFtSessionVelkin::NewProvider() const {
  return std::make_shared<CFtProviderVelkin>(m_engine ? m_engine->GetPoster() : RootPoster(),
                                             m_options.providerTimeouts);
}

// Sorts the peer's messages by event code. Of code 4 only sub code 3 is acted on here, and unknown
// codes are ignored. OnOffer and OnProxyOffer check the state themselves, so a message that comes
// too early or twice has no effect.
void CFtSessionVelkin::OnTransferEvent(const XOBRA_CFtTransferData& record) {
  switch (record.eventCode) {
    case 0:
      OnOffer(record);
      break;
    case 2:
      SetState(FtState::kFinished, FtFinish::kCancel);
      break;
    case 3:
      SetState(FtState::kFinished, FtFinish::kPeerCancelled);
      break;
    case 4:
      if (record.subCode == 3) OnProxyOffer(record);
      break;
    default:
      break;
  }
}

void CFtSessionVelkin::OnOffer(const XOBRA_CFtTransferData& record) {
  if (m_state != FtState::kIdle) return;
  std::uint64_t total = 0;
  bool overflow = false;
  for (const FtFileEntry& file : record.files) {
    // Tests before adding, because the unsigned sum would wrap silently. With the total 5 below
    // the maximum, a file of 5 bytes still fits and one of 6 sets the flag. The flag stays set,
    // whatever the wrapped total looks like afterwards.
    if (total > UINT64_MAX - file.size) overflow = true;
    total += file.size;
  }
  m_transferKey = record.transferKey;
  if (overflow) return;  // a size no file system holds: the offer is not shown
  m_files = record.files;
  m_totalSize = total;
  m_addresses = record.addresses;
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  // An offer without files, addresses or a logged-in user stays in Idle, so Accept refuses it.
  if (m_files.empty() || m_addresses.empty() || !im || !im->GetLoginData()) return;
  SetState(FtState::kIncomingOffered, 0);
}

// Starts the direct stage. True means that the offer was open for accepting, not that a connection
// exists: when the attempt cannot be started the session is already finished with Abort and the
// result is still true.
bool CFtSessionVelkin::Accept() {
  if (m_state != FtState::kIncomingOffered) return false;
  try {
    SetState(FtState::kConnecting, 0);
    SetConnectStage(FtConnectStage::kDirect);
    ProviderPtr provider = NewProvider();
    // Listed before the attempt starts, so that finishing the session or losing to another
    // connection closes this provider even while it is still connecting.
    m_connecting.push_back(provider);
    auto op = CFtProviderVelkin::ConnectToAny(provider, m_addresses, m_cancelSource.get_token());
    if (!op) throw platform::Exception(platform::E_FAIL);
    // Poster and weak pointer are copied out on the root thread because the handler runs elsewhere
    // and must not touch the session's members. A canceled attempt needs no branch: the token is
    // cancelled only when the session finishes or is destroyed.
    const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
    std::weak_ptr<CFtSessionVelkin> weak = Self();
    op->Completed([post, weak](const Ref<CFtProviderVelkin::ConnectOperation>& o, AsyncStatus status) {
      if (status == AsyncStatus::Completed) {
        Ref<FtProviderConnectResult> result = o->GetResults();
        ProviderPtr connected = result ? result->provider : nullptr;
        if (!connected) return;  // the time-out ends the session
        PostTo(post, weak, [connected](CFtSessionVelkin& s) {
          if (s.m_state == FtState::kConnecting) s.StartHandshake(connected);
        });
      } else if (status == AsyncStatus::Error) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.OnDirectConnectFailed(); });
      }
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    SetState(FtState::kFinished, FtFinish::kAbort);
  }
  return true;
}

// A failed direct attempt is not the end: moving to the mirror stage makes OnStateChanged open the
// listeners. By the time this runs the session may have finished, hence the check of the state
// first.
void CFtSessionVelkin::OnDirectConnectFailed() {
  if (m_state != FtState::kConnecting) return;
  if (m_connectStage == FtConnectStage::kDirect) {
    SetConnectStage(FtConnectStage::kMirror);
  } else if (m_connectStage == FtConnectStage::kProxy) {
    SetState(FtState::kFinished, FtFinish::kProxyFailed);
  }
}

// Returns false once the session is finished. CancelByUser follows the same steps and differs in
// the finish reason alone.
bool CFtSessionVelkin::Cancel() {
  if (m_state == FtState::kFinished) return false;
  SendStop();
  SetState(FtState::kFinished, FtFinish::kCancel);
  return true;
}

bool CFtSessionVelkin::CancelByUser() {
  if (m_state == FtState::kFinished) return false;
  SendStop();
  SetState(FtState::kFinished, FtFinish::kCancelByUser);
  return true;
}

void CFtSessionVelkin::OnStateChanged(std::int32_t newState, std::int32_t, std::int32_t newStage, std::int32_t) {
  if (newState == FtState::kConnecting) {
    StartConnectTimer();
    // SetState passes no stage, so this is true only for the step that SetConnectStage makes from
    // direct to mirror.
    if (newStage == FtConnectStage::kMirror) StartMirror();
  } else if (newState == FtState::kTransferring) {
    StopConnectTimer();
    // Leaving Connecting: every listener and attempt but the winner ends.
    for (const auto& result : m_listeners) {
      if (result && result->provider && result->provider != m_connection) result->provider->Close();
    }
    for (const auto& attempt : m_connecting) {
      if (attempt != m_connection) attempt->Close();
    }
  } else if (newState == FtState::kFinished) {
    // The token is cancelled before the connections are closed, so waiting operations end as
    // canceled, which their handlers ignore, and not as errors of a closed connection.
    m_cancelSource.cancel();
    StopConnectTimer();
    SendStop();
    CloseConnections();
  }
}

void CFtSessionVelkin::StartConnectTimer() {
  // OnStateChanged comes here again at each stage change. The first timer keeps running, so one
  // time limit covers the direct, mirror and proxy stages together.
  if (m_connectTimer) return;
  const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
  std::weak_ptr<CFtSessionVelkin> weak = Self();
  m_connectTimer = platform::threading::ThreadPoolTimer::CreateTimer(
      [post, weak](const Ref<platform::threading::ThreadPoolTimer>&) {
        PostTo(post, weak, [](CFtSessionVelkin& s) {
          // Cancelling the timer cannot take back work it has already posted, so the state is
          // checked again on the root thread. A session that reached Transferring in the meantime
          // goes on.
          if (s.m_state == FtState::kConnecting) s.SetState(FtState::kFinished, FtFinish::kPeerCancelled);
        });
      },
      std::chrono::milliseconds(m_options.connectTimeoutMs));
}

void CFtSessionVelkin::StopConnectTimer() {
  if (m_connectTimer) m_connectTimer->Cancel();
}

// The winning connection is closed separately because a listener's provider can win before
// OnMirrorReady has put it into m_listeners. Usually it is in one of the lists too, so Close may
// be called more than once on the same provider.
void CFtSessionVelkin::CloseConnections() {
  for (const auto& result : m_listeners) {
    if (result && result->provider) result->provider->Close();
  }
  for (const auto& attempt : m_connecting) attempt->Close();
  if (m_connection) m_connection->Close();
}

void CFtSessionVelkin::SendStop() {
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  if (!im) return;
  XOBRA_CFtTransferData record;
  record.eventCode = 2;
  record.login = PeerLogin();
  record.transferKey = m_transferKey;
  record.transferKind = tkPeerVelkin;
  im->SendFileTransferRequest(record);
}

// ---- mirror ----

void CFtSessionVelkin::StartMirror() {
  // One listener is opened for each pair of host and port: 2 hosts and 3 ports give 6. Without a
  // host nothing is started, and the session stays in the mirror stage until a proxy offer or the
  // connect time-out.
  const std::vector<XOBRA_CString> hosts = m_options.localHosts ? m_options.localHosts() : DeviceHosts();
  if (hosts.empty()) return;
  // Gathers the outcomes of all listeners. Their handlers may run on different threads at the same
  // time, so the count and the list change under the lock only.
  struct Collector {
    std::mutex lock;
    std::size_t pending = 0;
    std::vector<Ref<FtProviderConnectResult>> results;
  };
  auto collector = std::make_shared<Collector>();
  std::vector<std::pair<ProviderPtr, Ref<CFtProviderVelkin::ConnectOperation>>> started;
  const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
  std::weak_ptr<CFtSessionVelkin> weak = Self();
  // The provider already calls this on the root thread, so the session can be used directly
  // without posting. A peer that arrives after the session is gone finds nobody to take it and is
  // closed.
  auto onConnection = [weak](const ProviderPtr& provider) {
    if (auto self = weak.lock()) {
      self->OnPeerConnected(provider);
    } else {
      provider->Close();
    }
  };
  try {
    for (const XOBRA_CString& host : hosts) {
      for (const XOBRA_CString& port : m_options.mirrorPorts) {
        ProviderPtr provider = NewProvider();
        provider->SetHost(host);
        provider->SetPort(port);
        auto op = CFtProviderVelkin::Listen(provider, onConnection, m_cancelSource.get_token());
        if (!op) throw platform::Exception(platform::E_FAIL);
        started.emplace_back(provider, op);
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // The providers opened so far are not in m_listeners yet, so the closing done by SetState
    // would miss them.
    for (auto& [provider, op] : started) provider->Close();
    SetState(FtState::kFinished, FtFinish::kAbort);
    return;
  }
  // The full count must stand before the first handler is attached: the operations are already
  // running, and a handler may be called at once. Counting up in the loop could reach 0 after the
  // first listener and report too early.
  collector->pending = started.size();
  for (auto& entry : started) {
    ProviderPtr provider = entry.first;
    entry.second->Completed([collector, post, weak, provider](const Ref<CFtProviderVelkin::ConnectOperation>& o,
                                                              AsyncStatus status) {
      Ref<FtProviderConnectResult> result = status == AsyncStatus::Completed ? o->GetResults() : nullptr;
      if (!result) provider->Close();
      std::vector<Ref<FtProviderConnectResult>> all;
      {
        std::lock_guard<std::mutex> g(collector->lock);
        if (result) collector->results.push_back(result);
        // Failures count down too. Of 4 listeners with one failure, the handler that comes last,
        // whichever it is, passes on the 3 results.
        if (--collector->pending != 0) return;
        all = collector->results;
      }
      PostTo(post, weak, [all](CFtSessionVelkin& s) { s.OnMirrorReady(all); });
    });
  }
}

void CFtSessionVelkin::OnMirrorReady(const std::vector<Ref<FtProviderConnectResult>>& results) {
  if (m_state != FtState::kConnecting) {
    // These listeners were never put into m_listeners, so nobody else would close them after the
    // session has left Connecting.
    for (const auto& r : results) r->provider->Close();
    return;
  }
  FtAddressList endpoints;
  for (const auto& r : results) {
    const std::string text = platform::Utf16ToUtf8(r->port.View());
    int port = 0;
    try {
      // Throws for text that does not start with a number or exceeds an int. Both become 0, and
      // such an endpoint is not offered to the peer.
      port = std::stoi(text);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      port = 0;
    }
    if (port <= 0) continue;
    endpoints.push_back(FtPeerAddress{r->host, port});
    m_listeners.push_back(r);
  }
  // The listeners are recorded before this check, so they are closed later even if the session has
  // moved on to the proxy stage and no longer announces them. With no usable listener the message
  // still goes out, with an empty list.
  if (m_connectStage != FtConnectStage::kMirror || m_outgoing) return;
  std::shared_ptr<XOBRA_CIM> im = GetIM();
  if (!im) return;
  XOBRA_CFtTransferData record;
  record.eventCode = 4;
  record.subCode = FtConnectStage::kMirror;
  record.login = PeerLogin();
  record.transferKey = m_transferKey;
  record.addresses = endpoints;
  record.transferKind = tkPeerVelkin;
  im->SendFileTransferRequest(record);
}

void CFtSessionVelkin::OnPeerConnected(const ProviderPtr& provider) {
  // A peer is taken from a listener in the mirror stage only. Once the proxy stage has begun, a
  // late arrival is closed.
  if (m_state != FtState::kConnecting || m_connectStage != FtConnectStage::kMirror || m_outgoing || !m_contact) {
    provider->Close();
    return;
  }
  StartHandshake(provider);
}

// ---- proxy ----

void CFtSessionVelkin::OnProxyOffer(const XOBRA_CFtTransferData& record) {
  if (m_state != FtState::kConnecting || m_connectStage != FtConnectStage::kMirror || m_outgoing) return;
  try {
    // The stage moves first, because OnProxyConnected accepts a connection in the proxy stage
    // only.
    SetConnectStage(FtConnectStage::kProxy);
    m_addresses = record.addresses;
    // Only the id is replaced, the one the proxy hello carries. The number stays as OnOffer stored
    // it and is used for the statistics.
    m_transferKey.id = record.transferKey.id;
    ProviderPtr provider = NewProvider();
    m_connecting.push_back(provider);
    auto op = CFtProviderVelkin::ConnectToAny(provider, m_addresses, m_cancelSource.get_token());
    if (!op) throw platform::Exception(platform::E_FAIL);
    const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
    std::weak_ptr<CFtSessionVelkin> weak = Self();
    op->Completed([post, weak, provider](const Ref<CFtProviderVelkin::ConnectOperation>&, AsyncStatus status) {
      if (status == AsyncStatus::Completed) {
        PostTo(post, weak, [provider](CFtSessionVelkin& s) { s.OnProxyConnected(provider); });
      } else if (status == AsyncStatus::Error) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kProxyFailed); });
      }
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    SetState(FtState::kFinished, FtFinish::kPeerCancelled);
  }
}

void CFtSessionVelkin::OnProxyConnected(const ProviderPtr& provider) {
  // The connection may complete after the session has finished, so everything is checked again on
  // the root thread before the peer is told and the hello is sent.
  if (m_state != FtState::kConnecting || m_connectStage != FtConnectStage::kProxy || m_outgoing || !m_contact) {
    provider->Close();
    return;
  }
  if (m_connection) {
    // A peer reached a listener first: the late proxy connection loses.
    provider->Close();
    return;
  }
  try {
    std::shared_ptr<XOBRA_CIM> im = GetIM();
    if (!im) return;
    XOBRA_CFtTransferData record;
    record.eventCode = 4;
    record.subCode = FtConnectStage::kProxy;
    record.login = PeerLogin();
    record.transferKey = m_transferKey;
    record.addresses = m_addresses;
    record.files = m_files;
    record.transferKind = tkPeerVelkin;
    im->SendFileTransferRequest(record);

    DwexProxySessionId id{};
    const auto bytes = m_transferKey.id.ToBytes();
    std::copy(bytes.begin(), bytes.end(), id.begin());
    DwexMessageProxyHello hello(id);
    const std::vector<std::uint8_t> wire = hello.Serialize();
    auto buffer = std::make_shared<XOBRA_CReaderWriter>();
    buffer->Write(wire.data(), static_cast<int>(wire.size()));

    // The token is taken on the root thread and copied into the handler, so the read that follows
    // the send can be started from another thread without going through the session.
    const platform::cancellation_token token = m_cancelSource.get_token();
    auto send = CFtProviderVelkin::SendBuffer(provider, buffer, token);
    if (!send) throw platform::Exception(platform::E_FAIL);
    const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
    std::weak_ptr<CFtSessionVelkin> weak = Self();
    send->Completed([post, weak, provider, token](const Ref<CFtProviderVelkin::ResultOperation>&,
                                                  AsyncStatus status) {
      if (status == AsyncStatus::Canceled) return;
      if (status != AsyncStatus::Completed) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kProxyFailed); });
        return;
      }
      // Reads exactly one header and no more: what follows on this connection is already the
      // peer's hello, which StartHandshake reads.
      auto read = CFtProviderVelkin::ReceiveBytes(provider, kDwexHeaderSize, token);
      if (!read) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kProxyFailed); });
        return;
      }
      read->Completed([post, weak, provider](const Ref<CFtProviderVelkin::ResultOperation>& r, AsyncStatus st) {
        if (st == AsyncStatus::Completed) {
          Ref<FtProviderVelkinResult> answer = r->GetResults();
          PostTo(post, weak, [provider, answer](CFtSessionVelkin& s) { s.OnProxyAnswer(provider, answer); });
        } else if (st == AsyncStatus::Error) {
          // A short answer (the proxy closed early) is not a proxy answer.
          const std::int32_t reason =
              r->ErrorCode() == FtProviderError::kRead ? FtFinish::kPeerCancelled : FtFinish::kProxyFailed;
          PostTo(post, weak, [reason](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, reason); });
        }
      });
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    SetState(FtState::kFinished, FtFinish::kAbort);
  }
}

void CFtSessionVelkin::OnProxyAnswer(const ProviderPtr& provider, const Ref<FtProviderVelkinResult>& answer) {
  if (m_state != FtState::kConnecting) return;
  // A missing answer becomes empty data, which FtCheckProxyAnswer turns into a finish reason
  // because of its length.
  XOBRA_CReaderWriter data = answer ? answer->data : XOBRA_CReaderWriter();
  const std::int32_t refused = FtCheckProxyAnswer(data.GetData(), static_cast<std::size_t>(data.GetSize()));
  if (refused != 0) {
    SetState(FtState::kFinished, refused);
    return;
  }
  StartHandshake(provider);
}

// ---- handshake and files ----

bool CFtSessionVelkin::Claim(const ProviderPtr& provider) {
  // The first provider to get here wins, and a different one that comes later is closed. The same
  // provider may claim again and passes.
  if (m_connection && m_connection != provider) {
    provider->Close();
    return false;
  }
  if (!m_connection) {
    m_connection = provider;
    // Saved now because SetState clears the stage on the way to Transferring, while MakeStatistics
    // needs the path when the session ends.
    m_pathStage = m_connectStage;
    for (const auto& result : m_listeners) {
      if (result && result->provider && result->provider != provider) result->provider->Close();
    }
    for (const auto& attempt : m_connecting) {
      if (attempt != provider) attempt->Close();
    }
  }
  return true;
}

// Direct, mirror and proxy connections all meet here. The own hello is sent first and the peer's
// is read once the send has completed; the transfer starts only when OnHandshakeReply finds the
// expected text.
void CFtSessionVelkin::StartHandshake(const ProviderPtr& provider) {
  if (!provider || !m_contact) return;
  if (!Claim(provider)) return;
  try {
    const XOBRA_CString expected = Join(kHello, PeerLogin());
    // Set once from the size of all files together, since the same connection and chunk size serve
    // every file of the offer.
    provider->SetChunkSize(FtChunkSizeFor(m_totalSize));
    const platform::cancellation_token token = m_cancelSource.get_token();
    auto send = CFtProviderVelkin::SendText(provider, Join(kHello, OwnLogin()), token);
    if (!send) throw platform::Exception(platform::E_FAIL);
    const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
    std::weak_ptr<CFtSessionVelkin> weak = Self();
    send->Completed([post, weak, provider, token, expected](const Ref<CFtProviderVelkin::ResultOperation>&,
                                                            AsyncStatus status) {
      if (status == AsyncStatus::Canceled) return;
      if (status != AsyncStatus::Completed) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kAbort); });
        return;
      }
      auto read = CFtProviderVelkin::ReceiveText(provider, token);
      if (!read) {
        PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kAbort); });
        return;
      }
      read->Completed([post, weak, provider](const Ref<CFtProviderVelkin::ResultOperation>& r, AsyncStatus st) {
        if (st == AsyncStatus::Canceled) return;
        if (st != AsyncStatus::Completed) {
          PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kAbort); });
          return;
        }
        Ref<FtProviderVelkinResult> reply = r->GetResults();
        const XOBRA_CString text = reply ? reply->text : XOBRA_CString();
        PostTo(post, weak, [provider, text](CFtSessionVelkin& s) { s.OnHandshakeReply(provider, text); });
      });
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    SetState(FtState::kFinished, FtFinish::kAbort);
  }
}

void CFtSessionVelkin::OnHandshakeReply(const ProviderPtr& provider, const XOBRA_CString& reply) {
  // Drops a reply that arrives after the session has left Connecting or that belongs to a provider
  // other than the claimed one.
  if (m_state != FtState::kConnecting || provider != m_connection) return;
  // Same characters, same case.
  if (reply.IsEmpty() || reply != Join(kHello, PeerLogin())) {
    SetState(FtState::kFinished, FtFinish::kPeerCancelled);
    return;
  }
  // The state must change before the first fetch: FetchFile does nothing outside Transferring,
  // which also covers a SetState that had no effect.
  SetState(FtState::kTransferring, 0);
  FetchFile(provider, 0);
}

// Fetches one file and, once it has arrived, is posted again with the next index, so the files
// come strictly one after another over one connection. An index past the last file means that all
// have arrived and finishes the session.
void CFtSessionVelkin::FetchFile(const ProviderPtr& provider, std::size_t index) {
  if (m_state != FtState::kTransferring || provider != m_connection) return;
  if (index >= m_files.size()) {
    SetState(FtState::kFinished, FtFinish::kCompleted);
    return;
  }
  const FtFileEntry entry = m_files[index];
  std::uint64_t before = 0;  // the bytes of the files fetched before this one
  // For files of 300, 500 and 200 bytes, index 2 gives 800. Progress within that file is counted
  // from there and ends at 1000.
  for (std::size_t i = 0; i < index; ++i) before += m_files[i].size;
  try {
    // The target first, so that no file is asked for that has nowhere to go.
    Ref<platform::storage::StorageFile> target;
    if (m_files.size() == 1) {
      target = m_saveFile;
    } else {
      // The peer chose this name, so it is escaped before it names a local file, and a unique name
      // keeps an existing file from being replaced. The request to the peer below uses the name as
      // offered, since that is the one it knows.
      const platform::String name = platform::storage::EscapeFileName(entry.name.View());
      Ref<platform::storage::StorageFolder> folder = m_saveFolder;
      if (!folder) folder = m_options.downloads ? m_options.downloads() : platform::storage::DownloadsFolder::GetFolder();
      if (folder) target = folder->CreateFile(name, platform::storage::CreationCollisionOption::GenerateUniqueName);
    }
    if (!target) throw platform::Exception(-1);

    const platform::cancellation_token token = m_cancelSource.get_token();
    auto send = CFtProviderVelkin::SendText(provider, Join(kGetFile, entry.name), token);
    if (!send) throw platform::Exception(-1);
    const RootPoster post = m_engine ? m_engine->GetPoster() : RootPoster();
    std::weak_ptr<CFtSessionVelkin> weak = Self();
    auto fail = [post, weak] {
      PostTo(post, weak, [](CFtSessionVelkin& s) { s.SetState(FtState::kFinished, FtFinish::kAbort); });
    };
    // The entry, the target and the offset are captured by value, because this handler runs off
    // the root thread and must not read m_files or other members.
    send->Completed([post, weak, provider, token, target, entry, index, before, fail](
                        const Ref<CFtProviderVelkin::ResultOperation>&, AsyncStatus status) {
      if (status == AsyncStatus::Canceled) return;
      if (status != AsyncStatus::Completed) {
        fail();
        return;
      }
      auto receive = CFtProviderVelkin::ReceiveFile(provider, target, entry.size, token);
      if (!receive) {
        fail();
        return;
      }
      // The read starts before this handler is attached, so its first
      // reports may be gone: the progress is taken from the bytes of this
      // file received so far (after the files before it), never summed
      // from steps.
      receive->Progress([post, weak, before](const auto&, const Ref<ProgressData>& p) {
        const std::uint64_t received = before + (p ? p->receivedSize : 0);
        PostTo(post, weak, [received](CFtSessionVelkin& s) { s.OnFileProgress(received); });
      });
      const std::uint64_t through = before + entry.size;
      receive->Completed([post, weak, provider, index, through, fail](const auto&, AsyncStatus st) {
        if (st == AsyncStatus::Completed) {
          // A file read whole counts whole, whatever reports were missed.
          PostTo(post, weak, [provider, index, through](CFtSessionVelkin& s) {
            s.OnFileProgress(through);
            s.FetchFile(provider, index + 1);
          });
        } else if (st == AsyncStatus::Error) {
          fail();
        }
      });
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    SetState(FtState::kFinished, FtFinish::kAbort);
  }
}

void CFtSessionVelkin::OnFileProgress(std::uint64_t received) {
  // Reports are posted and may come late or repeated, so only a higher count is taken and the
  // progress never goes back. With a total of 1000, a count of 850 reports 85 percent, and a
  // report of 820 after it is dropped.
  if (m_state != FtState::kTransferring || received <= m_receivedSize) return;
  m_receivedSize = received;
  if (m_totalSize == 0) return;
  ReportProgress(static_cast<double>(m_receivedSize) / static_cast<double>(m_totalSize) * 100.0);
}

std::shared_ptr<IMStat::TalkSuccess> CFtSessionVelkin::MakeStatistics(std::int32_t reason) {
  if (!m_contact) return nullptr;
  auto record = std::make_shared<IMStat::TalkSuccess>();
  record->Id = m_transferKey.number;
  const XOBRA_CString peer = PeerLogin();
  const XOBRA_CString own = OwnLogin();
  // The two logins are ordered by the direction of the transfer, not by who writes the record: for
  // a received file the peer is the sender and stands in Login.
  record->Login = m_outgoing ? own : peer;  // from
  record->Peer = m_outgoing ? peer : own;   // to
  record->SessionId = XOBRA_GuidToHex(m_sessionId);
  record->Duration =
      m_transferStartTick == 0 ? 0 : static_cast<std::int64_t>(XOBRA_GetTickCount() - m_transferStartTick);
  std::uint32_t flags = FtStatFlags::kPeer;
  if (m_outgoing) flags |= FtStatFlags::kOutgoing;
  if (reason == FtFinish::kProxyRefused) flags |= FtStatFlags::kProxyRefused;
  // Reasons 6 to 10 count as failed. A record can also be made for 4, 5 or 11, which do not set
  // this flag.
  if (reason >= 6 && reason <= 10) flags |= FtStatFlags::kFailed;
  if (reason == FtFinish::kCompleted) flags |= FtStatFlags::kCompleted;
  // The path of the connection that carried the transfer.
  if (m_pathStage == FtConnectStage::kDirect) flags |= FtStatFlags::kDirect;
  // The stage comes from Claim. When no connection was ever claimed, none of the three path flags
  // is set.
  if (m_pathStage == FtConnectStage::kMirror) flags |= FtStatFlags::kMirror;
  if (m_pathStage == FtConnectStage::kProxy) flags |= FtStatFlags::kProxy;
  record->Flags = flags;
  return record;
}

// ---- registration ----

void RegisterPeerSessionMakers(FtPeerOptions options) {
  // The maker keeps its own copy of the options and gives every new session a copy, so the
  // caller's object need not outlive this call.
  RegisterSessionMaker(tkPeerVelkin, [options](CFileTransferEngine* engine,
                                               const std::shared_ptr<XOBRA_CCLContact>& contact,
                                               const platform::Guid& id,
                                               bool outgoing) -> std::shared_ptr<IFileTransferEngineSession> {
    return std::make_shared<CFtSessionVelkin>(engine, contact, id, outgoing, options);
  });
  // The second kind of peer session is created without the options; they apply to the first kind
  // alone.
  RegisterSessionMaker(tkPeerTazu, [](CFileTransferEngine* engine, const std::shared_ptr<XOBRA_CCLContact>& contact,
                                      const platform::Guid& id,
                                      bool outgoing) -> std::shared_ptr<IFileTransferEngineSession> {
    return std::make_shared<CFtSessionTazu>(engine, contact, id, outgoing);
  });
}

}  // namespace ft
