// DataReader: reads numbers, bytes and strings from an in-memory buffer,
// big-endian by default, in the manner of the platform's data reader. A read
// that needs more bytes than remain throws OutOfBoundsException and consumes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::storage {

// Byte order of multi-byte numbers (shared with DataWriter); big-endian
// unless a caller changes it.
enum class ByteOrder : std::int32_t { LittleEndian = 0, BigEndian = 1 };

// Encoding of strings (shared with DataWriter); UTF-8 unless a caller
// changes it.
enum class UnicodeEncoding : std::int32_t { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };

class DataReader : public Object {
 public:
  // A reader over the given bytes (taken over, not copied).
  static Ref<DataReader> FromBuffer(std::vector<std::uint8_t> bytes);
  explicit DataReader(std::vector<std::uint8_t> bytes) : buffer_(std::move(bytes)) {}

  ::platform::storage::ByteOrder ByteOrder() const noexcept { return order_; }
  void ByteOrder(::platform::storage::ByteOrder value) noexcept { order_ = value; }
  ::platform::storage::UnicodeEncoding UnicodeEncoding() const noexcept { return encoding_; }
  void UnicodeEncoding(::platform::storage::UnicodeEncoding value) noexcept { encoding_ = value; }

  // Bytes not read yet.
  std::uint32_t UnconsumedBufferLength() const noexcept {
    return static_cast<std::uint32_t>(buffer_.size() - position_);
  }

  std::uint8_t ReadByte();
  bool ReadBoolean();
  std::int16_t ReadInt16();
  std::uint16_t ReadUInt16();
  std::int32_t ReadInt32();
  std::uint32_t ReadUInt32();
  std::int64_t ReadInt64();
  std::uint64_t ReadUInt64();
  double ReadDouble();
  // Fills the whole of `out` (out.size() bytes).
  void ReadBytes(std::vector<std::uint8_t>& out);
  void ReadBytes(std::uint8_t* out, std::size_t count);
  // The next `length` bytes as a new buffer.
  std::vector<std::uint8_t> ReadBuffer(std::uint32_t length);
  // A string of `codeUnitCount` units in the reader's encoding (bytes for
  // UTF-8, 16-bit units for UTF-16).
  String ReadString(std::uint32_t codeUnitCount);

  String GetRuntimeClassName() const override;

 private:
  const std::uint8_t* Take(std::size_t count);
  std::uint64_t ReadInteger(int width);

  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  ::platform::storage::ByteOrder order_ = ByteOrder::BigEndian;
  ::platform::storage::UnicodeEncoding encoding_ = UnicodeEncoding::Utf8;
};

}  // namespace platform::storage
