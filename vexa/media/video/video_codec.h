// The video engine's codec records and its coder interfaces: the codec
// settings the engine configures a codec with, the encoded image an encoder
// fills and a decoder reads, and the operations every video encoder and
// decoder offers (the H.264 and VP8 coders implement them; the codec
// database makes them). Only the members the engine's codecs read or write
// are here.
#pragma once

#include <cstdint>

#include "vexa/media/video/raw_video_frame.h"

namespace voip {

// Codec types.
inline constexpr std::int32_t kVideoCodecH264 = 0;
inline constexpr std::int32_t kVideoCodecVp8 = 1;
inline constexpr std::int32_t kVideoCodecRed = 2;
inline constexpr std::int32_t kVideoCodecUlpfec = 3;
inline constexpr std::int32_t kVideoCodecNone = 4;

// Codec settings.
struct VideoCodec {
  std::int32_t codecType = kVideoCodecNone;
  char plName[32] = {};
  std::uint8_t plType = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t startBitrate = 0;  // kbit/s
  std::uint8_t denoise = 0;
};

// Frame types of an encoded image.
inline constexpr std::int32_t kKeyFrame = 3;
inline constexpr std::int32_t kDeltaFrame = 4;
inline constexpr std::int32_t kLongTermRefreshFrame = 5;

// One coded frame. `buffer` and its capacity `size` belong to the caller.
struct EncodedImage {
  std::uint32_t encodedWidth = 0;
  std::uint32_t encodedHeight = 0;
  std::uint32_t timeStamp = 0;  // 90 kHz
  std::int32_t frameType = kDeltaFrame;
  std::uint8_t flag = 0;        // codec-specific flag byte handed on with the frame
  bool completeFrame = false;
  std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t size = 0;
};

// What the receiver reported back, handed to the encode step per frame; not
// read by every encoder.
struct EncoderFeedback {
  std::int16_t lossReport = -1;        // negative: no loss reported
  std::int32_t ackedPictureId = -1;    // negative: nothing acknowledged
};

// The engine's video encoder.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual std::int32_t Init(const VideoCodec& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate) = 0;
  // Codes `frame` into `image`. The frame's buffer may be written to: the
  // caller hands over a frame that nothing else reads during the call.
  virtual std::int32_t Encode(std::uint32_t referenceFlags, RawVideoFrame& frame, std::uint16_t pictureId,
                              const EncoderFeedback* feedback, std::int32_t requestedFrameType, EncodedImage& image,
                              void* spare) = 0;
  virtual std::int32_t Release() = 0;
  virtual std::int32_t SetRates(std::uint32_t bitrateKbps, std::uint32_t frameRate) = 0;
  virtual std::int32_t GetRates(std::uint32_t& bitrateKbps, std::uint32_t& frameRate) = 0;
  virtual std::int32_t SetEncoderOption(std::int32_t value) = 0;
  virtual std::int32_t GetSpeedLevel() { return 0; }
  virtual void SetSpeed(std::int32_t /*speed*/) {}
};

// What one Decode did: `done` is set after a pass over the input, `streamError`
// when the stream was found broken and the rest of the input skipped.
struct DecodeInfo {
  std::uint8_t done = 0;
  std::uint8_t streamError = 0;
  std::int32_t value = 0;
};

// The engine's video decoder.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual std::int32_t InitDecode(const VideoCodec* settings, std::int32_t cores) = 0;
  // Decodes one coded frame. `*picture` is set to the decoder's own picture
  // record (valid until the next call), which the caller may swap with a
  // frame of its own; it stays null when the call was refused.
  virtual std::int32_t Decode(const EncodedImage& image, RawVideoFrame** picture, DecodeInfo* info,
                              bool missingFrames, const void* codecSpecific) = 0;
  virtual std::int32_t Release() = 0;
  virtual std::int32_t Reset() = 0;
};

// Result codes of the coders.
inline constexpr std::int32_t kCoderOk = 0;
inline constexpr std::int32_t kCoderError = -1;
inline constexpr std::int32_t kCoderNoMemory = -3;
inline constexpr std::int32_t kCoderBadParameter = -4;
inline constexpr std::int32_t kCoderRefused = -6;
inline constexpr std::int32_t kCoderUninitialised = -7;
inline constexpr std::int32_t kCoderIncompleteFrame = -12;

// Reference flags of Encode, chosen by the engine's reference selection.
inline constexpr std::uint32_t kRefForceKeyFrame = 0x001;
inline constexpr std::uint32_t kRefRefreshSlot1 = 0x002;
inline constexpr std::uint32_t kRefRefreshSlot2 = 0x004;
inline constexpr std::uint32_t kRefNoPrevious = 0x008;
inline constexpr std::uint32_t kRefNoSlot1 = 0x010;
inline constexpr std::uint32_t kRefNoSlot2 = 0x020;
inline constexpr std::uint32_t kRefKeepSlot1 = 0x080;
inline constexpr std::uint32_t kRefKeepSlot2 = 0x100;

}  // namespace voip
