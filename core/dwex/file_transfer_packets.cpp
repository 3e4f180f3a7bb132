/*
 * Encodes and decodes the packets that negotiate a file transfer, directly between peers or
 * through a proxy, and hands received ones to the session's file transfer handler. File lists
 * travel twice, as 8-bit text and as a UTF-16 item in a block list, and the readers prefer the
 * wide copy when it is usable. Status values are kept in one numbering and sent in another, so
 * they pass through the conversion tables on the way. Proxy and ProxyAck share one field reader,
 * while the proxy hello pair carries its own protocol version and is not read through ReadBody.
 * Field order in each writer must match its reader, since nothing on the wire names the fields.
 */
#include "core/dwex/file_transfer_packets.h"

#include <iterator>
#include <vector>

#include "core/dwex/dwex_handler.h"
#include "core/dwex/lps_block.h"
#include "core/dwex/lps_block_items.h"
#include "platform/text/code_page.h"

namespace {

using platform::text::CP_1251;
using platform::text::CP_ACP;


// The 8-bit text of a list, empty for an empty list.
XOBRA_CString FileListText(const XOBRA_FtFileList& files) {
  XOBRA_CString text;
  XOBRA_FormatFtFileList(files, text);
  return text;
}

XOBRA_CString AddressText(const XOBRA_FtAddressMap& addresses) {
  XOBRA_CString text;
  XOBRA_FormatFtAddressList(addresses, text);
  return text;
}

// The capability block of FileTransferAck: one LPS(4) holding 1.
void WriteCapabilityBlock(XOBRA_COutputStream& out) {
  XOBRA_WriteLpsBlockList(out, 0, XOBRA_LpsBlockItems{DwexMakeU32Item(1)});
}

}  // namespace

// The table is indexed by the kept status and exchanges 0 and 1: kept 0 goes out as 1, kept 1 as
// 0, and 2 to 4 are unchanged. For 5 and above the result is false and wire keeps the caller's
// value.
bool DwexFtAckStatusToWire(std::uint32_t kept, std::uint32_t& wire) {
  static constexpr std::uint32_t kWire[] = {1, 0, 2, 3, 4};
  if (kept >= std::size(kWire)) return false;
  wire = kWire[kept];
  return true;
}

// Exchanging two values is its own inverse, so this table equals the one for writing. The two must
// be changed together.
bool DwexFtAckStatusFromWire(std::uint32_t wire, std::uint32_t& kept) {
  static constexpr std::uint32_t kKept[] = {1, 0, 2, 3, 4};
  if (wire >= std::size(kKept)) return false;
  kept = kKept[wire];
  return true;
}

// As for the file transfer answer, with one more entry: kept 5 is sent as 7.
bool DwexProxyAckStatusToWire(std::uint32_t kept, std::uint32_t& wire) {
  static constexpr std::uint32_t kWire[] = {1, 0, 2, 3, 4, 7};
  if (kept >= std::size(kWire)) return false;
  wire = kWire[kept];
  return true;
}

// Wire values 5 and 6 have no kept form and are marked 0xFFFFFFFF in the table, so they are
// refused just like values past its end. Wire 7 becomes kept 5.
bool DwexProxyAckStatusFromWire(std::uint32_t wire, std::uint32_t& kept) {
  static constexpr std::uint32_t kKept[] = {1, 0, 2, 3, 4, 0xFFFFFFFFu, 0xFFFFFFFFu, 5};
  if (wire >= std::size(kKept) || kKept[wire] == 0xFFFFFFFFu) return false;
  kept = kKept[wire];
  return true;
}

// --- FileTransfer ---

DwexMessageFileTransfer::DwexMessageFileTransfer() : DwexMessage(DwexCode::kFileTransfer) {}

DwexMessageFileTransfer::DwexMessageFileTransfer(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageFileTransfer::WriteBody(XOBRA_COutputStream& out) {
  // Both lists are needed for a body. Without either one nothing is written, and Serialize
  // produces a bare header with dlen 0.
  if (addresses_.empty() || files_.empty()) return;
  const XOBRA_CString list = FileListText(files_);
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, session_id_);
  DwexWriteU32(out, static_cast<std::uint32_t>(XOBRA_SumFtFileSizes(files_)));
  // The file list, its wide copy and the addresses are gathered in a scratch stream because they
  // go out nested inside one length-prefixed field, whose length must be known first.
  XOBRA_CBufferOutputStream info;
  DwexWriteLpsA(info, list, CP_ACP);
  XOBRA_WriteLpsBlockList(info, 0, XOBRA_LpsBlockItems{XOBRA_MakeLpsItemW(list)});
  DwexWriteLpsA(info, AddressText(addresses_), CP_ACP);
  DwexWriteLpsBytes(out, info.GetData(), static_cast<std::size_t>(info.GetSize()));
}

bool DwexMessageFileTransfer::ReadBody(DwexInputStream& in) {
  if (!in.ReadLpsA(peer_login_, CP_1251) || !in.ReadU32(session_id_) || !in.ReadU32(total_size_)) return false;
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(bytes, length)) return false;
  // A view limited to the nested field, so a bad length inside it cannot reach body bytes that
  // follow it.
  DwexInputStream info(bytes, length);

  XOBRA_CString list;
  if (!info.ReadLpsA(list, CP_ACP) || list.IsEmpty()) return false;
  files_.clear();
  if (!XOBRA_ParseFtFileList(list, files_)) return false;

  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  if (!DwexReadBlockItems(info, XOBRA_LPSBLOCK_TOLERANT, 1, items, declared)) return false;
  // The wide copy is optional: with no item, or with empty text, the names from the 8-bit list
  // stay. Wide text that is present but does not parse rejects the whole packet.
  if (declared >= 1) {
    DwexInputStream item = DwexItemStream(items[0]);
    XOBRA_CString wide;
    if (item.ReadLpsW(wide) && !wide.IsEmpty()) {
      // Parsed into a separate list, so files_ is replaced only after the wide copy has parsed
      // completely.
      XOBRA_FtFileList unicode;
      if (!XOBRA_ParseFtFileList(wide, unicode)) return false;
      files_ = std::move(unicode);
      unicode_names_ = true;
    }
  }

  XOBRA_CString addresses;
  if (!info.ReadLpsA(addresses, CP_1251)) return false;
  addresses_.clear();
  return XOBRA_ParseFtAddressList(addresses, addresses_);
}

void DwexMessageFileTransfer::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexFileTransferHandler>(session)) handler->OnFileTransfer(*this);
}

// --- FileTransferAck ---

DwexMessageFileTransferAck::DwexMessageFileTransferAck() : DwexMessage(DwexCode::kFileTransferAck) {}

DwexMessageFileTransferAck::DwexMessageFileTransferAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageFileTransferAck::WriteBody(XOBRA_COutputStream& out) {
  std::uint32_t wire = 1;
  // A status outside the table is sent as 0, which the reader turns into kept status 1.
  if (!DwexFtAckStatusToWire(status_, wire)) wire = 0;
  DwexWriteU32(out, wire);
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, session_id_);
  if (wire == 4) {
    if (addresses_.empty()) return;
    DwexWriteLpsA(out, AddressText(addresses_), CP_ACP);
  } else {
    // Other statuses send an empty string where the address list would be, so the capability block
    // follows a string in either case.
    DwexWriteLpsBytes(out, nullptr, 0);
  }
  WriteCapabilityBlock(out);
}

bool DwexMessageFileTransferAck::ReadBody(DwexInputStream& in) {
  std::uint32_t wire = 0;
  if (!in.ReadU32(wire) || !DwexFtAckStatusFromWire(wire, status_)) return false;
  if (!in.ReadLpsA(peer_login_, CP_1251) || !in.ReadU32(session_id_)) return false;
  if (wire == 4) {
    XOBRA_CString addresses;
    if (!in.ReadLpsA(addresses, CP_1251)) return false;
    addresses_.clear();
    if (!XOBRA_ParseFtAddressList(addresses, addresses_)) return false;
  } else {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    // The string must be present and complete, but its content is ignored unless the status is 4.
    if (!in.ReadLpsSpan(bytes, length)) return false;
  }
  // The capability block is optional.
  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  // Failing to read the block does not reject the packet; capability_flag_ then keeps the value it
  // had.
  if (DwexReadBlockItems(in, XOBRA_LPSBLOCK_TOLERANT, 1, items, declared) && declared >= 1) {
    DwexInputStream item = DwexItemStream(items[0]);
    std::uint32_t length = 0;
    std::uint32_t value = 0;
    // The item begins with its own length prefix, so the value is the second u32. Only bit 0
    // counts: 1 or 3 sets the flag, 2 clears it.
    if (item.ReadU32(length) && item.ReadU32(value)) capability_flag_ = (value & 1u) != 0;
  }
  return true;
}

void DwexMessageFileTransferAck::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexFileTransferHandler>(session)) handler->OnFileTransferAck(*this);
}

// --- Proxy and ProxyAck ---

bool DwexProxyFields::ReadProxyFields(DwexInputStream& in) {
  if (!in.ReadLpsA(peer_login_, CP_1251) || !in.ReadU32(session_id_)) return false;
  std::uint32_t type = 0;
  if (!in.ReadU32(type)) return false;
  // Every type other than the wire value for files is folded into kOther. The original number is
  // not kept, and no file list is expected in the body.
  data_type_ = type == DwexFtDataType::kWireFiles ? DwexFtDataType::kFiles : DwexFtDataType::kOther;
  files_.clear();
  if (data_type_ == DwexFtDataType::kFiles) {
    XOBRA_CString list;
    if (!in.ReadLpsA(list, CP_ACP) || list.IsEmpty()) return false;
    if (!XOBRA_ParseFtFileList(list, files_)) return false;
  }
  XOBRA_CString addresses;
  if (!in.ReadLpsA(addresses, CP_1251)) return false;
  addresses_.clear();
  if (!XOBRA_ParseFtAddressList(addresses, addresses_)) return false;
  // The copy below indexes the raw bytes without a bound of its own, so this check must come
  // first. It also guarantees that the Skip after the loop succeeds.
  if (in.Remaining() < proxy_session_id_.size()) return false;
  for (std::size_t i = 0; i < proxy_session_id_.size(); ++i) proxy_session_id_[i] = in.Current()[i];
  in.Skip(proxy_session_id_.size());

  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  // Unlike in FileTransfer, the block is mandatory here and must declare both items: the wide file
  // list, then the extension value.
  if (!DwexReadBlockItems(in, XOBRA_LPSBLOCK_TOLERANT, 2, items, declared) || declared < 2) return false;
  if (data_type_ == DwexFtDataType::kFiles) {
    DwexInputStream item = DwexItemStream(items[0]);
    XOBRA_CString wide;
    if (!item.ReadLpsW(wide)) return false;
    XOBRA_FtFileList unicode;
    // A wide list that does not parse is tolerated, and the 8-bit names remain. An item that is
    // not a complete string has already rejected the packet.
    if (XOBRA_ParseFtFileList(wide, unicode)) {
      files_ = std::move(unicode);
      unicode_names_ = true;
    }
  }
  return DwexReadU32Item(items[1], extension_value_);
}

DwexMessageProxy::DwexMessageProxy(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageProxy::ReadBody(DwexInputStream& in) { return ReadProxyFields(in); }

void DwexMessageProxy::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexFileTransferHandler>(session)) handler->OnProxy(*this);
}

DwexMessageProxyAck::DwexMessageProxyAck() : DwexMessage(DwexCode::kProxyAck) {}

DwexMessageProxyAck::DwexMessageProxyAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageProxyAck::WriteBody(XOBRA_COutputStream& out) {
  std::uint32_t wire = 0;
  // A status with no wire form leaves the body empty.
  if (!DwexProxyAckStatusToWire(status_, wire)) return;
  DwexWriteU32(out, wire);
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, session_id_);
  // An answer without files ends after the session id, so it carries just status, login and
  // session.
  if (data_type_ != DwexFtDataType::kFiles || files_.empty()) return;
  const XOBRA_CString list = FileListText(files_);
  // From here the order is the one ReadProxyFields expects after the session id: type, 8-bit list,
  // addresses, proxy session id, then the two block items.
  DwexWriteU32(out, DwexFtDataType::kWireFiles);
  DwexWriteLpsA(out, list, CP_ACP);
  DwexWriteLpsA(out, AddressText(addresses_), CP_ACP);
  out.Write(proxy_session_id_.data(), static_cast<int>(proxy_session_id_.size()));
  XOBRA_WriteLpsBlockList(out, 0, XOBRA_LpsBlockItems{XOBRA_MakeLpsItemW(list), DwexMakeU32Item(1)});
}

bool DwexMessageProxyAck::ReadBody(DwexInputStream& in) {
  std::uint32_t wire = 0;
  // Only wire status 1 is read further. Any other value returns false before the proxy fields are
  // looked at, so the packet is dropped.
  if (!in.ReadU32(wire) || wire != 1) return false;
  status_ = DwexFtStatus::kAccepted;
  return ReadProxyFields(in);
}

void DwexMessageProxyAck::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexFileTransferHandler>(session)) handler->OnProxyAck(*this);
}

// --- ProxyHello and ProxyHelloAck ---

DwexMessageProxyHello::DwexMessageProxyHello(const DwexProxySessionId& proxySessionId)
    : DwexMessage(DwexCode::kProxyHello), proxy_session_id_(proxySessionId) {}

void DwexMessageProxyHello::WriteHeader(XOBRA_COutputStream& body) {
  // The base must run first, because it sets the protocol version that the next line replaces.
  // Clearing seq changes the stored header, so GetSeq also answers 0 once the packet has been
  // serialized.
  DwexMessage::WriteHeader(body);
  GetHeaderPtr()->proto = kDwexProxyProtocolVersion;
  GetHeaderPtr()->seq = 0;
}

void DwexMessageProxyHello::WriteBody(XOBRA_COutputStream& out) {
  out.Write(proxy_session_id_.data(), static_cast<int>(proxy_session_id_.size()));
}

// This packet is only sent; refusing every body keeps a received one from being dispatched.
bool DwexMessageProxyHello::ReadBody(DwexInputStream& /*in*/) { return false; }

DwexMessageProxyHelloAck::DwexMessageProxyHelloAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageProxyHelloAck::WriteHeader(XOBRA_COutputStream& body) {
  DwexMessage::WriteHeader(body);
  // Only the version is replaced; seq stays as received, whereas the hello clears it.
  GetHeaderPtr()->proto = kDwexProxyProtocolVersion;
}

// The answer is judged by CheckHeader from its header alone, so there is no body to read.
bool DwexMessageProxyHelloAck::ReadBody(DwexInputStream& /*in*/) { return false; }

// The version test is a lower bound, so later versions pass, while code and magic must match
// exactly and the body must be empty. The seq is not compared.
bool DwexMessageProxyHelloAck::CheckHeader(const dwex_packet_header_t& header) {
  return header.msg == DwexCode::kProxyHelloAck && header.dlen == 0 && header.proto >= kDwexProxyProtocolVersion &&
         header.magic == kDwexMagic;
}
