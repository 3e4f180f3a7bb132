#include "core/runtime/containers/tlv_object.h"

#include <bit>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/byte_order.h"

using platform::make;
using platform::storage::DataReader;
using platform::storage::DataWriter;

namespace {
constexpr std::uint32_t kHeaderSize = 6;  // tag (2) and length (4)
// Longest text read straight into a string (the strings' own bound).
constexpr std::size_t kMaxDirectUnits = (static_cast<std::size_t>(INT_MAX) - 64) / 2;
}  // namespace

CTLV_Object::CTLV_Object() = default;

CTLV_Object::CTLV_Object(std::int16_t tag) : tag_(tag), writer_(make<DataWriter>()) {}

CTLV_Object::~CTLV_Object() {
  reader_.reset();
  writer_.reset();
}

void CTLV_Object::EnsureWriter() {
  if (!writer_) writer_ = make<DataWriter>();
}

void CTLV_Object::WriteUInt32(std::int16_t tag, std::uint32_t value) {
  EnsureWriter();
  writer_->WriteInt16(tag);
  writer_->WriteUInt32(4);
  writer_->WriteUInt32(value);
}

void CTLV_Object::WriteUInt64(std::int16_t tag, std::uint64_t value) {
  EnsureWriter();
  writer_->WriteInt16(tag);
  writer_->WriteUInt32(8);
  writer_->WriteUInt64(value);
}

void CTLV_Object::WriteString(std::int16_t tag, const XOBRA_CString& text) {
  EnsureWriter();
  const std::u16string_view units = text.View();
  writer_->WriteInt16(tag);
  writer_->WriteUInt32(static_cast<std::uint32_t>(units.size() * 2));
  if constexpr (std::endian::native == std::endian::little) {
    // The units in memory are already UTF-16LE.
    writer_->WriteBytes(reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * 2);
  } else {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    platform::bytes::AppendUtf16LE(bytes, units);
    writer_->WriteBytes(bytes);
  }
}

void CTLV_Object::AddChild(const std::shared_ptr<CTLV_Object>& child) {
  if (!child || !child->writer_) return;
  EnsureWriter();
  std::vector<std::uint8_t> payload = child->writer_->DetachBuffer();
  writer_->WriteInt16(child->tag_);
  writer_->WriteUInt32(static_cast<std::uint32_t>(payload.size()));
  writer_->WriteBytes(payload);
}

void CTLV_Object::WriteTo(DataWriter& writer) {
  if (!writer_) return;
  std::vector<std::uint8_t> payload = writer_->DetachBuffer();
  writer.WriteInt16(tag_);
  writer.WriteUInt32(static_cast<std::uint32_t>(payload.size()));
  writer.WriteBytes(payload);
}

bool CTLV_Object::PrepareRead() {
  if (!writer_) return false;
  if (!reader_) reader_ = DataReader::FromBuffer(writer_->DetachBuffer());
  return true;
}

bool CTLV_Object::Remaining(std::uint32_t count) {
  const std::uint32_t left = reader_->UnconsumedBufferLength();
  if (left >= count) return true;
  if (left > 0) (void)reader_->ReadBuffer(left);
  return false;
}

void CTLV_Object::ReadChild(std::shared_ptr<CTLV_Object>& child) {
  child.reset();
  if (!PrepareRead() || reader_->UnconsumedBufferLength() == 0) return;
  if (!Remaining(kHeaderSize)) return;
  const std::int16_t tag = reader_->ReadInt16();
  const std::uint32_t length = reader_->ReadUInt32();
  if (!Remaining(length)) return;
  auto record = std::make_shared<CTLV_Object>(tag);
  record->writer_->WriteBytes(reader_->ReadBuffer(length));
  child = std::move(record);
}

bool CTLV_Object::ReadUInt32(std::uint32_t& value) {
  if (!PrepareRead() || reader_->UnconsumedBufferLength() == 0) return false;
  if (!Remaining(4)) return false;
  value = reader_->ReadUInt32();
  return true;
}

bool CTLV_Object::ReadUInt64(std::uint64_t& value) {
  if (!PrepareRead() || reader_->UnconsumedBufferLength() == 0) return false;
  if (!Remaining(8)) return false;
  value = reader_->ReadUInt64();
  return true;
}

bool CTLV_Object::ReadString(XOBRA_CString& text) {
  if (!PrepareRead()) return false;
  const std::uint32_t length = reader_->UnconsumedBufferLength();
  const std::size_t units = length / 2;
  if constexpr (std::endian::native == std::endian::little) {
    // The UTF-16LE bytes are read straight into the string's block (no
    // buffer or std::u16string between); text too long for a string takes
    // the general path, which refuses it after taking the bytes.
    if (units <= kMaxDirectUnits) {
      XOBRA_CString result;
      if (units > 0) {
        char16_t* out = result.GetBuffer(static_cast<int>(units));
        reader_->ReadBytes(reinterpret_cast<std::uint8_t*>(out), units * 2);
        result.ReleaseBuffer(static_cast<int>(units));
      }
      if (length % 2 != 0) (void)reader_->ReadByte();  // an odd last byte is dropped
      text = std::move(result);
      return true;
    }
  }
  const std::vector<std::uint8_t> bytes = reader_->ReadBuffer(length);
  text = XOBRA_CString(std::u16string_view(platform::bytes::LoadUtf16LE(bytes.data(), bytes.size() / 2)));
  return true;
}

bool CTLV_Object::ReadFrom(DataReader& reader) {
  EnsureWriter();
  const std::uint32_t left = reader.UnconsumedBufferLength();
  if (left < kHeaderSize) return false;
  const std::int16_t tag = reader.ReadInt16();
  const std::uint32_t length = reader.ReadUInt32();
  if (length > left - kHeaderSize) return false;
  tag_ = tag;
  writer_->WriteBytes(reader.ReadBuffer(length));
  return true;
}

bool CTLV_Object::ReadFromBytes(std::vector<std::uint8_t> bytes) {
  EnsureWriter();
  if (bytes.size() < kHeaderSize) return false;
  const auto tag = static_cast<std::int16_t>(platform::bytes::LoadBE16(bytes.data()));
  const std::uint32_t length = platform::bytes::LoadBE32(bytes.data() + 2);
  if (length > bytes.size() - kHeaderSize) return false;
  tag_ = tag;
  // The payload moved down in place over the header; what follows the record
  // is not part of it.
  bytes.resize(kHeaderSize + length);
  bytes.erase(bytes.begin(), bytes.begin() + kHeaderSize);
  writer_->WriteBytes(std::move(bytes));
  return true;
}
