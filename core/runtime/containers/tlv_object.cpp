/*
 * Writes and reads nested records made of a 2-byte tag, a 4-byte payload length and the payload.
 * Written fields collect in writer_, and AddChild or WriteTo takes a record's whole payload and
 * puts a header before it. Reading works on the range pos_..end_ of bytes_, a buffer that a parent
 * shares with the children it hands out. The first read calls PrepareRead, which fixes that range
 * and sets reading_; what is written afterwards is not seen by reads. A tagged value is therefore
 * read in two steps: ReadChild on the parent, then a typed read on the child.
 */
#include "core/runtime/containers/tlv_object.h"

#include <bit>
#include <climits>
#include <cstring>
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

// hasWriter_ is set although nothing has been written, so a record with just a tag can still be
// added or written, with length 0.
CTLV_Object::CTLV_Object(std::int16_t tag) : tag_(tag), hasWriter_(true) {}

CTLV_Object::~CTLV_Object() = default;

void CTLV_Object::EnsureWriter() {
  hasWriter_ = true;
  if (!writer_) writer_ = make<DataWriter>();
}

// Appends a complete child record of 10 bytes: the tag, the length 4 and the value.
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
  // The length counts bytes, not units: a text of 3 units gives 6. No terminator is written.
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

// Hands over the payload and gives it up. For a record not yet read from, that is the unread range
// followed by what was written since; once reading has begun, it is just the written bytes.
std::vector<std::uint8_t> CTLV_Object::TakePending() {
  std::vector<std::uint8_t> written = writer_ ? writer_->DetachBuffer() : std::vector<std::uint8_t>();
  if (reading_ || !bytes_) return written;
  std::vector<std::uint8_t> pending;
  pending.reserve(Left() + written.size());
  pending.insert(pending.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(pos_),
                 bytes_->begin() + static_cast<std::ptrdiff_t>(end_));
  pending.insert(pending.end(), written.begin(), written.end());
  // Drops this record's hold on the buffer; a parent or sibling sharing it keeps it alive. The
  // range is cleared as well, so the same bytes are not handed over twice.
  bytes_.reset();
  pos_ = end_ = 0;
  return pending;
}

void CTLV_Object::AddChild(const std::shared_ptr<CTLV_Object>& child) {
  if (!child || !child->hasWriter_) return;
  // The payload is moved into this record now, so later writes to the child do not reach the
  // parent.
  std::vector<std::uint8_t> payload = child->TakePending();
  EnsureWriter();
  writer_->WriteInt16(child->tag_);
  writer_->WriteUInt32(static_cast<std::uint32_t>(payload.size()));
  writer_->WriteBytes(payload);
}

void CTLV_Object::WriteTo(DataWriter& writer) {
  if (!hasWriter_) return;
  std::vector<std::uint8_t> payload = TakePending();
  writer.WriteInt16(tag_);
  writer.WriteUInt32(static_cast<std::uint32_t>(payload.size()));
  writer.WriteBytes(payload);
}

bool CTLV_Object::PrepareRead() {
  if (reading_) return true;
  if (!hasWriter_) return false;
  // Bytes written to a record read from its parent before its own first
  // read follow its payload; otherwise the parent's bytes are read in place.
  if (!bytes_ || (writer_ && writer_->UnstoredBufferLength() != 0)) {
    std::vector<std::uint8_t> pending = TakePending();
    end_ = pending.size();
    // The buffer is const because child records point into it; nothing may change or move its
    // bytes while they do.
    bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(pending));
    pos_ = 0;
  }
  reading_ = true;
  return true;
}

// Checks that count bytes are left. If not, it skips to the end, so a truncated field also ends
// the reads after it instead of having its tail taken for another value.
bool CTLV_Object::Remaining(std::uint32_t count) {
  if (Left() >= count) return true;
  pos_ = end_;
  return false;
}

void CTLV_Object::ReadChild(std::shared_ptr<CTLV_Object>& child) {
  child.reset();
  if (!PrepareRead() || Left() == 0) return;
  if (!Remaining(kHeaderSize)) return;
  const std::uint8_t* header = bytes_->data() + pos_;
  const auto tag = static_cast<std::int16_t>(platform::bytes::LoadBE16(header));
  const std::uint32_t length = platform::bytes::LoadBE32(header + 2);
  pos_ += kHeaderSize;
  // A child that claims more than its parent holds is dropped with the rest of the parent, and
  // child stays null.
  if (!Remaining(length)) return;
  auto record = std::make_shared<CTLV_Object>(tag);
  // The child shares the buffer and gets its own range, so no payload is copied and the child may
  // outlive the parent. For a header at 0 with length 4, the child covers 6..10 and the parent
  // goes on at 10.
  record->bytes_ = bytes_;
  record->pos_ = pos_;
  record->end_ = pos_ + length;
  pos_ += length;
  child = std::move(record);
}

bool CTLV_Object::ReadUInt32(std::uint32_t& value) {
  if (!PrepareRead() || Left() == 0) return false;
  if (!Remaining(4)) return false;
  value = platform::bytes::LoadBE32(bytes_->data() + pos_);
  pos_ += 4;
  return true;
}

bool CTLV_Object::ReadUInt64(std::uint64_t& value) {
  if (!PrepareRead() || Left() == 0) return false;
  if (!Remaining(8)) return false;
  value = platform::bytes::LoadBE64(bytes_->data() + pos_);
  pos_ += 8;
  return true;
}

bool CTLV_Object::ReadString(XOBRA_CString& text) {
  // An empty remainder is not a failure here, unlike in the number reads: it gives an empty text
  // and true.
  if (!PrepareRead()) return false;
  const std::size_t units = Left() / 2;  // an odd last byte is dropped
  const std::uint8_t* in = bytes_->data() + pos_;
  // A text has no length of its own inside the payload, so it takes everything left and nothing
  // can follow it.
  pos_ = end_;
  if constexpr (std::endian::native == std::endian::little) {
    // The UTF-16LE bytes are copied straight into the string's block; text
    // too long for a string takes the general path, which refuses it.
    if (units <= kMaxDirectUnits) {
      XOBRA_CString result;
      if (units > 0) {
        char16_t* out = result.GetBuffer(static_cast<int>(units));
        std::memcpy(out, in, units * 2);
        result.ReleaseBuffer(static_cast<int>(units));
      }
      text = std::move(result);
      return true;
    }
  }
  text = XOBRA_CString(std::u16string_view(platform::bytes::LoadUtf16LE(in, units)));
  return true;
}

bool CTLV_Object::ReadFrom(DataReader& reader) {
  EnsureWriter();
  const std::uint32_t left = reader.UnconsumedBufferLength();
  if (left < kHeaderSize) return false;
  const std::int16_t tag = reader.ReadInt16();
  const std::uint32_t length = reader.ReadUInt32();
  // A length beyond the reader's data is refused with tag_ unchanged, but the 6 header bytes are
  // already consumed from the reader. The subtraction cannot wrap, because left was checked above.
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
  // Taking over the vector is possible only while the record holds nothing. Otherwise the payload
  // is appended through writer_, behind what is already there.
  if (!reading_ && !bytes_ && writer_->UnstoredBufferLength() == 0) {
    // Nothing there yet: the payload is read where it lies, past the header;
    // what follows the record is not part of it.
    pos_ = kHeaderSize;
    // Bytes 00 05 00 00 00 02 41 00 FF give tag 5 and the range 6..8, which leaves FF outside.
    end_ = kHeaderSize + length;
    bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return true;
  }
  writer_->WriteBytes(bytes.data() + kHeaderSize, length);
  return true;
}
