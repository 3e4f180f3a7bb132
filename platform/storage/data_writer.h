// DataWriter: writes numbers, bytes and strings into a growable in-memory
// buffer, big-endian by default, in the manner of the platform's data writer.
// DetachBuffer hands the bytes written so far to the caller and leaves the
// writer empty, ready for more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/object.h"
#include "platform/storage/data_reader.h"  // ByteOrder, UnicodeEncoding

namespace platform::storage {

class DataWriter : public Object {
 public:
  DataWriter() = default;

  ::platform::storage::ByteOrder ByteOrder() const noexcept { return order_; }
  void ByteOrder(::platform::storage::ByteOrder value) noexcept { order_ = value; }
  ::platform::storage::UnicodeEncoding UnicodeEncoding() const noexcept { return encoding_; }
  void UnicodeEncoding(::platform::storage::UnicodeEncoding value) noexcept { encoding_ = value; }

  void WriteByte(std::uint8_t value);
  void WriteBoolean(bool value);
  void WriteInt16(std::int16_t value);
  void WriteUInt16(std::uint16_t value);
  void WriteInt32(std::int32_t value);
  void WriteUInt32(std::uint32_t value);
  void WriteInt64(std::int64_t value);
  void WriteUInt64(std::uint64_t value);
  void WriteDouble(double value);
  void WriteBytes(const std::uint8_t* data, std::size_t count);
  void WriteBytes(const std::vector<std::uint8_t>& bytes) { WriteBytes(bytes.data(), bytes.size()); }
  // The same for a buffer the writer may take over: an empty writer keeps the
  // buffer itself instead of copying it.
  void WriteBytes(std::vector<std::uint8_t>&& bytes);
  // Writes the text in the writer's encoding (no length, no terminator) and
  // answers the number of bytes written.
  std::uint32_t WriteString(std::u16string_view text);
  // Bytes WriteString would write for the text.
  std::uint32_t MeasureString(std::u16string_view text) const;

  // Bytes written and not yet detached.
  std::uint32_t UnstoredBufferLength() const noexcept { return static_cast<std::uint32_t>(buffer_.size()); }
  // Hands out the bytes written so far; the writer is empty afterwards.
  std::vector<std::uint8_t> DetachBuffer() noexcept;

  String GetRuntimeClassName() const override;

 private:
  void WriteInteger(std::uint64_t value, int width);
  static constexpr std::size_t kFirstRoom = 64;

  std::vector<std::uint8_t> buffer_;
  ::platform::storage::ByteOrder order_ = ByteOrder::BigEndian;
  ::platform::storage::UnicodeEncoding encoding_ = UnicodeEncoding::Utf8;
};

}  // namespace platform::storage
