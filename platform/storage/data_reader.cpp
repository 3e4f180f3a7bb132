/*
 * Decodes a byte buffer from front to back. Reads go through Take, which checks the bounds and
 * moves the shared position, so the other methods only assemble or convert the bytes they are
 * handed. Integers and doubles follow the byte order setting, strings the encoding setting alone;
 * both may be changed between reads.
 */
#include "platform/storage/data_reader.h"

#include <bit>
#include <cstring>

#include "platform/core/exception.h"
#include "platform/core/byte_order.h"

namespace platform::storage {

Ref<DataReader> DataReader::FromBuffer(std::vector<std::uint8_t> bytes) {
  return make<DataReader>(std::move(bytes));
}

// The next `count` bytes, consumed; throws without consuming when fewer remain.
const std::uint8_t* DataReader::Take(std::size_t count) {
  // Compared with the remainder, not as position_ + count, which could wrap for a huge count.
  // position_ never exceeds the size, so the subtraction cannot go below zero.
  if (count > buffer_.size() - position_) throw OutOfBoundsException();
  const std::uint8_t* p = buffer_.data() + position_;
  position_ += count;
  return p;
}

std::uint64_t DataReader::ReadInteger(int width) {
  const std::uint8_t* p = Take(static_cast<std::size_t>(width));
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    // Bytes 12 34 at width 2 give 0x12 << 8 | 0x34 = 0x1234 in big-endian order and 0x3412 in
    // little-endian order.
    const int shift = order_ == ByteOrder::BigEndian ? (width - 1 - i) * 8 : i * 8;
    value |= static_cast<std::uint64_t>(p[i]) << shift;
  }
  return value;
}

std::uint8_t DataReader::ReadByte() { return *Take(1); }
bool DataReader::ReadBoolean() { return *Take(1) != 0; }
// The bits are taken as two's complement: big-endian FF FE gives 0xFFFE, which is -2.
std::int16_t DataReader::ReadInt16() { return static_cast<std::int16_t>(ReadInteger(2)); }
std::uint16_t DataReader::ReadUInt16() { return static_cast<std::uint16_t>(ReadInteger(2)); }
std::int32_t DataReader::ReadInt32() { return static_cast<std::int32_t>(ReadInteger(4)); }
std::uint32_t DataReader::ReadUInt32() { return static_cast<std::uint32_t>(ReadInteger(4)); }
std::int64_t DataReader::ReadInt64() { return static_cast<std::int64_t>(ReadInteger(8)); }
std::uint64_t DataReader::ReadUInt64() { return ReadInteger(8); }
double DataReader::ReadDouble() { return std::bit_cast<double>(ReadInteger(8)); }

void DataReader::ReadBytes(std::uint8_t* out, std::size_t count) {
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (count == 0) return;
  const std::uint8_t* p = Take(count);
  std::memcpy(out, p, count);
}

void DataReader::ReadBytes(std::vector<std::uint8_t>& out) { ReadBytes(out.data(), out.size()); }

std::vector<std::uint8_t> DataReader::ReadBuffer(std::uint32_t length) {
  const std::uint8_t* p = Take(length);
  return std::vector<std::uint8_t>(p, p + length);
}

String DataReader::ReadString(std::uint32_t codeUnitCount) {
  if (encoding_ == UnicodeEncoding::Utf8) {
    const std::uint8_t* p = Take(codeUnitCount);
    return String::FromUtf8(std::string_view(reinterpret_cast<const char*>(p), codeUnitCount));
  }
  // Widened before doubling, since in 32 bits the product would wrap from 0x80000000 units on.
  const std::size_t bytes = static_cast<std::size_t>(codeUnitCount) * 2;
  // Taken before the text is allocated, so an overlong count throws without claiming memory for
  // it.
  const std::uint8_t* p = Take(bytes);
  const bool big = encoding_ == UnicodeEncoding::Utf16BE;
  std::u16string text(codeUnitCount, u'\0');
  for (std::size_t i = 0; i < codeUnitCount; ++i) {
    text[i] = static_cast<char16_t>(big ? platform::bytes::LoadBE16(p + 2 * i) : platform::bytes::LoadLE16(p + 2 * i));
  }
  return String(std::move(text));
}

String DataReader::GetRuntimeClassName() const { return String(u"Windows.Storage.Streams.DataReader"); }

}  // namespace platform::storage
