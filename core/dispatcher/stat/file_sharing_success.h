// IMStat::FileSharingSuccess: the statistics record of one transfer through
// the maker's file service (what was shared, between whom, which way, how
// large, and the state it ended in), with its form in the statistics file
// (record 63 inside an account's group 62) and in the XML report ("g" with
// "id" = "FileSharing" inside the account's "a").
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/stat/stat_format.h"
#include "core/model/file_sharing_record.h"
#include "core/runtime/text/xobra_string.h"

class CTLV_Object;

namespace IMStat {

// The fields are the data model's FileSharingRecord.
class FileSharingSuccess : public FileSharingRecord {
 public:
  FileSharingSuccess() = default;
  explicit FileSharingSuccess(const FileSharingRecord& record) : FileSharingRecord(record) {}

  // Fields into `target` (a record 63) in the order Id, Time, Direction,
  // From, To, State, Type, FileSize.
  void WriteTlv(const std::shared_ptr<CTLV_Object>& target) const;
  // Fields of a record 63, in any order; unknown tags skipped; a number
  // field too short for its width keeps the field's value. False when the
  // nested records are cut short.
  bool ReadTlv(const std::shared_ptr<CTLV_Object>& source);
  bool ReadTlvBytes(ByteView payload);
  // The "p" elements "Id" (only when not empty), "Time", "Direction",
  // "From", "To", "State", "Type" and "FileSize" appended to `element`.
  void WriteXml(const XmlNodeRef& element) const;

  // The report text of a state (0 to 10); empty for any other value.
  static XOBRA_CString StateText(std::uint32_t state);
  // "video", "photo", "file"; empty for any other value.
  static XOBRA_CString TypeText(std::uint32_t type);
};

using FileSharingList = std::vector<std::shared_ptr<FileSharingSuccess>>;

// One record 63 per entry of the list, in list order, into `group`.
void WriteFileSharingList(const FileSharingList& list, const std::shared_ptr<CTLV_Object>& group);
// Every whole record 63 of `group`, appended; other records are skipped.
void ReadFileSharingList(FileSharingList& list, const std::shared_ptr<CTLV_Object>& group);
void ReadFileSharingListBytes(FileSharingList& list, ByteView payload);
// One "g" with "id" = "FileSharing" per record, in list order, appended to
// `parent`. True.
bool WriteFileSharingXml(const FileSharingList& list, const XmlNodeRef& parent);

}  // namespace IMStat
