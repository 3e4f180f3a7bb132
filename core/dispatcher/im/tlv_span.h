// Bounded reading of tag-length-value bytes (int16 tag, int32 length, both
// big-endian, then the value) taken out of a CTLV_Object. Used where a file
// must be checked record by record before anything is taken from it: a
// record whose length runs past its enclosing value is reported as damaged,
// never read beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CTLV_Object;

namespace xobra_tlv {

struct Item {
  std::int16_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

class SpanReader {
 public:
  enum class Result { kItem, kEnd, kDamaged };

  SpanReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next record, the end of the value, or a damaged record (a header or
  // a value that does not fit in what is left); after kDamaged only kDamaged.
  Result Next(Item& item);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool damaged_ = false;
};

// The whole record (header and value) taken out of `record`, which is left
// without a payload; empty when the record holds nothing.
std::vector<std::uint8_t> TakeRecordBytes(const std::shared_ptr<CTLV_Object>& record);
// A record made from the header and value bytes of one item, ready to read.
std::shared_ptr<CTLV_Object> MakeRecord(const Item& item);

std::uint32_t ReadUInt32(const std::uint8_t* p);
std::uint64_t ReadUInt64(const std::uint8_t* p);

}  // namespace xobra_tlv
