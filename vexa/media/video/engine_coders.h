// The video engine's own coder interfaces: an encoder takes raw I420 frames
// and gives coded frames, a decoder the reverse. The VP8 coders
// (vp8_coders.h) implement them; the engine picks the coder by the send
// codec's type. (The H.264 encoder speaks the codec interface of
// video_codec.h; the engine reaches it through its coder makers.)
#pragma once

#include <cstdint>
#include <vector>

#include "vexa/media/video/raw_video_frame.h"

namespace vie {

using voip::RawVideoFrame;

// Codec types of the engine's codec records.
inline constexpr int kCodecH264 = 0;
inline constexpr int kCodecVP8 = 1;
inline constexpr int kCodecRed = 2;
inline constexpr int kCodecUlpfec = 3;
inline constexpr int kCodecNone = 4;

// Frame types of coded frames.
inline constexpr int kKeyFrame = 3;
inline constexpr int kDeltaFrame = 4;

// Encode flag: make this frame a key frame.
inline constexpr std::uint32_t kForceKeyFrame = 0x001;

// Result codes of the coders.
inline constexpr int kCoderOk = 0;
inline constexpr int kCoderError = -1;
inline constexpr int kCoderNoMemory = -3;
inline constexpr int kCoderBadParameter = -4;
inline constexpr int kCoderUninitialised = -7;
inline constexpr int kCoderIncompleteFrame = -12;

struct VideoCodecSettings {
  int codecType = kCodecNone;
  std::uint8_t plType = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool denoise = false;
};

struct EncodedImage {
  std::uint32_t encodedWidth = 0;
  std::uint32_t encodedHeight = 0;
  std::uint32_t timeStamp = 0;  // 90 kHz
  int frameType = kDeltaFrame;
  bool completeFrame = true;
  std::vector<std::uint8_t> data;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // 0, kCoderBadParameter (size, or settings the coder refuses) or
  // kCoderNoMemory.
  virtual int Init(const VideoCodecSettings& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate) = 0;
  // One frame into `image` (replacing what it held); 0, kCoderUninitialised
  // or kCoderError.
  virtual int Encode(std::uint32_t flags, const RawVideoFrame& frame, EncodedImage* image) = 0;
  virtual int Release() = 0;
  // The bit rate is held at the one given to Init at most; kCoderBadParameter
  // for a zero frame rate.
  virtual int SetRates(std::uint32_t bitrateKbps, std::uint32_t frameRate) = 0;
  virtual void GetRates(std::uint32_t* bitrateKbps, std::uint32_t* frameRate) = 0;
  // The engine's per-channel option byte.
  virtual int SetEncoderOption(int value) = 0;
  virtual int GetSpeedLevel() { return 0; }
  // Complexity: negative values are speeds (more negative: faster).
  virtual void SetSpeed(int /*speed*/) {}
};

// What a decode did.
struct DecodeReport {
  bool pictureProduced = false;
  bool pictureCorrupted = false;
  int framesSinceLoss = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual int InitDecode(const VideoCodecSettings& settings, int cores) = 0;
  // One coded frame; the picture (I420, contiguous) replaces `picture`'s.
  // 0 with a picture, kCoderError without, kCoderBadParameter for no data,
  // kCoderUninitialised, kCoderIncompleteFrame.
  virtual int Decode(const EncodedImage& image, RawVideoFrame* picture, DecodeReport* report) = 0;
  virtual int Release() = 0;
  virtual int Reset() = 0;
};

}  // namespace vie
