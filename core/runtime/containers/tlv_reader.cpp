/*
 * Moves records between CTLV_Object and plain byte vectors by way of their serialized form. Taking
 * bytes or a value moves the payload out of the record, so a second take does not return it again;
 * MakeRecord rebuilds the header and lets a new record parse it.
 */
#include "core/runtime/containers/tlv_reader.h"

#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/data_writer.h"

namespace xobra_tlv {

std::vector<std::uint8_t> TakeRecordBytes(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return {};
  platform::storage::DataWriter out;
  record->WriteTo(out);
  return out.DetachBuffer();
}

std::vector<std::uint8_t> TakeRecordValue(const std::shared_ptr<CTLV_Object>& record) {
  std::vector<std::uint8_t> bytes = TakeRecordBytes(record);
  // A result of 6 bytes or fewer is either nothing written or a header with length 0.
  if (bytes.size() <= kHeaderSize) return {};
  bytes.erase(bytes.begin(), bytes.begin() + kHeaderSize);
  return bytes;
}

std::shared_ptr<CTLV_Object> MakeRecord(const Item& item) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeaderSize + item.size);
  platform::bytes::AppendBE16(bytes, static_cast<std::uint16_t>(item.tag));
  platform::bytes::AppendBE32(bytes, item.size);
  if (item.size > 0) bytes.insert(bytes.end(), item.data, item.data + item.size);
  auto record = std::make_shared<CTLV_Object>();
  if (!record->ReadFromBytes(std::move(bytes))) return std::make_shared<CTLV_Object>(item.tag);
  return record;
}

}  // namespace xobra_tlv
