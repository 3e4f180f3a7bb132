// The Velkin session's side of a peer-to-peer file transfer: the engine's
// transfer records turned into FileTransfer, FileTransferAck and ProxyAck
// packets, and the received FileTransfer, FileTransferAck and Proxy packets
// turned into records for the engine.
//
// The session only converts; the engine decides what comes next. A record
// is sent when its transfer kind is 0 and its peer is a contact, by state
// and mode: 0 offer; 2 decline; 3 error; 4 with mode 2 the mirror addresses,
// with mode 3 the relay acceptance, with mode 4 nothing (true); every other
// combination sends nothing and answers false. Packets are sent without
// waiting for an answer. A received packet's peer that is not a contact is
// added as an out-of-list contact (a temporary one); a packet whose peer
// still cannot be found is dropped. Names and addresses in the records come
// from the packets' readers, which clean names and check addresses
// (ft_lists.h).
//
// It reaches the session only through IVelkinFileTransferHost. Threading:
// the root thread (received packets and the engine's calls); no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dwex/file_transfer_packets.h"
#include "core/ft/transfer_records.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CCLContact;

// The fields of a transfer record that this network's packets carry.
struct XOBRA_VelkinFtRecord {
  // 0 offer, 2 declined, 3 error (a new record), 4 accepted or to connect.
  std::int32_t eventCode = 3;
  // With event code 4: 0 direct, 2 mirror, 3 relay, 4 nothing to send.
  std::int32_t subCode = 0;
  XOBRA_CString login;
  // The transfer key: its id holds the relay session id after a relay
  // offer (else zero), its number the transfer session id.
  DwexProxySessionId keyId{};
  std::uint32_t keyNumber = 0;
  XOBRA_FtFileList files;
  XOBRA_FtAddressMap addresses;
  // 0 peer transfer on this network, 2 through the file service, 4 none.
  std::int32_t transferKind = 4;
};

namespace VelkinFtEvent {
inline constexpr std::int32_t kOffer = 0;
inline constexpr std::int32_t kDeclined = 2;
inline constexpr std::int32_t kError = 3;
inline constexpr std::int32_t kConnect = 4;
}  // namespace VelkinFtEvent

namespace VelkinFtMode {
inline constexpr std::int32_t kDirect = 0;
inline constexpr std::int32_t kMirror = 2;
inline constexpr std::int32_t kRelay = 3;
inline constexpr std::int32_t kNothing = 4;
}  // namespace VelkinFtMode

// What the file-transfer part needs of the session.
class IVelkinFileTransferHost {
 public:
  virtual ~IVelkinFileTransferHost() = default;
  virtual std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) = 0;
  // Adds a login that is not in the contact list as a temporary contact
  // (login used as nickname).
  virtual void AddOutOfListContact(const XOBRA_CString& login) = 0;
  virtual void PostToConnection(const DwexMessagePtr& packet) = 0;
  // Hands a received transfer event to the file-transfer engine.
  virtual void OnFileTransferEvent(const XOBRA_VelkinFtRecord& record,
                                   const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
};

// The packet of a record (see above); null when nothing is sent. `result`
// is the send operation's answer.
DwexMessagePtr XOBRA_VelkinFtPacketOf(const XOBRA_VelkinFtRecord& record, bool& result);

// The engine's transfer record of a record of this network, and back. The
// engine's addresses keep their order; going out, an address a peer could
// not use is left out and the list is bounded like a packet's.
XOBRA_CFtTransferData XOBRA_VelkinFtToTransferData(const XOBRA_VelkinFtRecord& record);
XOBRA_VelkinFtRecord XOBRA_VelkinFtFromTransferData(const XOBRA_CFtTransferData& data);

// The file kind of an offer in the history: one image file 1, one audio or
// video file 0, anything else 2.
std::int32_t XOBRA_VelkinFtFileKind(const XOBRA_FtFileList& files);
// The result reported to the GUI for a transfer's end code (11 = success).
inline std::int32_t XOBRA_VelkinFtOperationResult(std::int32_t resultCode) { return resultCode == 11 ? 0 : -1; }

class XOBRA_CVelkinFileTransfer {
 public:
  explicit XOBRA_CVelkinFileTransfer(IVelkinFileTransferHost& host) : m_host(host) {}

  bool SendFileTransferRequest(const XOBRA_VelkinFtRecord& record);

  void OnFileTransfer(DwexMessageFileTransfer& packet);
  void OnFileTransferAck(DwexMessageFileTransferAck& packet);
  void OnProxy(DwexMessageProxy& packet);
  void OnProxyAck(DwexMessageProxyAck& packet);

 private:
  // The contact of a received packet's peer, made when unknown; null when
  // it still cannot be found.
  std::shared_ptr<XOBRA_CCLContact> ContactOf(const XOBRA_CString& login);

  IVelkinFileTransferHost& m_host;
};
