// The H.264 decoding engine: one instance decodes a stream one NAL unit at
// a time and says after each call whether a picture was finished, new
// sequence headers were activated, or an error occurred. It owns the
// parameter-set tables, the per-macroblock storage, the decoded picture
// buffer and the state that decides where a picture ends.
//
// Tool set: progressive frames, CAVLC, I and P slices, 4:2:0 8-bit, slice
// groups (map types 0-6), arbitrary slice order, redundant slices, up to 16
// reference frames with reordering and marking, gaps in frame_num, all
// three picture order count types; subset SPS (15) and slice extensions
// (20) are read, prefix units (14) ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/picture_buffer.h"
#include "vexa/h264/decoder/slice_data.h"
#include "vexa/h264/decoder/slice_header.h"

namespace vexa::h264 {

// DecodeStream results.
inline constexpr int kStreamConsumed = 1;         // all input used, no picture finished
inline constexpr int kStreamPictureDone = 2;      // a picture finished, input used up
inline constexpr int kStreamPictureMore = 3;      // a picture finished, input remains
inline constexpr int kStreamHeadersReady = 4;     // new sequence headers activated, input remains
inline constexpr int kStreamBadArgument = -1;
inline constexpr int kStreamParamSetError = -2;   // no usable SPS/PPS pair, input used up
inline constexpr int kStreamNotReady = -3;        // null or uninitialised instance
inline constexpr int kStreamNoMemory = -4;
inline constexpr int kStreamNoInfo = -6;          // GetStreamInfo before any active pair

// Results of decoding one NAL unit.
enum NalResult : int {
  kNalReady = 0,
  kNalPictureReady = 1,
  kNalHeadersReady = 2,
  kNalError = 3,
  kNalParamSetError = 4,
  kNalMemoryError = 5,
};

inline constexpr std::uint32_t kNoActiveSps = 32;
inline constexpr std::uint32_t kNoActivePps = 256;
inline constexpr std::uint32_t kInvalidatedSps = 33;
inline constexpr std::uint32_t kInvalidatedPps = 257;

struct StreamInput {
  std::uint8_t* stream = nullptr;  // escapes are removed in place
  std::size_t length = 0;
  std::uint32_t pictureId = 0;     // stored with the picture
  int concealmentMethod = 1;       // 0 or 1
};

struct StreamInfo {
  std::uint32_t profileIdc = 0;
  std::uint32_t width = 0, height = 0;  // luma samples, whole macroblocks
  std::uint32_t videoFullRange = 0;
  std::uint32_t matrixCoefficients = 2;
  std::uint32_t sarWidth = 1, sarHeight = 1;
  std::uint32_t cropping = 0;
  std::uint32_t cropLeft = 0, cropWidth = 0, cropTop = 0, cropHeight = 0;
};

struct DecoderStorage {
  // Active parameter sets.
  std::uint32_t previousSpsId = kNoActiveSps;
  std::uint32_t activePpsId = kNoActivePps;
  std::uint32_t activeSpsId = kNoActiveSps;
  const Pps* activePps = nullptr;
  const Sps* activeSps = nullptr;
  std::unique_ptr<Sps> sps[32];
  std::unique_ptr<Pps> pps[256];
  // The unit each stored set came in (header byte and payload, escapes
  // removed): the same unit again is the same set and is not parsed anew.
  std::vector<std::uint8_t> spsUnit[32];
  std::vector<std::uint8_t> ppsUnit[256];
  ParameterSets sets;     // the same tables as the boundary check reads them
  bool needIdr = false;   // a changed active SPS: only an IDR picture activates again
  // Macroblock storage.
  std::unique_ptr<std::uint32_t[]> sliceGroupMap;
  std::unique_ptr<MacroblockRecord[]> mbs;
  std::uint32_t picSizeInMbs = 0, widthInMbs = 0, heightInMbs = 0;
  // Picture state.
  bool skipRedundantSlices = false;
  bool pictureStarted = false;
  bool validSliceInAccessUnit = false;
  std::uint32_t concealedMbs = 0;
  std::uint32_t currentPictureId = 0;
  SliceContext slice;  // slice storage (id, decoded count, last address) and what the slice decode reads
  bool noReordering = true;
  PictureBuffer buffer;
  OrderCountState orderCount;
  // NAL state.
  NalHeader previousNal;
  SliceHeader currentHeader;
  SliceHeader scratchHeader;
  AccessUnitState boundary;
  bool unfinishedBuffer = false;
  const std::uint8_t* unfinishedPointer = nullptr;
  std::size_t unfinishedConsumed = 0;
  BitReader savedReader;
  std::uint8_t* currentPicture = nullptr;
  bool pendingActivation = false;
  int concealmentMethod = 1;
  std::unique_ptr<MacroblockLayer> layer;
};

struct DecoderInstance {
  int decodeState = 0;  // 1 once initialised
  std::uint32_t pictureCounter = 0;
  DecoderStorage storage;
};

// 0; -1 for a null handle pointer; -4 when memory is short. `createFlag`
// is accepted and has no effect.
int CreateDecoderInstance(DecoderInstance** handle, void* reserved, int createFlag);
// Decodes from input.stream until a picture is finished, headers are
// activated, an error stops it, or the input is used up; `next` receives
// the position after what was used.
int DecodeStream(DecoderInstance* instance, const StreamInput* input, std::uint8_t** next);
int GetStreamInfo(const DecoderInstance* instance, StreamInfo* info);
// Frees everything the storage holds (not the instance block).
void DestroyDecoderStorage(DecoderStorage* storage);
// Frees the instance block (after DestroyDecoderStorage).
void FreeDecoderInstance(DecoderInstance* instance);

// One NAL unit at `data` (for tests and the stream loop): the NAL result
// and the bytes used.
int DecodeNalUnit(DecoderInstance& instance, std::uint8_t* data, std::size_t length, std::uint32_t pictureId,
                  std::size_t& consumed);

}  // namespace vexa::h264
