// libFuzzer target: stored history records read from arbitrary bytes the way
// the history store reads them (header, class by type, body), then written
// back.
// links: core_model
#include <cstddef>
#include <cstdint>

#include "core/model/history/history_message.h"
#include "core/runtime/containers/reader_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  XOBRA_CReaderWriter rw;
  if (size > 0) rw.Write(data, static_cast<int>(size));
  XOBRA_CHistoryMessage::Header header;
  if (!header.Read(rw)) return 0;
  auto record = XOBRA_CHistoryMessage::Create(header.m_type);
  if (!record) return 0;
  record->m_header = header;
  if (!record->Read(rw)) return 0;
  XOBRA_CReaderWriter out;
  record->Write(out);
  return 0;
}
