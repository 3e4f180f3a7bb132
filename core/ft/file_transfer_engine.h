// ft::CFileTransferEngine: the core's one router of everything that moves
// files. It owns the live transfer sessions (an ordered list: appended at
// the end, searched from the front), turns the GUI's four file requests
// into operation records and session calls, turns the networks' transfer
// events into new or existing sessions, and aborts every transfer at
// logout (Clear / Shutdown: each session reports its end, then the list is
// emptied).
//
// Sessions are made by transfer kind through a table of makers: the peer
// kinds 0 (own network) and 1 (Tazu, inert) and the file-service kinds 2
// and 3 are registered by this library (RegisterSessionMaker replaces one).
// A kind without a maker makes no session; a request never makes kind 1.
//
// Sound where the design was not: network events are matched to a session
// by transfer key and contact (same login, same account), so another
// contact's transfer with a colliding key neither receives the event nor
// refuses a genuine new offer; a cancel of an upload that is not running
// makes an outgoing session that is aborted (not started), so the GUI's
// request gets its end report.
//
// The engine runs on the root thread only and takes no lock. Work is posted
// to the root thread through the poster of its options (the process's root
// dispatcher by default). The file-service sessions take the root queue's
// stop event, the proxy settings and the providers' time lengths from the
// options as well.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/dispatcher/root_parts.h"
#include "core/ft/file_transfer_session.h"
#include "core/ft/fs_provider_options.h"
#include "core/model/proxy_info.h"
#include "core/runtime/concurrency/wait_helpers.h"

class XOBRA_CIM;

namespace ft {

// Makes a session of one transfer kind: (engine, contact, session id,
// outgoing).
using SessionMaker = std::function<std::shared_ptr<IFileTransferEngineSession>(
    CFileTransferEngine* engine, const std::shared_ptr<XOBRA_CCLContact>& contact, const platform::Guid& id,
    bool outgoing)>;

// Adds (or replaces) the process-wide maker of a transfer kind; engines
// made afterwards use it.
void RegisterSessionMaker(std::int32_t kind, SessionMaker maker);

struct FileTransferEngineOptions {
  // Empty: the process's root dispatcher (IGuiRootDispatcher::Post).
  RootPoster post;
  // Empty: the root dispatcher's stop event (an event never set without one).
  std::function<XOBRA_EVENT()> stopEvent;
  // Empty: the settings store's proxy settings.
  std::function<XOBRA_ProxyInfo()> proxy;
  FsProviderOptions providerOptions;
};

class CFileTransferEngine : public IFileTransferEngine {
 public:
  using SessionPtr = std::shared_ptr<IFileTransferEngineSession>;
  using ContainerRef = platform::Ref<GUI::CValueContainer>;

  explicit CFileTransferEngine(FileTransferEngineOptions options = {});
  ~CFileTransferEngine() override;

  // Creates, registers and (with `start`) starts a session; false when the
  // id is registered, the kind has no maker or the contact's network
  // session is gone. A session whose Start fails stays registered.
  virtual bool CreateSession(const std::shared_ptr<XOBRA_CCLContact>& contact, std::int32_t kind,
                             const platform::Guid& id, const std::shared_ptr<XOBRA_IFileOperationData>& operation,
                             bool start);
  virtual bool AcceptTransfer(const platform::Guid& id, const std::shared_ptr<XOBRA_IFileOperationData>& operation);
  virtual bool CancelTransfer(const platform::Guid& id);
  virtual bool CancelTransferByUser(const platform::Guid& id);
  // A network event: code 0 offers a new transfer, any other code updates
  // one. Nothing for an empty contact. True when a session took it.
  virtual bool OnTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact, const XOBRA_CFtTransferData& record);
  // kind: 0 peer transfer, 1 upload, 2 download, 3 file information.
  virtual void HandleGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId,
                                const ContainerRef& data, std::int32_t kind);
  // Aborts every session in list order, then empties the list.
  virtual void Shutdown();

  // --- IFileTransferEngine ---
  std::int32_t OnSessionMessage(const std::shared_ptr<XOBRA_CFtTransferData>& record,
                                const std::shared_ptr<XOBRA_CCLContact>& contact) override;
  void OnGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId, const ContainerRef& data,
                    std::int32_t kind) override;
  void Clear() override { Shutdown(); }

  SessionPtr FindSession(const platform::Guid& id) const;
  // The first session whose key matches `key` (as the first key) and whose
  // contact is `contact` (same login and network session).
  SessionPtr FindSessionByTransferKey(const TransferKey& key, const std::shared_ptr<XOBRA_CCLContact>& contact) const;
  // Erases every session with the id, keeping the order of the rest.
  void RemoveSession(const platform::Guid& id);
  // Queues `f` for the root thread; false when nothing could queue it.
  bool PostToCore(std::function<void()> f) const;
  // The poster itself, for work that posts from other threads.
  RootPoster GetPoster() const;

  // A maker for this engine only (tests; the peer kinds).
  void SetSessionMaker(std::int32_t kind, SessionMaker maker);
  const std::vector<SessionPtr>& GetSessions() const { return m_sessions; }

  XOBRA_EVENT GetStopEvent() const;
  XOBRA_ProxyInfo GetProxy() const;
  const FsProviderOptions& GetProviderOptions() const { return m_options.providerOptions; }

 private:
  bool CreateSessionImpl(const std::shared_ptr<XOBRA_CCLContact>& contact, std::int32_t kind,
                         const platform::Guid& id, const std::shared_ptr<XOBRA_IFileOperationData>& operation,
                         bool outgoing, bool start);
  // The session of a request's record: empty without the network session
  // or a contact of the login.
  SessionPtr CreateSessionForOperation(const std::shared_ptr<XOBRA_CIM>& session,
                                       const std::shared_ptr<XOBRA_IFileOperationData>& operation, bool outgoing,
                                       bool start);
  // Makes a session for the record and aborts it at once (the GUI then
  // gets the session's end report).
  void AbortNew(const std::shared_ptr<XOBRA_CIM>& session, const std::shared_ptr<XOBRA_IFileOperationData>& operation,
                bool outgoing);
  bool OnNewTransfer(const std::shared_ptr<XOBRA_CCLContact>& contact, const XOBRA_CFtTransferData& record);
  bool OnTransferUpdate(const std::shared_ptr<XOBRA_CCLContact>& contact, const XOBRA_CFtTransferData& record);

  FileTransferEngineOptions m_options;
  std::map<std::int32_t, SessionMaker> m_makers;
  std::vector<SessionPtr> m_sessions;
  XOBRA_EVENT m_neverSet;
};

// Makes the engine the root dispatcher's default file-transfer part and
// installs the image requests' record maker. A static initializer of the
// engine's object file runs it as well.
void InstallFileTransferEngine();

}  // namespace ft
