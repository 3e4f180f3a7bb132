// The video codec database: the one place that makes the engine's coders
// (by codec type: 0 H.264, 1 VP8). On the send side it keeps the send codec
// and one encoder holder (the encoder, the picture numbering sent with it
// and the long-term reference state); on the receive side the receive
// codecs registered by payload type and one decoder holder for the payload
// type being received. The encode step chooses each frame's references;
// the decode step guards and maps the decoder's answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "vexa/media/video/video_codec.h"

namespace voip {

// Long-term reference state of the encoder holder.
struct ReferenceState {
  std::uint8_t refToggle = 0;     // 1: slot 1 is the protected reference
  std::uint8_t established = 0;   // an acknowledgement arrived since the last key frame
  std::uint8_t acked = 0;         // the last refresh was acknowledged
  std::uint32_t refreshPictureId = 0xFFFFFFFFu;
  std::uint32_t refreshTime = 0;      // 90 kHz
  std::uint32_t lossRefreshTime = 0;  // 90 kHz
};

// Refresh periods, in 90 kHz ticks.
inline constexpr std::uint32_t kRefreshUnacknowledged = 270000;
inline constexpr std::uint32_t kRefreshAcknowledged = 900000;

// The reference flags of one frame; a chosen refresh updates `state`.
std::uint32_t SelectReferences(ReferenceState& state, std::uint16_t pictureId, bool force, std::uint32_t timeStamp);

struct EncoderHolder {
  std::unique_ptr<VideoEncoder> encoder;
  std::uint16_t pictureId = 0;  // 15 bits
  std::uint16_t keyIndex = 0;   // 5 bits
  ReferenceState reference;
  std::minstd_rand random;      // the holder's own, for the first picture id
};

// The RTP layer's codec-specific information of one coded frame.
struct CodecSpecificInfo {
  std::uint32_t bitrateKbps = 0;
  std::uint32_t frameRate = 0;
  std::uint16_t keyIndex = 0;
  std::uint16_t pictureId = 0;
  std::uint8_t flag = 0;
};

// What the encode step needs beside the frame.
struct EncodeRequest {
  EncoderFeedback feedback;
  std::uint32_t bitrateKbps = 0;
  std::uint32_t frameRate = 0;
  std::uint32_t rttMs = 0;
  std::int32_t requestedFrameType = kDeltaFrame;  // kKeyFrame asks for one
  std::int32_t speed = 0;
};

// Codes one frame through the holder's encoder: 0, -1 when SetRates fails,
// or the encoder's own nonzero answer.
std::int32_t EncodeStep(EncoderHolder& holder, RawVideoFrame& frame, const EncodeRequest& request, EncodedImage& image,
                        CodecSpecificInfo& info);

struct DecoderHolder {
  std::unique_ptr<VideoDecoder> decoder;
  std::uint8_t keyFrameDecoded = 0;
  std::int64_t lastPictureId = -1;
  std::uint32_t lastWidth = 0;
  std::uint32_t lastHeight = 0;
  std::uint32_t lastCodecByte = 0;
};

// One received coded frame as the decode step reads it.
struct EncodedFrame {
  EncodedImage image;             // frame type, time stamp, bytes
  std::int64_t renderTimeMs = 0;
  std::uint8_t codecByte = 0;
  bool missingFrames = false;     // only passed on to the decoder
  const void* codecSpecific = nullptr;
  std::int16_t pictureId = 0;
};

// 0 when decoded (a picture is swapped into `picture` only when the decoder
// says it is done), -6 refused or failed, -12 an incomplete frame.
std::int32_t DecodeStep(DecoderHolder& holder, const EncodedFrame& frame, RawVideoFrame& picture, DecodeInfo& info);

// The receive codec record: the leading part of the codec settings.
struct ReceiveCodecRecord {
  std::int32_t codecType = kVideoCodecNone;
  char plName[32] = {};
  std::uint8_t plType = 0;
};

// The engine's coders by codec type (null for any other type).
std::unique_ptr<VideoEncoder> CreateVideoEncoder(std::int32_t codecType);
std::unique_ptr<VideoDecoder> CreateVideoDecoder(std::int32_t codecType);

class VideoCodecDatabase {
 public:
  using EncoderMaker = std::function<std::unique_ptr<VideoEncoder>(std::int32_t codecType)>;
  using DecoderMaker = std::function<std::unique_ptr<VideoDecoder>(std::int32_t codecType)>;

  VideoCodecDatabase();
  // With other coders (tests).
  VideoCodecDatabase(EncoderMaker encoders, DecoderMaker decoders);
  ~VideoCodecDatabase();
  VideoCodecDatabase(const VideoCodecDatabase&) = delete;
  VideoCodecDatabase& operator=(const VideoCodecDatabase&) = delete;

  EncoderHolder* SetSendCodec(const VideoCodec& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate);
  DecoderHolder* SetReceiveCodec(std::uint8_t payloadType);
  // 0, -1 (out of memory) or -4 (codec type 4).
  std::int32_t RegisterReceiveCodec(const VideoCodec& settings);
  std::int32_t ResetReceiver();

  const VideoCodec& SendCodec() const { return sendCodec_; }
  const ReceiveCodecRecord& ReceiveCodec() const { return receiveCodec_; }
  EncoderHolder* Encoder() const { return encoder_.get(); }
  DecoderHolder* Decoder() const { return decoder_.get(); }
  const std::map<std::uint8_t, std::unique_ptr<ReceiveCodecRecord>>& ReceiveCodecs() const { return receiveCodecs_; }

 private:
  void ReleaseEncoder();
  void ReleaseDecoder();

  EncoderMaker makeEncoder_;
  DecoderMaker makeDecoder_;
  VideoCodec sendCodec_;
  ReceiveCodecRecord receiveCodec_;
  std::unique_ptr<EncoderHolder> encoder_;
  std::unique_ptr<DecoderHolder> decoder_;
  std::map<std::uint8_t, std::unique_ptr<ReceiveCodecRecord>> receiveCodecs_;
};

}  // namespace voip
