/*
 * Turns GUI requests and network events into calls on the sessions held in m_sessions. A GUI
 * request becomes an operation record that is read first, then handed to the session with the
 * request's id or used to make one. A network event is matched by transfer key and contact, or
 * makes an incoming session if it is an offer. Makers come from a locked process-wide table that
 * each engine copies at construction, so its own lookups need no lock. A session enters the list
 * before it is driven, so calls back into the engine can find it.
 */
#include "core/ft/file_transfer_engine.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/tazu_image_source.h"
#include "core/ft/fs_session.h"
#include "core/ft/ft_session.h"
#include "core/model/cl_contact.h"

namespace ft {

namespace {

// The lock guards the map, because registration and the copy made by an engine's constructor may
// happen on different threads.
struct MakerTable {
  std::mutex lock;
  std::map<std::int32_t, SessionMaker> makers;
};

// Adapts a session class to SessionMaker. The class needs a constructor taking (engine, contact,
// id, outgoing) in that order. The lambda captures nothing, so it can be copied into any number of
// engines.
template <class Session>
SessionMaker MakerOf() {
  return [](CFileTransferEngine* engine, const std::shared_ptr<XOBRA_CCLContact>& contact, const platform::Guid& id,
            bool outgoing) -> std::shared_ptr<IFileTransferEngineSession> {
    return std::make_shared<Session>(engine, contact, id, outgoing);
  };
}

// Function-local statics build the table on first use, so a static initializer in another object
// file can already register a maker. The defaults are filled in once, before a caller gets the
// table, so they cannot overwrite a maker registered later.
MakerTable& Makers() {
  static MakerTable table;
  static const bool filled = [] {
    table.makers[tkPeerVelkin] = MakerOf<CFtSessionVelkin>();
    table.makers[tkPeerTazu] = MakerOf<CFtSessionTazu>();
    table.makers[tkFilesVelkin] = MakerOf<CFsSessionVelkin>();
    table.makers[tkFilesTazu] = MakerOf<CFsSessionTazu>();
    return true;
  }();
  static_cast<void>(filled);
  return table;
}

// Two different contact objects still match when login and network session agree. An empty contact
// matches nothing, not even another empty one.
bool SameContact(const std::shared_ptr<XOBRA_CCLContact>& a, const std::shared_ptr<XOBRA_CCLContact>& b) {
  if (!a || !b) return false;
  if (a == b) return true;
  return a->GetLogin() == b->GetLogin() && a->GetIM() == b->GetIM();
}

bool PostToProcessRoot(std::function<void()> f) {
  std::shared_ptr<CRootDispatcher> root = XOBRA_GetRootDispatcher();
  if (!root || !f) return false;
  // The dispatcher's queue takes a callable with an integer result, so the function is wrapped to
  // return 0. A nonzero answer from Post is taken as queued.
  return root->Post([call = std::move(f)]() -> std::int32_t {
           call();
           return 0;
         }) != 0;
}

}  // namespace

// An empty maker is accepted and switches the kind off, since the creating methods treat it like a
// missing entry. Engines that already exist keep their own copy of the table.
void RegisterSessionMaker(std::int32_t kind, SessionMaker maker) {
  MakerTable& table = Makers();
  std::lock_guard<std::mutex> guard(table.lock);
  table.makers[kind] = std::move(maker);
}

void IFileTransferEngineSession::PostToRoot(std::function<void()> f) {
  if (!m_engine || !f) return;
  // The session must already be owned by a shared pointer: during its constructor the weak pointer
  // is empty, and the function would never run.
  std::weak_ptr<IFileTransferEngineSession> weak = weak_from_this();
  m_engine->PostToCore([weak, call = std::move(f)] {
    // The locked pointer keeps the session alive for the whole call, even if the function makes
    // the engine remove it.
    if (auto self = weak.lock()) call();
  });
}

CFileTransferEngine::CFileTransferEngine(FileTransferEngineOptions options)
    : m_options(std::move(options)), m_neverSet(XOBRA_CreateEvent(nullptr, true, false, nullptr)) {
  MakerTable& table = Makers();
  std::lock_guard<std::mutex> guard(table.lock);
  m_makers = table.makers;
}

CFileTransferEngine::~CFileTransferEngine() {
  // Another holder's shared pointer can keep a session alive after the engine, so the plain back
  // pointer is cleared first. Unlike Shutdown, this does not abort the sessions.
  for (const SessionPtr& session : m_sessions) session->DetachEngine();
  m_sessions.clear();
}

void CFileTransferEngine::SetSessionMaker(std::int32_t kind, SessionMaker maker) { m_makers[kind] = std::move(maker); }

// The fallback is a plain function that looks up the root dispatcher at each call, so it holds no
// pointer to this engine and can be kept by work that outlasts it.
RootPoster CFileTransferEngine::GetPoster() const {
  if (m_options.post) return m_options.post;
  return &PostToProcessRoot;
}

bool CFileTransferEngine::PostToCore(std::function<void()> f) const {
  if (!f) return false;
  if (m_options.post) return m_options.post(std::move(f));
  return PostToProcessRoot(std::move(f));
}

XOBRA_EVENT CFileTransferEngine::GetStopEvent() const {
  if (m_options.stopEvent) return m_options.stopEvent();
  if (std::shared_ptr<CRootDispatcher> root = XOBRA_GetRootDispatcher()) return root->GetStopEvent();
  return m_neverSet;
}

XOBRA_ProxyInfo CFileTransferEngine::GetProxy() const {
  if (m_options.proxy) return m_options.proxy();
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) return settings->GetProxySettings();
  return XOBRA_ProxyInfo();
}

// ---- lookups ----

CFileTransferEngine::SessionPtr CFileTransferEngine::FindSession(const platform::Guid& id) const {
  for (const SessionPtr& session : m_sessions) {
    if (session->GetId() == id) return session;
  }
  return nullptr;
}

CFileTransferEngine::SessionPtr CFileTransferEngine::FindSessionByTransferKey(
    const TransferKey& key, const std::shared_ptr<XOBRA_CCLContact>& contact) const {
  for (const SessionPtr& session : m_sessions) {
    if (key == session->GetTransferKey() && SameContact(contact, session->GetContact())) return session;
  }
  return nullptr;
}

void CFileTransferEngine::RemoveSession(const platform::Guid& id) {
  // Sessions leave the list here; one that is destroyed as a result may not
  // run its destructor inside the erase.
  std::vector<SessionPtr> removed;
  // The matches must survive intact at the tail, which std::remove_if would not promise. Removing
  // B from [A, B, C] gives [A, C, B]; B then moves to the local vector and the list shrinks to [A,
  // C]. B's reference is dropped on return, when the list is consistent again. A session that
  // removes itself needs another shared pointer to outlive this call.
  auto it = std::stable_partition(m_sessions.begin(), m_sessions.end(),
                                  [&](const SessionPtr& s) { return !(s->GetId() == id); });
  removed.assign(std::make_move_iterator(it), std::make_move_iterator(m_sessions.end()));
  m_sessions.erase(it, m_sessions.end());
}

// ---- sessions ----

bool CFileTransferEngine::CreateSession(const std::shared_ptr<XOBRA_CCLContact>& contact, std::int32_t kind,
                                        const platform::Guid& id,
                                        const std::shared_ptr<XOBRA_IFileOperationData>& operation, bool start) {
  // The start flag also serves as the direction: a session made here without starting is an
  // incoming one. Only the private method can make an outgoing session that is not started.
  return CreateSessionImpl(contact, kind, id, operation, start, start);
}

// Refuses before anything is registered, so a false from these checks leaves the list unchanged. A
// false from Start is different: the session stays in the list and its id stays taken.
bool CFileTransferEngine::CreateSessionImpl(const std::shared_ptr<XOBRA_CCLContact>& contact, std::int32_t kind,
                                            const platform::Guid& id,
                                            const std::shared_ptr<XOBRA_IFileOperationData>& operation, bool outgoing,
                                            bool start) {
  if (FindSession(id)) return false;
  // The Tazu peer kind is made only for the network's events.
  if (kind == tkPeerTazu) return false;
  auto maker = m_makers.find(kind);
  if (maker == m_makers.end() || !maker->second || !contact) return false;
  SessionPtr session = maker->second(this, contact, id, outgoing);
  if (!session || !contact->GetIM()) return false;
  m_sessions.push_back(session);
  // The record goes in before Start, so the session has its request data when it begins.
  session->SetOperationData(operation);
  if (start) return session->Start();
  return true;
}

bool CFileTransferEngine::AcceptTransfer(const platform::Guid& id,
                                         const std::shared_ptr<XOBRA_IFileOperationData>& operation) {
  SessionPtr session = FindSession(id);
  if (!session) return false;
  // The new record replaces the earlier one even if Accept then answers false. Callers cannot tell
  // that false from a missing session.
  session->SetOperationData(operation);
  return session->Accept();
}

bool CFileTransferEngine::CancelTransfer(const platform::Guid& id) {
  SessionPtr session = FindSession(id);
  return session ? session->Cancel() : false;
}

bool CFileTransferEngine::CancelTransferByUser(const platform::Guid& id) {
  SessionPtr session = FindSession(id);
  return session ? session->CancelByUser() : false;
}

void CFileTransferEngine::Shutdown() {
  // Each session reports its end; removals it posts later find nothing.
  const std::vector<SessionPtr> sessions = m_sessions;
  // The loop runs over a copy because Abort may lead to RemoveSession, which would invalidate
  // iterators of m_sessions. The copy also keeps each session alive until all have been aborted.
  for (const SessionPtr& session : sessions) session->Abort();
  m_sessions.clear();
}

// ---- network events ----

std::int32_t CFileTransferEngine::OnSessionMessage(const std::shared_ptr<XOBRA_CFtTransferData>& record,
                                                   const std::shared_ptr<XOBRA_CCLContact>& contact) {
  if (!record) return -1;
  // The result is dropped: an event that no session takes still answers 0, and only an empty
  // record gives -1.
  OnTransferEvent(contact, *record);
  return 0;
}

bool CFileTransferEngine::OnTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                          const XOBRA_CFtTransferData& record) {
  if (!contact) return false;
  return record.eventCode == 0 ? OnNewTransfer(contact, record) : OnTransferUpdate(contact, record);
}

bool CFileTransferEngine::OnNewTransfer(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                        const XOBRA_CFtTransferData& record) {
  // A repeated offer from the same contact with the same key is refused, so it cannot make a
  // second session.
  if (FindSessionByTransferKey(record.transferKey, contact)) return false;
  platform::Guid id;
  switch (record.transferKind) {
    case tkPeerVelkin:
    case tkPeerTazu:
      // Peer sessions get a fresh local id and are matched to later network events by transfer
      // key, not by this id.
      id = platform::Guid::NewGuid();
      break;
    case tkFilesVelkin:
    case tkFilesTazu:
      id = record.transferKey.id;
      // A file-service offer is known by its id; one already registered
      // keeps its session.
      if (id.IsEmpty() || FindSession(id)) return false;
      break;
    default:
      return false;
  }
  auto maker = m_makers.find(record.transferKind);
  if (maker == m_makers.end() || !maker->second) return false;
  SessionPtr session = maker->second(this, contact, id, false);
  if (!session || !contact->GetIM()) return false;
  m_sessions.push_back(session);
  // The local pointer keeps the session alive if handling its first event removes it from the
  // list.
  session->OnTransferEvent(record);
  return true;
}

bool CFileTransferEngine::OnTransferUpdate(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                           const XOBRA_CFtTransferData& record) {
  // An update never makes a session; without a match it is dropped with false.
  SessionPtr session = FindSessionByTransferKey(record.transferKey, contact);
  if (!session || !contact->GetIM()) return false;
  session->OnTransferEvent(record);
  return true;
}

// ---- GUI requests ----

void CFileTransferEngine::OnGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId,
                                       const ContainerRef& data, std::int32_t kind) {
  HandleGuiRequest(container, requestId, data, kind);
}

// The request id becomes the session id, which is how a later accept or cancel with that id finds
// the session. The kind comes from the record: a download for a "velkin" account gives 2, while an
// account of neither network gives 4, which has no default maker and so yields nothing. The answer
// is also empty when Start fails, although that session stays registered.
CFileTransferEngine::SessionPtr CFileTransferEngine::CreateSessionForOperation(
    const std::shared_ptr<XOBRA_CIM>& session, const std::shared_ptr<XOBRA_IFileOperationData>& operation,
    bool outgoing, bool start) {
  if (!session || !operation) return nullptr;
  std::shared_ptr<XOBRA_CCLContact> contact = session->FindContact(operation->GetLogin());
  if (!contact) return nullptr;
  const platform::Guid& id = operation->GetRequestId();
  if (!CreateSessionImpl(contact, operation->GetProtocolCode(), id, operation, outgoing, start)) return nullptr;
  return FindSession(id);
}

void CFileTransferEngine::AbortNew(const std::shared_ptr<XOBRA_CIM>& session,
                                   const std::shared_ptr<XOBRA_IFileOperationData>& operation, bool outgoing) {
  // A registered id makes creation fail, so this never aborts a session that was already running.
  if (SessionPtr made = CreateSessionForOperation(session, operation, outgoing, false)) made->Abort();
}

void CFileTransferEngine::HandleGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId,
                                           const ContainerRef& data, std::int32_t kind) {
  // The range check lets the default branches below stand for exactly kind 3 in the first switch
  // and kinds 2 and 3 in the second.
  if (!container || kind < 0 || kind > 3) return;
  std::shared_ptr<XOBRA_CIM> session = container->FindIMForRequest(data);
  if (!session) return;

  std::shared_ptr<XOBRA_IFileOperationData> record;
  switch (kind) {
    case 0:
      record = std::make_shared<XOBRA_CFtOperationData>(requestId, session);
      break;
    case 1:
      record = std::make_shared<XOBRA_CUploadFileOperation>(requestId, session);
      break;
    case 2:
      record = std::make_shared<XOBRA_CGetFileOperationData>(requestId, session);
      break;
    default:
      record = std::make_shared<XOBRA_CGetFileInfoData>(requestId, session);
      break;
  }
  // Must come before the steps below: the login, the cancel state and the wait flag are taken from
  // the record once it has read its keys.
  record->ReadControl(data);
  if (kind != 3) record->RecordStatistics();
  const bool cancel = record->GetState() == XOBRA_OperationFailed;

  switch (kind) {
    case 0: {
      // The cast is valid only because the first switch made this type for kind 0; keep the two
      // switches in step.
      auto peer = std::static_pointer_cast<XOBRA_CFtOperationData>(record);
      // The wait flag is tested before cancel and accept. A waiting request only hands its record
      // to an existing session, without accepting the transfer.
      if (peer->IsInitialWait()) {
        if (SessionPtr existing = FindSession(requestId)) {
          existing->SetOperationData(record);
        } else {
          AbortNew(session, record, false);
        }
        return;
      }
      // An unknown login ends a peer request here, before any cancel or accept. The other kinds
      // look up the contact only when a session has to be made.
      if (!session->FindContact(record->GetLogin())) return;
      if (cancel) {
        if (!CancelTransferByUser(requestId)) AbortNew(session, record, false);
      } else if (!AcceptTransfer(requestId, record)) {
        AbortNew(session, record, false);
      }
      return;
    }
    case 1:
      if (cancel) {
        // The cancelled upload's session is outgoing, so it takes the
        // record and reports its end; it is not started.
        if (!CancelTransferByUser(requestId)) AbortNew(session, record, true);
      } else {
        // A repeated request with the same id finds its id registered.
        CreateSessionForOperation(session, record, true, true);
      }
      return;
    default:
      if (cancel) {
        if (!CancelTransferByUser(requestId)) AbortNew(session, record, false);
      } else if (!AcceptTransfer(requestId, record)) {
        // Downloads and information requests are driven by Accept, not Start, so the session is
        // made as incoming and unstarted. If the id is still registered after a failed Accept,
        // creation is refused and Accept is not called a second time.
        if (SessionPtr made = CreateSessionForOperation(session, record, false, false)) made->Accept();
      }
      return;
  }
}

// ---- installation ----

void InstallFileTransferEngine() {
  // Changes one slot in a copy of the current defaults and stores it back, so parts installed
  // earlier are kept.
  CRootDispatcherParts parts = CRootDispatcherParts::Default();
  parts.fileTransferEngine = [] { return std::unique_ptr<IFileTransferEngine>(std::make_unique<CFileTransferEngine>()); };
  CRootDispatcherParts::SetDefault(std::move(parts));
  XOBRA_InstallGetFileOperationMaker();
  InstallTazuImageSource();
}

namespace {
// Runs during static initialization, so the default parts must be usable before main. Nothing
// reads the constant; it exists for its initializer.
[[maybe_unused]] const bool kInstalled = [] {
  InstallFileTransferEngine();
  return true;
}();
}  // namespace

}  // namespace ft
