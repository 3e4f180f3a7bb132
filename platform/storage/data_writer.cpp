/*
 * Appends encoded values to one growable byte vector, in the layout DataReader reads back. Numbers
 * wider than a byte go through WriteInteger, which follows the byte order setting; strings follow
 * the encoding setting alone. A caller who wants a length in front of a string can get it from
 * MeasureString before writing. Detaching moves the content out but keeps both settings for the
 * next use.
 */
#include "platform/storage/data_writer.h"

#include <bit>
#include <cstring>
#include <utility>

#include "platform/core/byte_order.h"

namespace platform::storage {

// Lays the bytes out in a local array and appends them with one insert. The width must not exceed
// 8, the size of that array.
void DataWriter::WriteInteger(std::uint64_t value, int width) {
  // Writers of numbers mostly write many small fields: room for a few of
  // them at once instead of growing two bytes at a time.
  if (buffer_.capacity() == 0) buffer_.reserve(kFirstRoom);
  std::uint8_t bytes[8];
  for (int i = 0; i < width; ++i) {
    // Big-endian puts the highest byte first: 0x1234 at width 2 is shifted by 8, then by 0, giving
    // 12 34. Little-endian gives 34 12.
    const int shift = order_ == ByteOrder::BigEndian ? (width - 1 - i) * 8 : i * 8;
    bytes[i] = static_cast<std::uint8_t>(value >> shift);
  }
  buffer_.insert(buffer_.end(), bytes, bytes + width);
}

void DataWriter::WriteByte(std::uint8_t value) { buffer_.push_back(value); }
void DataWriter::WriteBoolean(bool value) { buffer_.push_back(value ? 1 : 0); }
// Passing through the unsigned type of the same width keeps sign bits out of the wider value: -2
// arrives as 0xFFFE.
void DataWriter::WriteInt16(std::int16_t value) { WriteInteger(static_cast<std::uint16_t>(value), 2); }
void DataWriter::WriteUInt16(std::uint16_t value) { WriteInteger(value, 2); }
void DataWriter::WriteInt32(std::int32_t value) { WriteInteger(static_cast<std::uint32_t>(value), 4); }
void DataWriter::WriteUInt32(std::uint32_t value) { WriteInteger(value, 4); }
void DataWriter::WriteInt64(std::int64_t value) { WriteInteger(static_cast<std::uint64_t>(value), 8); }
void DataWriter::WriteUInt64(std::uint64_t value) { WriteInteger(value, 8); }
void DataWriter::WriteDouble(double value) { WriteInteger(std::bit_cast<std::uint64_t>(value), 8); }

void DataWriter::WriteBytes(const std::uint8_t* data, std::size_t count) {
  // A null pointer means nothing to write, whatever the count.
  if (count == 0 || data == nullptr) return;
  buffer_.insert(buffer_.end(), data, data + count);
}

void DataWriter::WriteBytes(std::vector<std::uint8_t>&& bytes) {
  if (buffer_.empty()) {
    buffer_ = std::move(bytes);  // nothing written yet: the buffer itself becomes the content
    return;
  }
  WriteBytes(bytes.data(), bytes.size());
}

std::uint32_t DataWriter::MeasureString(std::u16string_view text) const {
  if (encoding_ == UnicodeEncoding::Utf8) return static_cast<std::uint32_t>(Utf16ToUtf8(text).size());
  // Two bytes for each UTF-16 unit, so a surrogate pair counts as four.
  return static_cast<std::uint32_t>(text.size() * 2);
}

std::uint32_t DataWriter::WriteString(std::u16string_view text) {
  if (encoding_ == UnicodeEncoding::Utf8) {
    std::string utf8 = Utf16ToUtf8(text);
    WriteBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    // Counted after conversion, since the sizes differ: U+00E9 is one UTF-16 unit but two UTF-8
    // bytes.
    return static_cast<std::uint32_t>(utf8.size());
  }
  const bool big = encoding_ == UnicodeEncoding::Utf16BE;
  buffer_.reserve(buffer_.size() + text.size() * 2);
  if (big) {
    for (char16_t unit : text) platform::bytes::AppendBE16(buffer_, unit);
  } else {
    platform::bytes::AppendUtf16LE(buffer_, text);
  }
  return static_cast<std::uint32_t>(text.size() * 2);
}

// The replacement vector has no room reserved, so the next multi-byte number reserves kFirstRoom
// again.
std::vector<std::uint8_t> DataWriter::DetachBuffer() noexcept { return std::exchange(buffer_, {}); }

String DataWriter::GetRuntimeClassName() const { return String(u"Windows.Storage.Streams.DataWriter"); }

}  // namespace platform::storage
