// The peer-transfer sessions: one file offer that a contact of the own
// network sends to the local user, from the offer to its end.
//
// ft::CFtSessionBase holds the state machine (Idle 0 -> IncomingOffered 2 ->
// Connecting 3 -> Transferring 4 -> Finished 5, with the connect stages
// Direct 1, Mirror 2 and Proxy 3 inside Connecting), the reports and the
// statistics; ft::CFtSessionVelkin finds a path to the sender (direct to
// the offered endpoints, then listeners on the local addresses announced to
// the peer, then the proxy the server offers), says hello, fetches every
// offered file with progress and reports the end; ft::CFtSessionTazu
// accepts nothing (the Tazu network moves no peer files).
//
// Reports: every change of state goes to the contact's network session as
// XOBRA_CIM::SendFileTransferMessage(peer login, session id,
// ft::TransferEvent); progress as ReportFileTransferProgress; requests to
// the peer (stop notices, mirror endpoints, the proxy acceptance) as
// SendFileTransferRequest. Finish reasons: 1 cancelled by the user, 3
// cancelled or declined, 5 refused by the proxy, 7 failed, 8 the peer
// cancelled or the handshake failed or Connecting lasted too long, 10 the
// proxy could not be reached, 11 all files fetched.
//
// Sound where the design was not: offered names become file names only
// through EscapeFileName (in the chosen folder or Downloads, never a path);
// a failure in the file loop ends with 7 and stops the loop (no later
// Finished 11, no further GET_FILE); the first connection to start the
// handshake wins and every other one (other listeners, a late proxy) is
// closed; listeners close when the session leaves Connecting; offers whose
// sizes overflow 64 bits when summed stay Idle; a total of 0 reports no
// NaN progress; a Transferring session's statistics carry the path it took
// (0x1000 direct, 0x2000 mirror, 0x4000 proxy).
//
// Threading: every operation and report runs on the root thread. Provider
// steps run on pool threads; their outcomes come back through PostToRoot
// (the session held weakly). The file loop runs as a chain of operations,
// one file after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ft/file_transfer_session.h"
#include "core/ft/ft_provider_velkin.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/cancellation.h"
#include "platform/threading/thread_pool_timer.h"

class XOBRA_CIM;

namespace ft {

namespace FtState {
inline constexpr std::int32_t kIdle = 0;
inline constexpr std::int32_t kOutgoingOffered = 1;
inline constexpr std::int32_t kIncomingOffered = 2;
inline constexpr std::int32_t kConnecting = 3;
inline constexpr std::int32_t kTransferring = 4;
inline constexpr std::int32_t kFinished = 5;
}  // namespace FtState

namespace FtConnectStage {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kDirect = 1;
inline constexpr std::int32_t kMirror = 2;
inline constexpr std::int32_t kProxy = 3;
}  // namespace FtConnectStage

namespace FtFinish {
inline constexpr std::int32_t kCancelByUser = 1;
inline constexpr std::int32_t kCancel = 3;
inline constexpr std::int32_t kProxyRefused = 5;
inline constexpr std::int32_t kAbort = 7;
inline constexpr std::int32_t kPeerCancelled = 8;
inline constexpr std::int32_t kProxyFailed = 10;
inline constexpr std::int32_t kCompleted = 11;
}  // namespace FtFinish

// Statistics flags of a peer transfer.
namespace FtStatFlags {
inline constexpr std::uint32_t kOutgoing = 0x1000000;
inline constexpr std::uint32_t kPeer = 0x800;
inline constexpr std::uint32_t kProxyRefused = 0x80000;
inline constexpr std::uint32_t kFailed = 0x10000;
inline constexpr std::uint32_t kCompleted = 0x8000;
inline constexpr std::uint32_t kDirect = 0x1000;
inline constexpr std::uint32_t kMirror = 0x2000;
inline constexpr std::uint32_t kProxy = 0x4000;
}  // namespace FtStatFlags

// The time lengths and deployment values of a peer session.
struct FtPeerOptions {
  // Connecting (and the hello) must end within this long.
  std::uint32_t connectTimeoutMs = 40000;
  // The ports of the mirror listeners; empty text lets the system choose.
  std::vector<XOBRA_CString> mirrorPorts = {XOBRA_CString(u"2041"), XOBRA_CString(u"443"), XOBRA_CString()};
  FtProviderTimeouts providerTimeouts;
  // The local addresses to listen on; empty function: the device's IPv4
  // addresses on connections with local access.
  std::function<std::vector<XOBRA_CString>()> localHosts;
  // Where files go without a chosen folder; empty function: the user's
  // Downloads folder.
  std::function<platform::Ref<platform::storage::StorageFolder>()> downloads;
};

// The proxy's answer to the proxy hello: 0 when accepted (44 bytes, magic
// 0xDEADBEEF, code 0x1047, body length 0, protocol 0x00010009 or later),
// else the finish reason: 8 for a length other than 44, 5 for a refusal.
std::int32_t FtCheckProxyAnswer(const std::uint8_t* data, std::size_t size);

// The chunk size for a total: one hundredth, within 100..100000 bytes.
std::int32_t FtChunkSizeFor(std::uint64_t totalSize);

class CFtSessionBase : public IFileTransferEngineSession {
 public:
  CFtSessionBase(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact, const platform::Guid& id,
                 bool outgoing);
  ~CFtSessionBase() override;

  platform::Guid GetId() const override { return m_sessionId; }
  TransferKey GetTransferKey() const override { return m_transferKey; }
  // Finished with reason 7 (nothing once finished).
  void Abort() override;
  // Takes a peer-transfer record; its chosen file and folder unless it is
  // an initial-wait record.
  void SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) override;
  std::shared_ptr<XOBRA_CCLContact> GetContact() const override { return m_contact; }

  // Hook after every change of state or stage.
  virtual void OnStateChanged(std::int32_t newState, std::int32_t oldState, std::int32_t newStage,
                              std::int32_t oldStage) = 0;
  // The statistics record of a finished transfer (empty for none).
  virtual std::shared_ptr<IMStat::TalkSuccess> MakeStatistics(std::int32_t reason) = 0;

  // The only ways state and stage change (see the file comment).
  void SetState(std::int32_t newState, std::int32_t reason);
  void SetConnectStage(std::int32_t newStage);
  void ReportProgress(double percent);

  std::int32_t GetState() const { return m_state; }
  std::int32_t GetConnectStage() const { return m_connectStage; }
  std::uint64_t GetTotalSize() const { return m_totalSize; }
  std::uint64_t GetReceivedSize() const { return m_receivedSize; }
  const FtFileList& GetFiles() const { return m_files; }
  bool IsOutgoing() const { return m_outgoing; }

 protected:
  std::shared_ptr<XOBRA_CIM> GetIM() const;
  XOBRA_CString PeerLogin() const;
  XOBRA_CString OwnLogin() const;
  static bool IsAllowed(std::int32_t from, std::int32_t to);

  std::int32_t m_state = FtState::kIdle;
  std::int32_t m_connectStage = FtConnectStage::kDirect;
  // The stage in which the winning connection was made (statistics).
  std::int32_t m_pathStage = FtConnectStage::kNone;
  std::shared_ptr<XOBRA_IFileOperationData> m_operationData;
  std::shared_ptr<XOBRA_CCLContact> m_contact;
  bool m_outgoing = false;
  platform::cancellation_token_source m_cancelSource;
  FtFileList m_files;
  std::uint64_t m_totalSize = 0;
  std::uint64_t m_receivedSize = 0;
  FtAddressList m_addresses;
  std::uint32_t m_transferStartTick = 0;
  platform::Ref<platform::storage::StorageFile> m_saveFile;
  platform::Ref<platform::storage::StorageFolder> m_saveFolder;
  platform::Guid m_sessionId;
  TransferKey m_transferKey;
};

class CFtSessionVelkin final : public CFtSessionBase {
 public:
  CFtSessionVelkin(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact, const platform::Guid& id,
                   bool outgoing, FtPeerOptions options = {});
  ~CFtSessionVelkin() override;

  // Outgoing peer transfers are not made here: false.
  bool Start() override { return false; }
  // In IncomingOffered: Connecting, direct stage first; true. Else false.
  bool Accept() override;
  bool Cancel() override;
  bool CancelByUser() override;
  void OnTransferEvent(const XOBRA_CFtTransferData& record) override;
  void OnStateChanged(std::int32_t newState, std::int32_t oldState, std::int32_t newStage,
                      std::int32_t oldStage) override;
  std::shared_ptr<IMStat::TalkSuccess> MakeStatistics(std::int32_t reason) override;

 private:
  using ProviderPtr = std::shared_ptr<CFtProviderVelkin>;

  std::shared_ptr<CFtSessionVelkin> Self();
  ProviderPtr NewProvider() const;
  void OnOffer(const XOBRA_CFtTransferData& record);
  void OnDirectConnectFailed();
  void StartMirror();
  void OnMirrorReady(const std::vector<platform::Ref<FtProviderConnectResult>>& results);
  void OnPeerConnected(const ProviderPtr& provider);
  void OnProxyOffer(const XOBRA_CFtTransferData& record);
  void OnProxyConnected(const ProviderPtr& provider);
  void OnProxyAnswer(const ProviderPtr& provider, const platform::Ref<FtProviderVelkinResult>& answer);
  // The first connection to get here wins; false (and the connection is
  // closed) for any later one.
  bool Claim(const ProviderPtr& provider);
  void StartHandshake(const ProviderPtr& provider);
  void OnHandshakeReply(const ProviderPtr& provider, const XOBRA_CString& reply);
  void FetchFile(const ProviderPtr& provider, std::size_t index);
  // `received`: the bytes of the whole transfer received so far.
  void OnFileProgress(std::uint64_t received);
  void SendStop();
  void CloseConnections();
  void StartConnectTimer();
  void StopConnectTimer();

  FtPeerOptions m_options;
  std::vector<platform::Ref<FtProviderConnectResult>> m_listeners;
  std::vector<ProviderPtr> m_connecting;  // connect attempts, closed when they lose
  ProviderPtr m_connection;              // the winner
  platform::Ref<platform::threading::ThreadPoolTimer> m_connectTimer;
};

// The Tazu network's peer session: registered as a kind, moves nothing.
class CFtSessionTazu final : public CFtSessionBase {
 public:
  using CFtSessionBase::CFtSessionBase;
  bool Start() override { return false; }
  bool Accept() override { return false; }
  bool Cancel() override { return false; }
  bool CancelByUser() override { return false; }
  void OnTransferEvent(const XOBRA_CFtTransferData&) override {}
  void OnStateChanged(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  std::shared_ptr<IMStat::TalkSuccess> MakeStatistics(std::int32_t) override { return nullptr; }
};

// Registers kinds 0 and 1 with the engine's process-wide maker table, the
// own network's sessions with `options`.
void RegisterPeerSessionMakers(FtPeerOptions options = {});

}  // namespace ft
