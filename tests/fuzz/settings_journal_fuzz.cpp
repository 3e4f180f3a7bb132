// libFuzzer target: the settings journal read back after a crash. Whatever
// the bytes, the reader stops at the first cut or damaged record, never reads
// past the buffer, and the records it gives encode back to bytes that read
// as the same records.
// links: platform_storage
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/storage/settings_value_store.h"

using platform::storage::detail::EncodeJournalRecord;
using platform::storage::detail::ParseJournal;
using platform::storage::detail::SettingWrite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<SettingWrite> writes = ParseJournal(data, size);
  std::vector<std::uint8_t> again;
  for (const SettingWrite& w : writes) {
    const std::vector<std::uint8_t> record = EncodeJournalRecord(w);
    again.insert(again.end(), record.begin(), record.end());
  }
  // The records read are a prefix of the input, byte for byte.
  if (again.size() > size || (size > 0 && !again.empty() && std::memcmp(again.data(), data, again.size()) != 0)) std::abort();
  if (ParseJournal(again.data(), again.size()).size() != writes.size()) std::abort();
  return 0;
}
