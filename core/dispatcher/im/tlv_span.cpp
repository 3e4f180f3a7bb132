/*
 * Walks tag-length-value records in a byte buffer and converts between such bytes and record
 * objects. The walker hands out pointers into the caller's buffer, so the buffer must outlive the
 * items. Numbers are big-endian throughout.
 */
#include "core/dispatcher/im/tlv_span.h"

#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

namespace xobra_tlv {

namespace {
constexpr std::size_t kHeaderSize = 6;
}

SpanReader::Result SpanReader::Next(Item& item) {
  // Damage is permanent for this reader, because without a valid length the next record cannot be
  // found.
  if (damaged_) return Result::kDamaged;
  if (pos_ == size_) return Result::kEnd;
  if (size_ - pos_ < kHeaderSize) {
    damaged_ = true;
    return Result::kDamaged;
  }
  const std::uint8_t* p = data_ + pos_;
  const auto tag = static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
  const std::uint32_t length = ReadUInt32(p + 2);
  // Comparing with what is left avoids a sum that could wrap. With size 20 and position 8, a
  // length of 6 fits and 7 is damage.
  if (length > size_ - pos_ - kHeaderSize) {
    damaged_ = true;
    return Result::kDamaged;
  }
  item.tag = tag;
  item.data = p + kHeaderSize;
  item.size = length;
  pos_ += kHeaderSize + length;
  return Result::kItem;
}

std::vector<std::uint8_t> TakeRecordBytes(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return {};
  platform::storage::DataWriter out;
  record->WriteTo(out);
  return out.DetachBuffer();
}

std::shared_ptr<CTLV_Object> MakeRecord(const Item& item) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeaderSize + item.size);
  const auto tag = static_cast<std::uint16_t>(item.tag);
  bytes.push_back(static_cast<std::uint8_t>(tag >> 8));
  bytes.push_back(static_cast<std::uint8_t>(tag & 0xFF));
  // The length goes out high byte first, so 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>((item.size >> shift) & 0xFF));
  if (item.size > 0) bytes.insert(bytes.end(), item.data, item.data + item.size);
  auto record = std::make_shared<CTLV_Object>();
  auto in = platform::storage::DataReader::FromBuffer(std::move(bytes));
  // The caller gets a fresh record with the same tag instead of null when the bytes cannot be
  // read.
  if (!record->ReadFrom(*in)) return std::make_shared<CTLV_Object>(item.tag);
  return record;
}

std::uint32_t ReadUInt32(const std::uint8_t* p) {
  // Widening before the shift matters: a byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t ReadUInt64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(ReadUInt32(p)) << 32) | ReadUInt32(p + 4);
}

}  // namespace xobra_tlv
