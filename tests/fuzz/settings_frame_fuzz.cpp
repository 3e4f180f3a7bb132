// libFuzzer target: the compressed frames of the settings record files and
// roaming texts, and the record trees inside them, read from arbitrary bytes
// the way the settings store reads them. The first byte picks the path:
//   even: the bytes are a frame as stored (magic, size, zlib stream), read as
//         a raw buffer, as a roaming text and as a record file;
//   odd:  the rest is compressed first, so the record reader behind the frame
//         sees arbitrary record bytes, then walked the way its owners walk it.
// A frame the reader accepts must decompress to exactly the bytes the raw
// buffer call gives.
// links: core_dispatcher
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/settings/settings_compression.h"
#include "core/runtime/containers/tlv_object.h"
#include "tests/fuzz/tlv_walk.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/compression/compression.h"
#include "platform/storage/data_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool compressFirst = (data[0] & 1) != 0;
  XOBRA_ByteArray bytes(data + 1, data + size);
  if (compressFirst) {
    auto frame = platform::compression::CompressBuffer(bytes.data(), bytes.size());
    if (!frame) return 0;
    bytes = std::move(*frame);
  }

  const auto raw = platform::compression::DecompressBuffer(bytes.data(), bytes.size());
  platform::storage::DataWriter writer;
  const bool decompressed = XOBRA_DecompressBuffer(bytes, writer);
  if (decompressed) {
    // The settings reader and the raw call agree on what a frame holds.
    const std::vector<std::uint8_t> through = writer.DetachBuffer();
    if (!raw || *raw != through) __builtin_trap();
  }
  if (compressFirst && (!raw || raw->size() != size - 1)) __builtin_trap();

  XOBRA_CString text;
  (void)XOBRA_DecompressString(bytes, text);

  auto record = std::make_shared<CTLV_Object>(1);
  if (XOBRA_DecompressTLV(bytes, record)) velkin_fuzz::WalkTlv(record);
  return 0;
}
