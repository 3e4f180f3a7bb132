// libFuzzer target: the usage-statistics file ("stat/stat.tlv") read from
// arbitrary record bytes the way the collector loads it at start, then saved
// and loaded again. Whatever the file held, what the collector saves must
// load back into a collector that saves the same bytes.
// links: core_dispatcher
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/stat/stat.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The file kept in memory as serialised record bytes (no compression: the
// frame has its own target).
IMStat::StatFileAccess InMemory(Bytes& file) {
  IMStat::StatFileAccess files;
  files.load = [&file](const XOBRA_CString&, const std::shared_ptr<CTLV_Object>& record) {
    platform::storage::DataReader reader(file);
    return record->ReadFrom(reader);
  };
  files.save = [&file](const XOBRA_CString&, const std::shared_ptr<CTLV_Object>& record) {
    platform::storage::DataWriter writer;
    record->WriteTo(writer);
    file = writer.DetachBuffer();
    return true;
  };
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  Bytes file(data, data + size);
  IMStat::Stat first(InMemory(file));
  first.Load();
  first.SetInt(nullptr, XOBRA_CString(u"FuzzMark"), 1);  // something to save
  first.Save();
  const Bytes saved = file;

  IMStat::Stat second(InMemory(file));
  second.Load();
  second.SetInt(nullptr, XOBRA_CString(u"FuzzMark"), 1);
  second.Save();
  if (file != saved) __builtin_trap();
  return 0;
}
