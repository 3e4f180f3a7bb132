/*
 * Adapts the engine's encoder interface to the core: Init sizes, allocates and prepares the core's
 * blocks, and Encode turns one I420 buffer into a coded frame copied to the caller's image. Init
 * must succeed before SetRates or Encode will do anything but return -7. For each frame, the
 * reference flags decide the reference and the slot to update, and that choice in turn selects the
 * byte budget and the reported frame type. The control record lives as long as the configuration,
 * and Encode refills its per-frame fields on each call.
 */
#include "vexa/h264/encoder/h264_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace voip {

namespace {

// The record comes from calloc so that Release can free it like the raw blocks; the placement new
// then applies the member defaults, which zeroed memory alone would lack (maxQp 51, for example).
template <typename T>
T* AllocateRecord() {
  void* p = std::calloc(1, sizeof(T));
  return p == nullptr ? nullptr : new (p) T();
}

}  // namespace

H264Encoder::~H264Encoder() { Release(); }

// Nulling the pointers makes a repeated call harmless, which matters because Init, its failure
// paths and the destructor all come through here. The speed level and the rates survive.
std::int32_t H264Encoder::Release() {
  std::free(state_);
  std::free(scratch_);
  std::free(config_);
  std::free(control_);
  state_ = scratch_ = nullptr;
  config_ = nullptr;
  control_ = nullptr;
  initialised_ = false;
  return 0;
}

std::int32_t H264Encoder::Init(const VideoCodec& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate) {
  // A refused Init leaves no buffers of an earlier one.
  Release();
  if (settings.width < 1 || settings.height < 1) return -4;
  control_ = AllocateRecord<vexa::h264::FrameControl>();
  config_ = AllocateRecord<vexa::h264::EncoderConfig>();
  if (control_ == nullptr || config_ == nullptr) {
    Release();
    return -3;
  }
  vexa::h264::EncoderConfig& c = *config_;
  c.width = settings.width;
  c.height = settings.height;
  // With no automatic IDR pictures, a key frame arises only from ChooseReference, so Encode can
  // derive the frame type from refIndex.
  c.intraPeriod = 0;
  // Kilobits become units of 32 bit/s, computed in 64 bits and capped before narrowing: 500 kbit/s
  // gives 15625.
  c.bitrate32 = static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{bitrateKbps} * 1000 / 32, INT32_MAX));
  c.noBufferClamp = 1;
  c.fillerData = 0;
  c.mbRateControl = 1;
  c.cropping = (settings.width % 16 != 0 || settings.height % 16 != 0) ? 1 : 0;
  // Must cover the highest slot ChooseReference can return, which is 2.
  c.longTermRefs = 2;
  c.spare = 1;
  c.denoise = settings.denoise != 0 ? 1 : 0;
  c.layers = 1;
  c.layerPrediction = 0;
  c.frameRate = static_cast<std::int32_t>(std::min<std::uint32_t>(frameRate, INT32_MAX));
  std::size_t stateSize = 0, scratchSize = 0;
  if (vexa::h264::QueryMemory(config_, &stateSize, &scratchSize) != 0) {
    Release();
    return -4;
  }
  // InitCore and EncodeFrame expect zero-filled blocks, hence calloc.
  state_ = std::calloc(1, stateSize);
  scratch_ = std::calloc(1, scratchSize);
  if (state_ == nullptr || scratch_ == nullptr) {
    Release();
    return -3;
  }
  if (vexa::h264::InitCore(state_, c) != 0) {
    Release();
    return -4;
  }
  // The initial rate becomes the ceiling to which SetRates clamps later requests.
  maxBitrateKbps_ = bitrateKbps;
  frameRate_ = frameRate;
  width_ = settings.width;
  height_ = settings.height;
  initialised_ = true;
  return 0;
}

std::int32_t H264Encoder::SetRates(std::uint32_t bitrateKbps, std::uint32_t frameRate) {
  if (!initialised_) return -7;
  if (frameRate == 0) return -4;
  bitrateKbps_ = std::min(bitrateKbps, maxBitrateKbps_);
  frameRate_ = frameRate;
  control_->frameBudget = static_cast<std::int32_t>(FrameBudget(bitrateKbps_, frameRate_, false));
  return 0;
}

std::int32_t H264Encoder::GetRates(std::uint32_t& bitrateKbps, std::uint32_t& frameRate) {
  bitrateKbps = bitrateKbps_;
  frameRate = frameRate_;
  return 0;
}

std::int32_t H264Encoder::SetEncoderOption(std::int32_t /*value*/) { return 0; }

std::int32_t H264Encoder::GetSpeedLevel() { return speedLevel_; }

void H264Encoder::SetSpeed(std::int32_t speed) { speedLevel_ = SpeedLevelFor(speed); }

// Maps -16..-10 to 7, then -9..-4 to 6..1 (-9 gives 6, -4 gives 1), and -3..-1 to 0. Values
// outside the scale get 3, the same as the member's default.
std::int32_t H264Encoder::SpeedLevelFor(std::int32_t speed) {
  if (speed >= -16 && speed <= -10) return 7;
  if (speed >= -9 && speed <= -4) return -speed - 3;
  if (speed >= -3 && speed <= -1) return 0;
  return 3;
}

// Tries the previous frame, then slot 1, then slot 2, and falls back to intra when the flags
// exclude all three. Predicting from one slot refreshes the other unless its keep flag is set, so
// the picture just used as reference remains available.
void H264Encoder::ChooseReference(std::uint32_t flags, std::int32_t& ref, std::int32_t& update) {
  if (flags & kRefForceKeyFrame) {
    ref = -1;
    update = 1;
  } else if (!(flags & kRefNoPrevious)) {
    ref = 0;
    update = 0;
  } else if (!(flags & kRefNoSlot1)) {
    ref = 1;
    update = (flags & kRefKeepSlot2) ? 0 : 2;
  } else if (!(flags & kRefNoSlot2)) {
    ref = 2;
    update = (flags & kRefKeepSlot1) ? 0 : 1;
  } else {
    ref = -1;
    update = 1;
  }
}

// Bytes per frame: 500 kbit/s at 25 frames per second gives 500 * 1000 / 8 / 25 = 2500.
std::uint32_t H264Encoder::FrameBudget(std::uint32_t bitrateKbps, std::uint32_t frameRate, bool keyFrame) {
  if (frameRate == 0) return 0;
  std::uint64_t rate = bitrateKbps;
  // A key frame's rate replaces the given bitrate: 30 kbit/s per frame per second, at least 300.
  // From 10 frames per second up this comes to 3750 bytes; at 5 the floor applies and gives 7500.
  if (keyFrame) {
    const float k = static_cast<float>(frameRate) * 300.0f / 10.0f;
    rate = std::max<std::uint64_t>(static_cast<std::uint64_t>(k), 300);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rate * 1000 / 8 / frameRate, INT32_MAX));
}

vexa::h264::EncoderState* H264Encoder::CoreState() const {
  return initialised_ ? vexa::h264::CoreState(state_) : nullptr;
}

std::int32_t H264Encoder::Encode(std::uint32_t referenceFlags, RawVideoFrame& frame, std::uint16_t /*pictureId*/,
                                 const EncoderFeedback* /*feedback*/, std::int32_t /*requestedFrameType*/,
                                 EncodedImage& image, void* /*spare*/) {
  if (!initialised_) return -7;
  // Cleared early so that the later error returns leave an empty image.
  image.length = 0;
  if (frameRate_ == 0) return -4;
  const std::size_t lumaBytes = std::size_t{width_} * height_;
  // I420 needs one and a half luma planes: 640 x 480 takes 460800 bytes, with U at 307200 and V at
  // 384000.
  if (frame.buffer == nullptr || frame.length < lumaBytes * 3 / 2) return -1;

  vexa::h264::PictureDescriptor picture;
  picture.y = frame.buffer;
  picture.u = frame.buffer + lumaBytes;
  picture.v = frame.buffer + lumaBytes * 5 / 4;
  picture.strideY = static_cast<std::int32_t>(width_);
  picture.strideU = picture.strideV = static_cast<std::int32_t>(width_ / 2);

  vexa::h264::FrameControl& control = *control_;
  control.speedLevel = speedLevel_;
  control.frameMode = 99;
  control.minQp = 16;
  control.maxQp = 42;
  control.sliceMaxBytes = 0;
  ChooseReference(referenceFlags, control.refIndex, control.updateSlot);
  control.frameBudget = static_cast<std::int32_t>(FrameBudget(bitrateKbps_, frameRate_, control.refIndex < 0));

  const std::uint8_t* coded = nullptr;
  std::size_t length = 0;
  if (vexa::h264::EncodeFrame(state_, scratch_, control, picture, &coded, &length) != 0 || coded == nullptr)
    return -1;
  // The coded bytes sit in the core's output area, so their length is checked against the caller's
  // capacity before the copy.
  if (image.buffer == nullptr || length > image.size) return -1;
  std::memcpy(image.buffer, coded, length);
  image.length = static_cast<std::uint32_t>(length);
  // Reports the configured size, not the size rounded up to whole macroblocks.
  image.encodedWidth = static_cast<std::uint32_t>(config_->width);
  image.encodedHeight = static_cast<std::uint32_t>(config_->height);
  image.timeStamp = frame.timeStamp;
  image.frameType = control.refIndex < 0 ? kKeyFrame : kDeltaFrame;
  image.flag = 0;
  return 0;
}

}  // namespace voip
