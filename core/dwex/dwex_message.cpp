/*
 * Turns packet objects into wire bytes and back, and runs the hooks and callbacks attached to
 * them. On sending, the derived class writes its body first, because the header's dlen is taken
 * from the finished body; header and body then go out in wire order. On receipt the stored header
 * is joined by whatever ReadBody extracts, and delivery ends in a callback or in Dispatch. The
 * virtual hooks have neutral defaults here, so a packet class overrides just those it needs.
 * Headers are held by shared pointer, so a change made through one holder is seen by the others.
 */
#include "core/dwex/dwex_message.h"

#include <cstring>
#include <mutex>
#include <random>

#include "core/model/operation/base_operation_data.h"
#include "platform/core/byte_order.h"

namespace {

using platform::bytes::LoadLE32;
using platform::bytes::StoreLE32;

// The draws of the sequence numbers: 15 bits each, from one generator that
// every thread shares (pings are made on the timer's thread).
std::uint32_t Draw15() {
  // Both statics are built on the first call, which C++ guards against concurrent entry. The lock
  // covers a single draw, so the draws of two threads may interleave.
  static std::mutex lock;
  static std::minstd_rand generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<std::uint32_t>(generator()) & 0x7FFFu;
}

}  // namespace

void dwex_packet_header_t::Store(std::uint8_t out[kDwexHeaderSize]) const {
  StoreLE32(out + 0, magic);
  StoreLE32(out + 4, proto);
  StoreLE32(out + 8, seq);
  StoreLE32(out + 12, msg);
  StoreLE32(out + 16, dlen);
  StoreLE32(out + 20, from);
  StoreLE32(out + 24, fromport);
  // Seven u32 fields end at offset 28; the 16 reserved bytes fill the rest up to 44.
  std::memcpy(out + 28, reserved, sizeof(reserved));
}

bool dwex_packet_header_t::Load(const std::uint8_t* data, std::size_t size, dwex_packet_header_t& out) {
  if (!data || size < kDwexHeaderSize) return false;
  out.magic = LoadLE32(data + 0);
  out.proto = LoadLE32(data + 4);
  out.seq = LoadLE32(data + 8);
  out.msg = LoadLE32(data + 12);
  out.dlen = LoadLE32(data + 16);
  out.from = LoadLE32(data + 20);
  out.fromport = LoadLE32(data + 24);
  std::memcpy(out.reserved, data + 28, sizeof(out.reserved));
  return true;
}

DwexMessage::DwexMessage(std::uint32_t code, std::uint32_t seq)
    : answer_timeout_(kDwexDefaultAnswerTimeout), header_(std::make_shared<dwex_packet_header_t>()) {
  header_->msg = code;
  header_->seq = seq;
}

// Substituting a zero header keeps header_ non-null, which GetCode, GetSeq and Store's caller rely
// on when they dereference it unchecked.
DwexMessage::DwexMessage(HeaderPtr header)
    : header_(header ? std::move(header) : std::make_shared<dwex_packet_header_t>()) {}

DwexMessage::~DwexMessage() = default;

std::uint32_t DwexMessage::NewSequenceNumber() {
  // Separate statements fix the order of the draws. With r1 = 0x7FFF and r2 = 1 the result is
  // 0x7FFF0001.
  const std::uint32_t r1 = Draw15();
  const std::uint32_t r2 = Draw15();
  return (r1 << 16) | r2;
}

void DwexMessage::WriteHeader(XOBRA_COutputStream& body) {
  header_->magic = kDwexMagic;
  header_->proto = kDwexProtocolVersion;
  // Counts everything in the stream, so it must hold this packet's body and nothing else.
  header_->dlen = static_cast<std::uint32_t>(body.GetSize());
  header_->from = 0;
  header_->fromport = 0;
  std::memset(header_->reserved, 0, sizeof(header_->reserved));
}

void DwexMessage::WriteBody(XOBRA_COutputStream& /*out*/) {}

bool DwexMessage::ReadBody(DwexInputStream& /*in*/) { return true; }

void DwexMessage::OnAnswer(XOBRA_CIM* /*session*/, DwexMessage& /*answer*/) {}

void DwexMessage::OnAnswerFailed(XOBRA_CIM* /*session*/, DwexMessage& /*answer*/) {}

void DwexMessage::OnTimeout(XOBRA_CIM* /*session*/) {}

void DwexMessage::Dispatch(XOBRA_CIM* /*session*/) {}

void DwexMessage::Serialize(XOBRA_COutputStream& out) {
  // The scratch stream keeps the body's length apart from what out already holds. WriteBody has to
  // precede WriteHeader, or dlen would be 0.
  XOBRA_CBufferOutputStream body;
  WriteBody(body);
  WriteHeader(body);
  std::uint8_t header[kDwexHeaderSize];
  header_->Store(header);
  out.Write(header, static_cast<int>(kDwexHeaderSize));
  if (body.GetSize() > 0) out.Write(body.GetData(), body.GetSize());
}

std::vector<std::uint8_t> DwexMessage::Serialize() {
  XOBRA_CBufferOutputStream out;
  Serialize(out);
  const std::uint8_t* data = out.GetData();
  return std::vector<std::uint8_t>(data, data + out.GetSize());
}

bool DwexMessage::ReadBodyFrom(const std::uint8_t* data, std::size_t size) {
  // A null block is read as an empty body whatever size says. Bytes that ReadBody leaves unread
  // are not reported.
  DwexInputStream in(data, data ? size : 0);
  return ReadBody(in);
}

void DwexMessage::SetHeader(HeaderPtr header) {
  if (header) header_ = std::move(header);
}

std::shared_ptr<DwexMessage> DwexMessage::TakeExpectedAnswer(const HeaderPtr& received) {
  // Only the code is compared here; matching seq is the caller's part. The request keeps its
  // reference, so a second matching header would be put into the same object.
  if (!expected_answer_ || !received || expected_answer_->GetCode() != received->msg) return nullptr;
  expected_answer_->SetHeader(received);
  return expected_answer_;
}

void DwexMessage::Expire(XOBRA_CIM* session) {
  OnTimeout(session);
  RunTimeoutCallback();
}

void DwexMessage::Deliver(XOBRA_CIM* session) {
  if (received_callback_) {
    // A copy: the callback may replace itself or release this packet's owner.
    const Callback callback = received_callback_;
    callback();
  } else {
    Dispatch(session);
  }
}

void DwexMessage::RunSuccessCallback() const {
  // Calling an empty std::function throws, so an unset callback is skipped.
  if (success_callback_) success_callback_();
}

void DwexMessage::RunFailureCallback() const {
  if (failure_callback_) failure_callback_();
}

void DwexMessage::RunTimeoutCallback() const {
  if (timeout_callback_) timeout_callback_();
}
