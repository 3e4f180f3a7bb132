// xobra_tlv::Reader: the one bounded walker over the bytes of tag-length-value
// records in the form CTLV_Object writes (a signed 16-bit tag and a 32-bit
// length, both big-endian, then that many bytes), for readers that must
// check a file record by record before taking anything from it (contact-list
// caches, statistics, pending operations). A record whose header or value
// does not fit in the bytes left is reported as damaged, never read beyond;
// after that the reader only answers damaged. Also here: the record bytes
// taken out of a CTLV_Object and back, and the fixed-width values read from
// a record's bytes.
//
// Nothing throws but allocation; the reader does not own its bytes. One
// reader is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"

class CTLV_Object;

namespace xobra_tlv {

using ByteView = std::span<const std::uint8_t>;

// Tag (2 bytes) and length (4 bytes).
inline constexpr std::size_t kHeaderSize = 6;

struct Item {
  std::int16_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;

  ByteView value() const { return ByteView(data, size); }
};

class Reader {
 public:
  enum class Result { kItem, kEnd, kDamaged };

  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit Reader(ByteView bytes) : data_(bytes.data()), size_(bytes.size()) {}

  // The next record, the end of the bytes, or a damaged record (a header or
  // a value that does not fit in what is left); after kDamaged only kDamaged.
  Result Next(Item& item) {
    if (damaged_) return Result::kDamaged;
    if (pos_ == size_) return Result::kEnd;
    platform::bytes::ByteReader in(data_ + pos_, size_ - pos_);
    std::uint16_t tag = 0;
    std::uint32_t length = 0;
    const std::uint8_t* value = nullptr;
    if (!in.ReadBE16(tag) || !in.ReadBE32(length) || !in.ReadSpan(length, value)) {
      damaged_ = true;
      return Result::kDamaged;
    }
    item.tag = static_cast<std::int16_t>(tag);
    item.data = value;
    item.size = length;
    pos_ += kHeaderSize + length;
    return Result::kItem;
  }
  // True once a record did not fit.
  bool Damaged() const { return damaged_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool damaged_ = false;
};

// The whole record (header and value) taken out of `record`, which is left
// without a payload; empty when the pointer is empty.
std::vector<std::uint8_t> TakeRecordBytes(const std::shared_ptr<CTLV_Object>& record);
// The value alone (the bytes after the header) taken out of `record`; empty
// for an empty pointer or a record without content.
std::vector<std::uint8_t> TakeRecordValue(const std::shared_ptr<CTLV_Object>& record);
// A record made from the header and value of one item, ready to read.
std::shared_ptr<CTLV_Object> MakeRecord(const Item& item);

// Fixed-width values of a record's bytes, big-endian; the caller checked
// that 4 (8) bytes are there.
inline std::uint32_t ReadUInt32(const std::uint8_t* p) { return platform::bytes::LoadBE32(p); }
inline std::uint64_t ReadUInt64(const std::uint8_t* p) { return platform::bytes::LoadBE64(p); }
// Every byte pair of `value` as a UTF-16LE unit (an odd last byte is ignored).
inline std::u16string ReadUtf16(ByteView value) {
  return platform::bytes::LoadUtf16LE(value.data(), value.size() / 2);
}

}  // namespace xobra_tlv
