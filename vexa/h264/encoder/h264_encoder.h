// The video engine's H.264 encoder: the engine's encoder interface over the
// encoder core. It owns every buffer of the core (allocated once, at Init)
// and chooses, from the engine's reference flags, which picture a frame
// predicts from and which long-term slot it refreshes.
//
// Encode writes into the frame's buffer: without cropping the core
// reconstructs the picture in place. The caller must hand over a frame that
// no renderer or preview reads during the call; the encoder does not copy it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/encoder/encoder_core.h"
#include "vexa/media/video/video_codec.h"

namespace voip {

class H264Encoder : public VideoEncoder {
 public:
  H264Encoder() = default;
  ~H264Encoder() override;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  std::int32_t Init(const VideoCodec& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate) override;
  std::int32_t Encode(std::uint32_t referenceFlags, RawVideoFrame& frame, std::uint16_t pictureId,
                      const EncoderFeedback* feedback, std::int32_t requestedFrameType, EncodedImage& image,
                      void* spare) override;
  std::int32_t Release() override;
  std::int32_t SetRates(std::uint32_t bitrateKbps, std::uint32_t frameRate) override;
  std::int32_t GetRates(std::uint32_t& bitrateKbps, std::uint32_t& frameRate) override;
  std::int32_t SetEncoderOption(std::int32_t value) override;
  std::int32_t GetSpeedLevel() override;
  void SetSpeed(std::int32_t speed) override;

  // The reference (-1 intra, 0 previous frame, 1 or 2 long-term slot) and
  // the slot to update (0 none) chosen for `flags`.
  static void ChooseReference(std::uint32_t flags, std::int32_t& ref, std::int32_t& update);
  // The frame budget in bytes; a key frame's is raised.
  static std::uint32_t FrameBudget(std::uint32_t bitrateKbps, std::uint32_t frameRate, bool keyFrame);
  // The speed level for a speed on the engine's scale -16..-1.
  static std::int32_t SpeedLevelFor(std::int32_t speed);

  // The core's state (for inspection), null when not initialised.
  vexa::h264::EncoderState* CoreState() const;
  const vexa::h264::EncoderConfig* Config() const { return config_; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t maxBitrateKbps_ = 0;
  bool initialised_ = false;
  void* state_ = nullptr;
  void* scratch_ = nullptr;
  vexa::h264::EncoderConfig* config_ = nullptr;
  vexa::h264::FrameControl* control_ = nullptr;
  std::uint32_t bitrateKbps_ = 0;
  std::uint32_t frameRate_ = 0;
  std::int32_t speedLevel_ = 3;
};

}  // namespace voip
