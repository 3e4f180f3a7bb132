// CTLV_Object: a tag-length-value record, the form of the core's own data
// files (statistics, contact-list caches, pending operations). A record is a
// signed 16-bit tag, a 32-bit payload length (both big-endian) and the
// payload: a big-endian 32- or 64-bit number, UTF-16LE text, or child
// records one after another. The owner of a file decides what each tag means.
//
// A record is first written (its payload accumulates in a data writer) and
// then read once from start to end: the first read takes every byte written
// so far and reads from it; later writes go to a fresh writer that reads do
// not see. A child record read out of another one reads its payload where
// it lies in the parent's bytes (which it keeps alive), without a copy.
// Records are held by shared pointers and used by one thread.
//
// Reads never go past the payload: a record cut short (a header, number or
// declared length that does not fit in the bytes left) answers false or an
// empty pointer and gives nothing further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

class CTLV_Object {
 public:
  // Tag 0, no writer and no reader.
  CTLV_Object();
  // The given tag and an empty writer.
  explicit CTLV_Object(std::int16_t tag);
  ~CTLV_Object();

  CTLV_Object(const CTLV_Object&) = delete;
  CTLV_Object& operator=(const CTLV_Object&) = delete;

  std::int16_t GetTag() const noexcept { return tag_; }

  // --- writing (each creates the writer when the record has none) ---
  // Appends a child record: tag, length 4, the value.
  void WriteUInt32(std::int16_t tag, std::uint32_t value);
  // Appends a child record: tag, length 8, the value.
  void WriteUInt64(std::int16_t tag, std::uint64_t value);
  // Appends a child record: tag, 2 x units, the UTF-16LE units.
  void WriteString(std::int16_t tag, const XOBRA_CString& text);
  // Appends the child's tag, payload length and payload, moving the payload
  // out of the child (its writer is empty afterwards). A child without a
  // writer adds nothing.
  void AddChild(const std::shared_ptr<CTLV_Object>& child);
  // Writes this record (tag, length, payload) into `writer`, moving the
  // payload out; nothing when this record has no writer.
  void WriteTo(platform::storage::DataWriter& writer);

  // --- reading ---
  // The next child record (its payload becomes the child's writer content),
  // or an empty pointer when there is none or the rest is cut short.
  void ReadChild(std::shared_ptr<CTLV_Object>& child);
  // A 4-byte big-endian number; false without a writer or when fewer than 4
  // bytes remain.
  [[nodiscard]] bool ReadUInt32(std::uint32_t& value);
  // An 8-byte big-endian number; false without a writer or when fewer than 8
  // bytes remain.
  [[nodiscard]] bool ReadUInt64(std::uint64_t& value);
  // Every remaining byte as UTF-16LE text (an odd last byte ignored); false
  // only without a writer.
  [[nodiscard]] bool ReadString(XOBRA_CString& text);
  // Reads one record (tag, length, payload) from `reader` into this one: the
  // tag replaces this record's tag and the payload is appended to its writer.
  // False when no byte is left or the record there is cut short.
  [[nodiscard]] bool ReadFrom(platform::storage::DataReader& reader);
  // ReadFrom over a whole buffer the record may take over: the payload is
  // appended to the writer as by ReadFrom, and a record with no content yet
  // keeps the buffer itself (no copy). Bytes after the record are dropped.
  [[nodiscard]] bool ReadFromBytes(std::vector<std::uint8_t> bytes);

 private:
  void EnsureWriter();
  // The bytes not yet read or passed on, taken out (the record keeps no
  // payload): the parent's bytes the record was read from, until its first
  // read, then what was written to it since.
  std::vector<std::uint8_t> TakePending();
  // On the first read, turns the pending bytes into the bytes read; false
  // when the record has no writer.
  [[nodiscard]] bool PrepareRead();
  std::uint32_t Left() const noexcept { return static_cast<std::uint32_t>(end_ - pos_); }
  // True when `count` bytes remain to be read; otherwise the rest of the
  // payload is dropped, so nothing further comes out of this record.
  [[nodiscard]] bool Remaining(std::uint32_t count);

  std::int16_t tag_ = 0;
  // Whether the record has a writer: made with a tag, read from a parent or
  // written to. Its data writer itself is made on the first write.
  bool hasWriter_ = false;
  bool reading_ = false;
  platform::Ref<platform::storage::DataWriter> writer_;
  // Before the first read: the payload as it lies in the parent's bytes
  // (none for a record that was written). From the first read on: the bytes
  // read. [pos_, end_) is what is left of them.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};
