/*
 * Moves file-transfer signalling between the session's connection and the transfer engine, with
 * one flat record as the common form. A received packet becomes a record with an event code and,
 * for a connect, a mode; the host gets it together with the peer's contact. An outgoing record is
 * checked, turned into the packet that fits its event and posted through the host. The last two
 * functions convert the record to and from the engine's transfer data, so the packet code never
 * handles the engine's types.
 */
#include "core/velkin/velkin_file_transfer.h"

#include "core/model/cl_contact.h"
#include "core/runtime/helpers/platform_helpers.h"

namespace {

// A new record of a received packet: peer login, key, transfer kind 0.
XOBRA_VelkinFtRecord Received(const XOBRA_CString& login, std::uint32_t sessionId) {
  XOBRA_VelkinFtRecord record;
  record.login = login;
  record.keyNumber = sessionId;
  record.transferKind = 0;
  return record;
}

// Leaves the address list unset; the mirror case, which needs one, adds it afterwards.
std::shared_ptr<DwexMessageFileTransferAck> Answer(const XOBRA_VelkinFtRecord& record, std::uint32_t status) {
  auto ack = std::make_shared<DwexMessageFileTransferAck>();
  ack->SetPeerLogin(record.login);
  ack->SetSessionId(record.keyNumber);
  ack->SetStatus(status);
  return ack;
}

}  // namespace

// The pointer and the flag answer different questions. Null with result true means the record is
// valid but calls for no packet; null with result false means no packet exists for it. A kConnect
// record with kDirect, for example, matches no inner case and ends with false.
DwexMessagePtr XOBRA_VelkinFtPacketOf(const XOBRA_VelkinFtRecord& record, bool& result) {
  result = true;
  switch (record.eventCode) {
    case VelkinFtEvent::kOffer: {
      auto offer = std::make_shared<DwexMessageFileTransfer>();
      offer->SetPeerLogin(record.login);
      offer->SetSessionId(record.keyNumber);
      offer->SetFiles(record.files);
      offer->SetAddresses(record.addresses);
      return offer;
    }
    case VelkinFtEvent::kDeclined:
      return Answer(record, DwexFtStatus::kDeclined);
    case VelkinFtEvent::kError:
      return Answer(record, DwexFtStatus::kError);
    case VelkinFtEvent::kConnect:
      switch (record.subCode) {
        case VelkinFtMode::kMirror: {
          auto ack = Answer(record, DwexFtStatus::kMirror);
          ack->SetAddresses(record.addresses);
          return ack;
        }
        case VelkinFtMode::kRelay: {
          auto ack = std::make_shared<DwexMessageProxyAck>();
          ack->SetStatus(DwexFtStatus::kAccepted);
          ack->SetPeerLogin(record.login);
          ack->SetSessionId(record.keyNumber);
          ack->SetDataType(DwexFtDataType::kFiles);
          ack->SetFiles(record.files);
          ack->SetAddresses(record.addresses);
          // Two ids travel here: keyNumber is the session id shared with the other packets, keyId
          // the proxy session's own.
          ack->SetProxySessionId(record.keyId);
          return ack;
        }
        case VelkinFtMode::kNothing:
          return nullptr;
        default:
          break;
      }
      break;
    default:
      break;
  }
  result = false;
  return nullptr;
}

// Returns 1 for a single image, 0 for a single media file and 2 for everything else, so an empty
// list or two images both give 2. The image test runs first and wins if a name passes both.
std::int32_t XOBRA_VelkinFtFileKind(const XOBRA_FtFileList& files) {
  if (files.size() != 1) return 2;
  const XOBRA_CPathParts parts(files[0].name);
  if (XOBRA_IsImageFile(parts)) return 1;
  if (XOBRA_IsMediaFile(parts)) return 0;
  return 2;
}

// Unlike the receiving side, an unknown login is refused here and no contact is created.
bool XOBRA_CVelkinFileTransfer::SendFileTransferRequest(const XOBRA_VelkinFtRecord& record) {
  if (record.transferKind != 0) return false;
  if (!m_host.FindContact(record.login)) return false;
  bool result = false;
  DwexMessagePtr packet = XOBRA_VelkinFtPacketOf(record, result);
  // A null packet can still be a success, so the return value comes from result, not from the
  // pointer.
  if (packet) m_host.PostToConnection(packet);
  return result;
}

// Searches again after adding, since the contact may still not be there; callers must handle null.
// An empty login adds nothing.
std::shared_ptr<XOBRA_CCLContact> XOBRA_CVelkinFileTransfer::ContactOf(const XOBRA_CString& login) {
  if (login.IsEmpty()) return nullptr;
  if (auto contact = m_host.FindContact(login)) return contact;
  m_host.AddOutOfListContact(login);
  return m_host.FindContact(login);
}

void XOBRA_CVelkinFileTransfer::OnFileTransfer(DwexMessageFileTransfer& packet) {
  auto contact = ContactOf(packet.GetPeerLogin());
  if (!contact) return;
  XOBRA_VelkinFtRecord record = Received(packet.GetPeerLogin(), packet.GetSessionId());
  record.eventCode = VelkinFtEvent::kOffer;
  record.files = packet.GetFiles();
  record.addresses = packet.GetAddresses();
  m_host.OnFileTransferEvent(record, contact);
}

void XOBRA_CVelkinFileTransfer::OnFileTransferAck(DwexMessageFileTransferAck& packet) {
  auto contact = ContactOf(packet.GetPeerLogin());
  if (!contact) return;
  XOBRA_VelkinFtRecord record = Received(packet.GetPeerLogin(), packet.GetSessionId());
  record.addresses = packet.GetAddresses();
  switch (packet.GetStatus()) {
    case DwexFtStatus::kAccepted:
      record.eventCode = VelkinFtEvent::kConnect;
      record.subCode = VelkinFtMode::kDirect;
      break;
    case DwexFtStatus::kDeclined:
      record.eventCode = VelkinFtEvent::kDeclined;
      break;
    case DwexFtStatus::kMirror:
      record.eventCode = VelkinFtEvent::kConnect;
      record.subCode = VelkinFtMode::kMirror;
      break;
    default:
      // Any status without a case of its own ends the switch as an error event.
      record.eventCode = VelkinFtEvent::kError;
      break;
  }
  m_host.OnFileTransferEvent(record, contact);
}

void XOBRA_CVelkinFileTransfer::OnProxy(DwexMessageProxy& packet) {
  auto contact = ContactOf(packet.GetPeerLogin());
  if (!contact) return;
  XOBRA_VelkinFtRecord record = Received(packet.GetPeerLogin(), packet.GetSessionId());
  record.eventCode = VelkinFtEvent::kConnect;
  record.subCode = VelkinFtMode::kRelay;
  record.keyId = packet.GetProxySessionId();
  record.addresses = packet.GetAddresses();
  m_host.OnFileTransferEvent(record, contact);
}

// Raises no event; the call matters only because it adds an unlisted sender as a contact.
void XOBRA_CVelkinFileTransfer::OnProxyAck(DwexMessageProxyAck& packet) { ContactOf(packet.GetPeerLogin()); }

XOBRA_CFtTransferData XOBRA_VelkinFtToTransferData(const XOBRA_VelkinFtRecord& record) {
  XOBRA_CFtTransferData data;
  data.eventCode = record.eventCode;
  data.subCode = record.subCode;
  data.login = record.login;
  data.transferKey.id = platform::Guid::FromBytes(record.keyId.data());
  // The cast keeps the bits: 4294967295 becomes -1 here and turns back in the reverse conversion.
  data.transferKey.number = static_cast<std::int32_t>(record.keyNumber);
  for (const XOBRA_FtFileEntry& file : record.files) data.files.push_back({file.name, file.size});
  for (const XOBRA_FtAddress& address : record.addresses) data.addresses.push_back({address.host, address.port});
  data.transferKind = record.transferKind;
  return data;
}

XOBRA_VelkinFtRecord XOBRA_VelkinFtFromTransferData(const XOBRA_CFtTransferData& data) {
  XOBRA_VelkinFtRecord record;
  record.eventCode = data.eventCode;
  record.subCode = data.subCode;
  record.login = data.login;
  record.keyId = data.transferKey.id.ToBytes();
  record.keyNumber = static_cast<std::uint32_t>(data.transferKey.number);
  for (const ft::FtFileEntry& file : data.files) record.files.push_back({file.name, file.size});
  // The engine's own addresses go out as given, but never more than a
  // packet's list holds and never one that a peer could not use.
  for (const ft::FtPeerAddress& address : data.addresses) {
    // An unusable address is skipped without failing the conversion, so the record's list can end
    // up empty.
    if (XOBRA_IsUsableFtAddress(address.host.View(), address.port)) {
      XOBRA_AddFtAddress(record.addresses, address.host, address.port);
    }
  }
  record.transferKind = data.transferKind;
  return record;
}

