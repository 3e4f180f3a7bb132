// Record trees as the bytes they are stored as, and back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

namespace velkin_test {

// The stored form of `record` (tag, length, value); consumes its content.
inline std::vector<std::uint8_t> TlvBytes(CTLV_Object& record) {
  platform::storage::DataWriter writer;
  record.WriteTo(writer);
  return writer.DetachBuffer();
}
inline std::vector<std::uint8_t> TlvBytes(const std::shared_ptr<CTLV_Object>& record) { return TlvBytes(*record); }

// Reads a stored form into `record`; false when it does not parse.
inline bool ReadTlvBytes(const std::vector<std::uint8_t>& bytes, const std::shared_ptr<CTLV_Object>& record) {
  auto reader = platform::storage::DataReader::FromBuffer(bytes);
  return record->ReadFrom(*reader);
}

// A new record read from a stored form that must parse.
inline std::shared_ptr<CTLV_Object> TlvRecordOf(const std::vector<std::uint8_t>& bytes) {
  auto record = std::make_shared<CTLV_Object>();
  EXPECT_TRUE(ReadTlvBytes(bytes, record));
  return record;
}

}  // namespace velkin_test
