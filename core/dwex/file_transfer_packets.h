// The packets with which two users arrange a peer-to-peer file transfer
// through the server (FileTransfer 0x1026, FileTransferAck 0x1027), the
// server's relay offer and its answer (Proxy 0x1044, ProxyAck 0x1045), and
// the two packets of the relay connection that the file-transfer engine opens
// itself (ProxyHello 0x1046, ProxyHelloAck 0x1047).
//
// Bodies (little-endian; LPS-8 = u32 byte count then 8-bit text, written in
// the ANSI code page; logins and address lists are read as code page 1251,
// 8-bit file lists in the ANSI code page; block = packed block, lps_block.h):
//   FileTransfer: LPS-8 peer login; u32 session id; u32 total size (low 32
//     bits of the sum); LPS { LPS-8 file list; block {LPS-W file list};
//     LPS-8 addresses }. Nothing is written without files or addresses.
//   FileTransferAck: u32 status; LPS-8 peer login; u32 session id; LPS-8
//     addresses (mirror status) or an empty LPS; block {LPS(4) u32 1}.
//     Wire statuses 0 declined, 1 accepted, 2 and 3 errors, 4 mirror.
//   Proxy / ProxyAck: [ProxyAck: u32 status, only 1 is read]; LPS-8 peer
//     login; u32 session id; u32 data type (2 = files); LPS-8 file list (data
//     type 2 only); LPS-8 proxy addresses; 16 raw bytes proxy session id;
//     block {LPS-W file list; LPS(4) u32 extension value}.
//   ProxyHello: header with protocol 0x00010009 and seq 0; the 16-byte proxy
//     session id. ProxyHelloAck: header only.
// List texts: ft_lists.h (names from a peer are cleaned, addresses checked).
//
// Readers answer false at the first missing or malformed field; writers do
// not fail (a body they cannot fill is shortened). The session's handlers
// (IDwexFileTransferHandler) run on the session's thread; no locks.
#pragma once

#include <array>
#include <cstdint>

#include "core/dwex/dwex_message.h"
#include "core/dwex/ft_lists.h"
#include "core/runtime/text/xobra_string.h"

class DwexMessageFileTransfer;
class DwexMessageFileTransferAck;
class DwexMessageProxy;
class DwexMessageProxyAck;

// What the file-transfer packets call on the session.
class IDwexFileTransferHandler {
 public:
  virtual ~IDwexFileTransferHandler() = default;
  virtual void OnFileTransfer(DwexMessageFileTransfer& packet) = 0;
  virtual void OnFileTransferAck(DwexMessageFileTransferAck& packet) = 0;
  virtual void OnProxy(DwexMessageProxy& packet) = 0;
  virtual void OnProxyAck(DwexMessageProxyAck& packet) = 0;
};

using DwexProxySessionId = std::array<std::uint8_t, 16>;

// The status of an answer as the packet objects keep it (the wire values
// differ: see the maps below).
namespace DwexFtStatus {
inline constexpr std::uint32_t kAccepted = 0;
inline constexpr std::uint32_t kDeclined = 1;
inline constexpr std::uint32_t kError = 2;
inline constexpr std::uint32_t kError2 = 3;
inline constexpr std::uint32_t kMirror = 4;
// ProxyAck only (wire 7).
inline constexpr std::uint32_t kProxyRefused = 5;
}  // namespace DwexFtStatus

// What a Proxy / ProxyAck carries.
namespace DwexFtDataType {
inline constexpr std::uint32_t kFiles = 0;
inline constexpr std::uint32_t kOther = 1;
inline constexpr std::uint32_t kWireFiles = 2;
}  // namespace DwexFtDataType

// Kept status <-> wire status of FileTransferAck / ProxyAck. The writers'
// maps answer false for a kept value they cannot write; the readers' maps
// false for an unknown wire value.
bool DwexFtAckStatusToWire(std::uint32_t kept, std::uint32_t& wire);
bool DwexFtAckStatusFromWire(std::uint32_t wire, std::uint32_t& kept);
bool DwexProxyAckStatusToWire(std::uint32_t kept, std::uint32_t& wire);
bool DwexProxyAckStatusFromWire(std::uint32_t wire, std::uint32_t& kept);

// A transfer offer (both directions).
class DwexMessageFileTransfer : public DwexMessage {
 public:
  DwexMessageFileTransfer();
  explicit DwexMessageFileTransfer(HeaderPtr header);
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  void SetPeerLogin(const XOBRA_CString& login) { peer_login_ = login; }
  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  void SetSessionId(std::uint32_t id) { session_id_ = id; }
  std::uint32_t GetSessionId() const { return session_id_; }
  // As received (the writer computes its own from the files).
  std::uint32_t GetTotalSize() const { return total_size_; }
  void SetFiles(XOBRA_FtFileList files) { files_ = std::move(files); }
  const XOBRA_FtFileList& GetFiles() const { return files_; }
  void SetAddresses(XOBRA_FtAddressMap addresses) { addresses_ = std::move(addresses); }
  const XOBRA_FtAddressMap& GetAddresses() const { return addresses_; }
  // Whether the names came from the UTF-16 list.
  bool GetUnicodeNames() const { return unicode_names_; }

 private:
  XOBRA_CString peer_login_;
  std::uint32_t session_id_ = 0;
  std::uint32_t total_size_ = 0;
  XOBRA_FtFileList files_;
  XOBRA_FtAddressMap addresses_;
  bool unicode_names_ = false;
};

// The answer to an offer: declined, accepted, failed, or the mirror
// addresses of the receiving side.
class DwexMessageFileTransferAck : public DwexMessage {
 public:
  DwexMessageFileTransferAck();
  explicit DwexMessageFileTransferAck(HeaderPtr header);
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  // A kept value (DwexFtStatus).
  void SetStatus(std::uint32_t status) { status_ = status; }
  std::uint32_t GetStatus() const { return status_; }
  void SetPeerLogin(const XOBRA_CString& login) { peer_login_ = login; }
  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  void SetSessionId(std::uint32_t id) { session_id_ = id; }
  std::uint32_t GetSessionId() const { return session_id_; }
  void SetAddresses(XOBRA_FtAddressMap addresses) { addresses_ = std::move(addresses); }
  const XOBRA_FtAddressMap& GetAddresses() const { return addresses_; }
  // Bit 0 of the capability item.
  bool GetCapabilityFlag() const { return capability_flag_; }

 private:
  std::uint32_t status_ = DwexFtStatus::kAccepted;
  XOBRA_CString peer_login_;
  std::uint32_t session_id_ = 0;
  XOBRA_FtAddressMap addresses_;
  bool capability_flag_ = false;
};

// The fields that Proxy and ProxyAck share, with their reader and writer.
class DwexProxyFields {
 public:
  void SetPeerLogin(const XOBRA_CString& login) { peer_login_ = login; }
  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  void SetSessionId(std::uint32_t id) { session_id_ = id; }
  std::uint32_t GetSessionId() const { return session_id_; }
  // DwexFtDataType::kFiles or kOther.
  void SetDataType(std::uint32_t type) { data_type_ = type; }
  std::uint32_t GetDataType() const { return data_type_; }
  void SetFiles(XOBRA_FtFileList files) { files_ = std::move(files); }
  const XOBRA_FtFileList& GetFiles() const { return files_; }
  void SetAddresses(XOBRA_FtAddressMap addresses) { addresses_ = std::move(addresses); }
  const XOBRA_FtAddressMap& GetAddresses() const { return addresses_; }
  void SetProxySessionId(const DwexProxySessionId& id) { proxy_session_id_ = id; }
  const DwexProxySessionId& GetProxySessionId() const { return proxy_session_id_; }
  bool GetUnicodeNames() const { return unicode_names_; }
  std::uint32_t GetExtensionValue() const { return extension_value_; }

 protected:
  // Login to extension block.
  bool ReadProxyFields(DwexInputStream& in);

  XOBRA_CString peer_login_;
  std::uint32_t session_id_ = 0;
  std::uint32_t data_type_ = DwexFtDataType::kFiles;
  XOBRA_FtFileList files_;
  XOBRA_FtAddressMap addresses_;
  DwexProxySessionId proxy_session_id_{};
  bool unicode_names_ = false;
  std::uint32_t extension_value_ = 0;
};

// The server's relay offer (received only).
class DwexMessageProxy : public DwexMessage, public DwexProxyFields {
 public:
  explicit DwexMessageProxy(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;
};

// The acceptance of a relay offer (this client only sends "accepted").
class DwexMessageProxyAck : public DwexMessage, public DwexProxyFields {
 public:
  DwexMessageProxyAck();
  explicit DwexMessageProxyAck(HeaderPtr header);
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  // A kept value (DwexFtStatus).
  void SetStatus(std::uint32_t status) { status_ = status; }
  std::uint32_t GetStatus() const { return status_; }

 private:
  std::uint32_t status_ = DwexFtStatus::kAccepted;
};

inline constexpr std::uint32_t kDwexProxyProtocolVersion = 0x00010009u;

// The introduction on a relay connection.
class DwexMessageProxyHello : public DwexMessage {
 public:
  explicit DwexMessageProxyHello(const DwexProxySessionId& proxySessionId = {});
  void WriteHeader(XOBRA_COutputStream& body) override;
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;

  void SetProxySessionId(const DwexProxySessionId& id) { proxy_session_id_ = id; }
  const DwexProxySessionId& GetProxySessionId() const { return proxy_session_id_; }

 private:
  DwexProxySessionId proxy_session_id_;
};

// The relay's answer to the introduction.
class DwexMessageProxyHelloAck : public DwexMessage {
 public:
  explicit DwexMessageProxyHelloAck(HeaderPtr header);
  void WriteHeader(XOBRA_COutputStream& body) override;
  bool ReadBody(DwexInputStream& in) override;

  // Whether this packet's header is the relay's acceptance: msg 0x1047, dlen
  // 0, protocol at least 0x00010009, magic 0xDEADBEEF.
  bool CheckHeader() const { return CheckHeader(GetHeader()); }
  static bool CheckHeader(const dwex_packet_header_t& header);
};
