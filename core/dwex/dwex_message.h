// DwexMessage: the base of every packet of the Dwex protocol (the binary TCP
// protocol of the Velkin network), and dwex_packet_header_t, the 44-byte
// header that precedes every body on the wire.
//
// Wire form: header (seven little-endian u32: magic 0xDEADBEEF, protocol
// 0x00010017, seq, msg, dlen, from, fromport; then 16 zero bytes), then
// exactly dlen body bytes. Packet classes override WriteBody (what they send)
// and ReadBody (what they receive); Serialize writes header and body.
//
// A request is made with its code and a fresh sequence number (bits 15 and
// 31 always clear) and may carry the object of its expected answer, the GUI
// operation it reports on and four callbacks. The session keeps requests in
// its pending list: TakeExpectedAnswer matches a received header (same code
// only), IsExpired / Expire end a request whose age is strictly greater than
// its answer time-out (10 s by default, 100-ns ticks of platform::Clock).
// A received packet is made from its header, filled by ReadBody, then run
// once by Deliver: its received callback when one is set, else Dispatch.
//
// Dispatch and the answer operations take the session (XOBRA_CIM) and reach
// the session's handlers through the handler interfaces that each packet
// family declares beside its classes (IDwexConnectionHandler, ...); the
// Velkin session implements them. A session that does not implement a
// family's interface gets nothing from that family's packets.
//
// Failures: ReadBody answers false when a mandatory field is missing; the
// packet is then dropped (neither dispatched nor its callback run). Nothing
// here throws. Threading: a packet is built on one thread, handed to the
// connection thread to be written and not changed afterwards; a received
// packet is read and dispatched on the session's thread. No locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/dwex/dwex_stream.h"
#include "core/runtime/containers/buffer_streams.h"

class XOBRA_CIM;
class XOBRA_CBaseOperationData;
class DwexMessage;

inline constexpr std::uint32_t kDwexMagic = 0xDEADBEEFu;
inline constexpr std::uint32_t kDwexProtocolVersion = 0x00010017u;
inline constexpr std::size_t kDwexHeaderSize = 44;
// The largest body a receiver accepts by default (a contact list of tens of
// thousands of contacts fits many times over). A longer dlen is a connection
// failure: it is refused before anything is allocated.
inline constexpr std::uint32_t kDwexDefaultMaxBodyLength = 64u * 1024u * 1024u;
// The answer time-out of every request: 10 s in 100-ns ticks.
inline constexpr std::int64_t kDwexDefaultAnswerTimeout = 100000000;

// Message codes.
namespace DwexCode {
inline constexpr std::uint32_t kHello = 0x1001;
inline constexpr std::uint32_t kHelloAck = 0x1002;
inline constexpr std::uint32_t kLoginAck = 0x1004;
inline constexpr std::uint32_t kLoginReject = 0x1005;
inline constexpr std::uint32_t kPing = 0x1006;
inline constexpr std::uint32_t kMessage = 0x1008;
inline constexpr std::uint32_t kMessageAck = 0x1009;
inline constexpr std::uint32_t kUserStatus = 0x100F;
inline constexpr std::uint32_t kRecv = 0x1011;
inline constexpr std::uint32_t kMessageStatus = 0x1012;
inline constexpr std::uint32_t kLogout = 0x1013;
inline constexpr std::uint32_t kUserInfo = 0x1015;
inline constexpr std::uint32_t kNewMail = 0x1016;
inline constexpr std::uint32_t kAddContact = 0x1019;
inline constexpr std::uint32_t kAddContactAck = 0x101A;
inline constexpr std::uint32_t kModifyContact = 0x101B;
inline constexpr std::uint32_t kModifyContactAck = 0x101C;
inline constexpr std::uint32_t kOfflineMessageAck = 0x101D;
inline constexpr std::uint32_t kDeleteOfflineMessage = 0x101E;
inline constexpr std::uint32_t kAuthorize = 0x1020;
inline constexpr std::uint32_t kAuthorizeAck = 0x1021;
inline constexpr std::uint32_t kChangeStatus = 0x1022;
inline constexpr std::uint32_t kGetFENWOSession = 0x1024;
inline constexpr std::uint32_t kGetFENWOSessionAck = 0x1025;
inline constexpr std::uint32_t kFileTransfer = 0x1026;
inline constexpr std::uint32_t kFileTransferAck = 0x1027;
inline constexpr std::uint32_t kProfileAck = 0x1028;
inline constexpr std::uint32_t kProfile = 0x1029;
inline constexpr std::uint32_t kMailBoxStatus = 0x1033;
inline constexpr std::uint32_t kTalkSuccess = 0x1034;
inline constexpr std::uint32_t kContactList2 = 0x1037;
inline constexpr std::uint32_t kSMS = 0x1039;
inline constexpr std::uint32_t kSMSAck = 0x1040;
inline constexpr std::uint32_t kProxy = 0x1044;
inline constexpr std::uint32_t kProxyAck = 0x1045;
inline constexpr std::uint32_t kProxyHello = 0x1046;
inline constexpr std::uint32_t kProxyHelloAck = 0x1047;
inline constexpr std::uint32_t kMailBoxStatus2 = 0x1048;
inline constexpr std::uint32_t kUdpMedia = 0x1059;
inline constexpr std::uint32_t kUdpMediaAck = 0x1060;
inline constexpr std::uint32_t kUserBlogStatus = 0x1063;
inline constexpr std::uint32_t kMicroblog = 0x1064;
inline constexpr std::uint32_t kLogin3 = 0x1078;
inline constexpr std::uint32_t kSwitchToSSL = 0x1086;
inline constexpr std::uint32_t kOk = 0x1087;
inline constexpr std::uint32_t kFailure = 0x1088;
inline constexpr std::uint32_t kCapabilities = 0x1090;
inline constexpr std::uint32_t kAllocateVoIPSession = 0x1097;
inline constexpr std::uint32_t kVoIPSession = 0x1098;
inline constexpr std::uint32_t kSetBackgroundToken = 0x1099;
inline constexpr std::uint32_t kSetRealm = 0x1102;
// Discarded on receipt before any matching.
inline constexpr std::uint32_t kDiscarded = 0x1103;
}  // namespace DwexCode

struct dwex_packet_header_t {
  std::uint32_t magic = 0;
  std::uint32_t proto = 0;
  std::uint32_t seq = 0;
  std::uint32_t msg = 0;
  std::uint32_t dlen = 0;
  std::uint32_t from = 0;
  std::uint32_t fromport = 0;
  std::uint8_t reserved[16] = {};

  // The 44 wire bytes.
  void Store(std::uint8_t out[kDwexHeaderSize]) const;
  // Reads the first 44 bytes of `data`; false (and `out` unchanged) when
  // fewer are there. Nothing is checked: on the main connection magic,
  // protocol, from and fromport are not looked at.
  static bool Load(const std::uint8_t* data, std::size_t size, dwex_packet_header_t& out);
};

// Whether a receiver takes a body of `dlen` bytes (at most `maxLength`).
inline bool DwexIsAcceptableBodyLength(std::uint32_t dlen, std::uint32_t maxLength = kDwexDefaultMaxBodyLength) {
  return dlen <= maxLength;
}

// The session's generic answer to a request with a status word (the message
// status and the add-contact answer): it finds the pending request by the
// answer's seq and runs its OnAnswer (status 0) or OnAnswerFailed.
class IDwexRequestStatusHandler {
 public:
  virtual ~IDwexRequestStatusHandler() = default;
  virtual void OnRequestStatus(DwexMessage& answer, std::uint32_t status) = 0;
};

class DwexMessage : public std::enable_shared_from_this<DwexMessage> {
 public:
  using Callback = std::function<void()>;
  using HeaderPtr = std::shared_ptr<dwex_packet_header_t>;

  // Request constructor: a zero-filled header with msg = code and seq = seq
  // (magic, protocol and dlen are filled when the packet is written), the
  // answer time-out of 10 s and the default callbacks.
  DwexMessage(std::uint32_t code, std::uint32_t seq);
  // The same with a fresh sequence number (NewSequenceNumber), as every
  // request the client starts has.
  explicit DwexMessage(std::uint32_t code) : DwexMessage(code, NewSequenceNumber()) {}
  // Receive constructor: keeps the received header (a null one counts as a
  // zero header); the answer time-out stays 0.
  explicit DwexMessage(HeaderPtr header);
  DwexMessage(const DwexMessage&) = delete;
  DwexMessage& operator=(const DwexMessage&) = delete;
  virtual ~DwexMessage();

  // A fresh sequence number: (r1 << 16) | r2 with two successive 15-bit
  // draws, r1 first. Bits 15 and 31 are always 0; uniqueness is not checked.
  static std::uint32_t NewSequenceNumber();

  // --- virtual operations ---

  // Fills this packet's header for sending: magic, protocol, dlen = the
  // bytes written so far to `body`, from = fromport = 0, reserved zero; seq
  // and msg stay as they are.
  virtual void WriteHeader(XOBRA_COutputStream& body);
  // Appends the body of a packet that is sent; the base writes nothing.
  virtual void WriteBody(XOBRA_COutputStream& out);
  // Reads the body of a received packet; the base accepts any body unread.
  virtual bool ReadBody(DwexInputStream& in);
  // Called on a request whose answer reports success / failure.
  virtual void OnAnswer(XOBRA_CIM* session, DwexMessage& answer);
  virtual void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer);
  // Called on a request that got no answer within its time-out.
  virtual void OnTimeout(XOBRA_CIM* session);
  // Called on a received packet after a successful ReadBody; forwards to the
  // session's handler. The base does nothing.
  virtual void Dispatch(XOBRA_CIM* session);

  // --- writing and reading ---

  // Body into a scratch buffer, header filled from it, then the 44 header
  // bytes and the body to `out`.
  void Serialize(XOBRA_COutputStream& out);
  // The same, as bytes.
  std::vector<std::uint8_t> Serialize();
  // ReadBody over `size` bytes.
  bool ReadBodyFrom(const std::uint8_t* data, std::size_t size);

  // --- header ---

  std::uint32_t GetCode() const { return header_->msg; }
  std::uint32_t GetSeq() const { return header_->seq; }
  const dwex_packet_header_t& GetHeader() const { return *header_; }
  const HeaderPtr& GetHeaderPtr() const { return header_; }
  // Replaces the header by a received one (null is ignored).
  void SetHeader(HeaderPtr header);

  // --- answers and time-outs ---

  void SetExpectedAnswer(std::shared_ptr<DwexMessage> answer) { expected_answer_ = std::move(answer); }
  const std::shared_ptr<DwexMessage>& GetExpectedAnswer() const { return expected_answer_; }
  // For a received header with this request's seq: the expected answer,
  // given the received header, when its code equals the received msg; null
  // otherwise (the caller then asks the packet factory).
  std::shared_ptr<DwexMessage> TakeExpectedAnswer(const HeaderPtr& received);

  void SetOperationData(std::shared_ptr<XOBRA_CBaseOperationData> data) { operation_data_ = std::move(data); }
  const std::shared_ptr<XOBRA_CBaseOperationData>& GetOperationData() const { return operation_data_; }

  void SetRegistrationTime(std::int64_t ticks) { registration_time_ = ticks; }
  std::int64_t GetRegistrationTime() const { return registration_time_; }
  std::int64_t GetAnswerTimeout() const { return answer_timeout_; }
  void SetAnswerTimeout(std::int64_t ticks) { answer_timeout_ = ticks; }
  // True when now - registration time is strictly greater than the time-out.
  bool IsExpired(std::int64_t now) const { return now - registration_time_ > answer_timeout_; }
  // OnTimeout(session), then the time-out callback.
  void Expire(XOBRA_CIM* session);

  // Runs a received packet once: its received callback when set, else
  // Dispatch(session).
  void Deliver(XOBRA_CIM* session);

  // --- callbacks (each setter replaces the previous one; an empty function
  // object restores the default) ---

  void SetReceivedCallback(Callback callback) { received_callback_ = std::move(callback); }
  void SetSuccessCallback(Callback callback) { success_callback_ = std::move(callback); }
  void SetFailureCallback(Callback callback) { failure_callback_ = std::move(callback); }
  void SetTimeoutCallback(Callback callback) { timeout_callback_ = std::move(callback); }
  const Callback& GetReceivedCallback() const { return received_callback_; }
  void RunSuccessCallback() const;
  void RunFailureCallback() const;
  void RunTimeoutCallback() const;

 private:
  std::int64_t registration_time_ = 0;
  std::int64_t answer_timeout_ = 0;
  std::shared_ptr<XOBRA_CBaseOperationData> operation_data_;
  std::shared_ptr<DwexMessage> expected_answer_;
  HeaderPtr header_;
  Callback received_callback_;
  Callback success_callback_;
  Callback failure_callback_;
  Callback timeout_callback_;
};

using DwexMessagePtr = std::shared_ptr<DwexMessage>;
