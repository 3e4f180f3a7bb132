// The records that cross between the file-transfer engine, the network
// sessions and the dispatcher: the transfer kinds, the network's key of a
// transfer (ft::TransferKey) with its matching rule, a peer's endpoint
// (ft::FtPeerAddress), a file entry (ft::FtFileEntry), the transfer event a
// network session hands to the engine (XOBRA_CFtTransferData), the state
// report of a file-service session (FsStateRecord) and that of a peer
// session (ft::TransferEvent).
//
// Header only, over the runtime and the platform (the operation and
// statistics records are only named), so the dispatcher and both network
// sessions include it without linking the engine. Plain values: copied
// freely, no lock, no failure. Sizes are unsigned 64-bit; a size that
// arrives signed and negative is refused (FtFileEntry::FromSigned).
// Addresses stay an ordered list in the order the network sent them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_IFileOperationData;
namespace IMStat {
class TalkSuccess;
}

namespace ft {

// Which session class serves a transfer.
enum TransferKind : std::int32_t {
  tkPeerVelkin = 0,   // peer transfer of the own network
  tkPeerTazu = 1,     // peer transfer of the Tazu network (accepted, moves nothing)
  tkFilesVelkin = 2,  // file service, account of the own network
  tkFilesTazu = 3,    // file service, Tazu account
  tkNone = 4,         // no account, or another network
};

// Finish reasons shared by the peer and the file-service sessions.
namespace FinishReason {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kCancelByUser = 1;
inline constexpr std::int32_t kCancel = 3;
inline constexpr std::int32_t kAbort = 7;
inline constexpr std::int32_t kCompleted = 11;
}  // namespace FinishReason

// The network's key of a transfer: a GUID (a proxy session id, or the id
// of a file-service offer), a number (the peer's transfer number) and raw
// bytes. Unset parts are zero or empty.
struct TransferKey {
  platform::Guid id;
  std::int32_t number = 0;
  std::vector<std::uint8_t> bytes;

  TransferKey() = default;
  explicit TransferKey(std::int32_t n) : number(n) {}
  explicit TransferKey(const platform::Guid& g) : id(g) {}

  // A key with nothing set matches nothing.
  bool IsValid() const { return !id.IsEmpty() || number != 0 || !bytes.empty(); }

  // Not symmetric where the byte sequences are compared: `a == b` when
  // a's bytes are a prefix of b's (a longer a never matches).
  friend bool operator==(const TransferKey& a, const TransferKey& b) {
    if (!a.IsValid() || !b.IsValid()) return false;
    if (!a.id.IsEmpty() && !b.id.IsEmpty()) return a.id == b.id || (a.number != 0 && a.number == b.number);
    if (!a.bytes.empty() && !b.bytes.empty()) {
      if (b.bytes.size() < a.bytes.size()) return false;
      return std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin());
    }
    const bool aIdOnly = !a.id.IsEmpty() && a.bytes.empty();
    const bool bIdOnly = !b.id.IsEmpty() && b.bytes.empty();
    const bool aBytesOnly = a.id.IsEmpty() && !a.bytes.empty();
    const bool bBytesOnly = b.id.IsEmpty() && !b.bytes.empty();
    if ((aIdOnly && bBytesOnly) || (bIdOnly && aBytesOnly)) return false;
    return a.number == b.number;
  }
  friend bool operator!=(const TransferKey& a, const TransferKey& b) { return !(a == b); }
};

// One endpoint of a peer: host text and port.
struct FtPeerAddress {
  XOBRA_CString host;
  std::int32_t port = 0;

  friend bool operator==(const FtPeerAddress& a, const FtPeerAddress& b) {
    return a.host == b.host && a.port == b.port;
  }
};
using FtAddressList = std::vector<FtPeerAddress>;

// One file of a transfer.
struct FtFileEntry {
  XOBRA_CString name;
  std::uint64_t size = 0;

  // The entry of a size that came as a signed number; nothing for a
  // negative size.
  static std::optional<FtFileEntry> FromSigned(const XOBRA_CString& name, std::int64_t size) {
    if (size < 0) return std::nullopt;
    return FtFileEntry{name, static_cast<std::uint64_t>(size)};
  }
  friend bool operator==(const FtFileEntry& a, const FtFileEntry& b) { return a.name == b.name && a.size == b.size; }
};
using FtFileList = std::vector<FtFileEntry>;

}  // namespace ft

// A transfer event that a network session hands to the file-transfer
// engine (IIMRootDispatcher::OnFileTransferEvent).
class XOBRA_CFtTransferData {
 public:
  // 0 a new transfer offered by the network; any other value an event of a
  // transfer in progress (peer transfers: 1 nothing, 2 stop or decline,
  // 3 cancelled, 4 connection information).
  std::int32_t eventCode = 3;
  // With event code 4: 0 nothing, 2 mirror endpoints, 3 proxy.
  std::int32_t subCode = 0;
  XOBRA_CString login;
  ft::TransferKey transferKey;
  ft::FtFileList files;
  ft::FtAddressList addresses;
  std::int32_t transferKind = ft::tkNone;
  // Offers of kinds 2 and 3: the file's link and its code on the service.
  XOBRA_CString link;
  XOBRA_CString fileCode;
};

// States of a file-service session.
enum FsState : std::int32_t {
  FsIdle = 0,
  FsReady = 2,
  FsInProgress = 3,
  FsFinished = 5,
};

// What a file-service session reports at each change of state
// (XOBRA_CIM::OnFileSharingState).
struct FsStateRecord {
  bool outgoing = false;
  platform::Guid sessionId;
  std::int32_t state = FsIdle;
  std::int32_t reason = ft::FinishReason::kNone;
  ft::FtFileList files;
  std::shared_ptr<XOBRA_IFileOperationData> operationData;
  std::shared_ptr<void> extra;  // left empty by file-service sessions
  XOBRA_CString fileCode;
  XOBRA_CString serviceAddress;
  XOBRA_CString link;
};

namespace ft {

// What a peer-transfer session reports at each change of state: 2 an
// incoming offer to show, 5 ended (reason 11 = success).
struct TransferEvent {
  platform::Guid sessionId;
  std::int32_t state = 0;
  std::int32_t reason = FinishReason::kNone;
  FtFileList files;
  XOBRA_CString text;
  std::shared_ptr<XOBRA_IFileOperationData> operationData;
  std::shared_ptr<IMStat::TalkSuccess> statistics;
};

}  // namespace ft
