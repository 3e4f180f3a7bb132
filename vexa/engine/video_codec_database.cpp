/*
 * Makes and owns the video encoder and decoder in use, and runs one picture at a time through
 * them. Selecting a send codec builds a holder with the encoder, its reference state and its
 * picture counters; EncodeStep then updates that holder with each picture. On the receiving side,
 * codecs are first registered by payload type, and selecting a type builds its decoder for
 * DecodeStep. Two long-term reference slots let the encoder recover from loss: one stays protected
 * while the other takes a new picture, and they trade roles once the receiver acknowledges it.
 */
#include "vexa/engine/video_codec_database.h"

#include <chrono>
#include <cstring>
#include <new>

#include "vexa/h264/decoder/h264_decoder.h"
#include "vexa/h264/encoder/h264_encoder.h"
#include "vexa/media/video/vp8_coders.h"

namespace voip {

namespace {

constexpr std::uint32_t kBaseSlot1Protected = kRefNoSlot2 | kRefKeepSlot1;  // 0x0A0
constexpr std::uint32_t kBaseSlot2Protected = kRefNoSlot1 | kRefKeepSlot2;  // 0x110
constexpr std::uint32_t kKeepBoth = kRefKeepSlot1 | kRefKeepSlot2;          // 0x180
// Five round-trip times in 90 kHz ticks per millisecond of round trip.
constexpr std::uint32_t kLossRefreshTicksPerRttMs = 450;
constexpr std::uint16_t kPictureIdMask = 0x7FFF;
constexpr std::uint16_t kKeyIndexMask = 31;

std::uint32_t MonotonicMs() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Chooses the reference flags for a picture that is not requested as a key frame. Normally neither
// slot is written: with refToggle 1 the answer is 0x0A0 | 0x180 = 0x1A0. When a refresh is due or
// forced, the unprotected slot is overwritten and the state starts waiting for that picture's
// acknowledgement.
std::uint32_t SelectReferences(ReferenceState& state, std::uint16_t pictureId, bool force, std::uint32_t timeStamp) {
  const std::uint32_t base = state.refToggle == 1 ? kBaseSlot1Protected : kBaseSlot2Protected;
  // Unsigned subtraction, so the interval stays right when the 90 kHz timestamp wraps.
  const std::uint32_t elapsed = timeStamp - state.refreshTime;
  // The waiting time depends on whether the last refresh was acknowledged. An unacknowledged one
  // is repeated into the same slot, because refToggle has not moved, and the protected slot stays
  // intact.
  const bool due = (elapsed > kRefreshUnacknowledged && state.acked == 0) ||
                   (elapsed > kRefreshAcknowledged && state.acked == 1);
  if (!due && !force) return base | kKeepBoth;
  // Predict only from the protected slot and store the picture in the other.
  const std::uint32_t flags = base | kRefNoPrevious | (state.refToggle == 1 ? kRefRefreshSlot2 : kRefRefreshSlot1);
  state.acked = 0;
  state.refreshPictureId = pictureId;
  state.refreshTime = timeStamp;
  return flags;
}

// Applies the rates, takes in the receiver's feedback, chooses references, encodes, then records
// what came out. Feedback must be handled before SelectReferences, since an acknowledgement can
// change which slot is protected.
std::int32_t EncodeStep(EncoderHolder& holder, RawVideoFrame& frame, const EncodeRequest& request, EncodedImage& image,
                        CodecSpecificInfo& info) {
  VideoEncoder& encoder = *holder.encoder;
  encoder.SetSpeed(request.speed);
  if (encoder.SetRates(request.bitrateKbps, request.frameRate) < 0) return -1;
  encoder.GetRates(info.bitrateKbps, info.frameRate);

  ReferenceState& state = holder.reference;
  std::uint32_t flags = kRefForceKeyFrame;
  if (request.requestedFrameType != kKeyFrame) {
    const std::int32_t acked = request.feedback.ackedPictureId;
    // Counts only while a refresh is waiting, and only if the low 15 bits name that very picture.
    // A negative id means no acknowledgement, and a late one for an older refresh is ignored.
    if (acked >= 0 && static_cast<std::int16_t>(acked & 0xFFFF) >= 0 && state.acked == 0 &&
        ((static_cast<std::uint32_t>(acked) ^ state.refreshPictureId) & kPictureIdMask) == 0) {
      state.acked = 1;
      // The first match after a key frame only sets established. Later matches flip refToggle, so
      // the slot just confirmed becomes the protected one and the other is free for the next
      // refresh.
      if (state.established == 1) state.refToggle ^= 1;
      state.established = 1;
    }
    bool force = false;
    // Reported loss forces at most one refresh per five round trips. With a 100 ms round trip the
    // gap must exceed 100 * 450 = 45000 ticks, or 500 ms.
    if (request.feedback.lossReport >= 0 &&
        frame.timeStamp - state.lossRefreshTime > request.rttMs * kLossRefreshTicksPerRttMs) {
      force = true;
      state.lossRefreshTime = frame.timeStamp;
    }
    flags = SelectReferences(state, holder.pictureId, force, frame.timeStamp);
  }

  const std::int32_t answer = encoder.Encode(flags, frame, holder.pictureId, &request.feedback,
                                             request.requestedFrameType, image, nullptr);
  // The picture id has not advanced yet, so the next attempt uses the same one.
  if (answer != 0) return answer;

  // Tests what the encoder produced, not what was requested. A key frame restarts the reference
  // cycle and itself becomes the picture awaiting acknowledgement.
  if (image.frameType == kKeyFrame) {
    state.refreshTime = frame.timeStamp;
    state.refreshPictureId = holder.pictureId;
    state.acked = 0;
    state.refToggle = 1;
    state.established = 0;
    // Runs from 0 to 31 and wraps to 0.
    holder.keyIndex = static_cast<std::uint16_t>((holder.keyIndex + 1) & kKeyIndexMask);
  } else if ((flags & (kRefRefreshSlot1 | kRefRefreshSlot2)) != 0) {
    image.frameType = kLongTermRefreshFrame;
  }
  // The info carries the id this picture was encoded with; the holder then moves to the next, and
  // 0x7FFF is followed by 0.
  info.keyIndex = holder.keyIndex;
  info.pictureId = holder.pictureId;
  info.flag = image.flag;
  holder.pictureId = static_cast<std::uint16_t>((holder.pictureId + 1) & kPictureIdMask);
  return 0;
}

// kCoderOk alone does not promise a new picture: the output is replaced only when the decoder
// reports it done and supplies one.
std::int32_t DecodeStep(DecoderHolder& holder, const EncodedFrame& frame, RawVideoFrame& picture, DecodeInfo& info) {
  // Without a decoded key frame there is nothing to predict from, so other frames are refused.
  if (holder.keyFrameDecoded == 0 && frame.image.frameType != kKeyFrame) return kCoderRefused;
  RawVideoFrame* decoded = nullptr;
  const std::int32_t answer =
      holder.decoder->Decode(frame.image, &decoded, &info, frame.missingFrames, frame.codecSpecific);
  // An incomplete frame keeps its own code so that the caller can tell it apart; other negative
  // answers become kCoderRefused.
  if (answer < 0) return answer == kCoderIncompleteFrame ? kCoderIncompleteFrame : kCoderRefused;
  if (frame.image.frameType == kKeyFrame) holder.keyFrameDecoded = 1;
  holder.lastPictureId = frame.pictureId;
  // A positive answer is refused as well, but only after the key frame flag and the picture id
  // were recorded.
  if (answer > 0) return kCoderRefused;
  if (info.done != 0 && decoded != nullptr) {
    if (frame.codecByte != holder.lastCodecByte || decoded->width != holder.lastWidth ||
        decoded->height != holder.lastHeight) {
      holder.lastCodecByte = frame.codecByte;
      holder.lastWidth = decoded->width;
      holder.lastHeight = decoded->height;
    }
    // Exchanges contents with the decoder's picture, so the decoder receives whatever the caller's
    // frame held.
    picture.Swap(*decoded);
    picture.renderTimeMs = frame.renderTimeMs;
  }
  return kCoderOk;
}

std::unique_ptr<VideoEncoder> CreateVideoEncoder(std::int32_t codecType) {
  if (codecType == kVideoCodecH264) {
    auto encoder = std::unique_ptr<H264Encoder>(new (std::nothrow) H264Encoder());
    if (encoder) encoder->SetSpeed(-6);  // speed level 3
    return encoder;
  }
  if (codecType == kVideoCodecVp8) return CreateVp8Encoder();
  return nullptr;
}

std::unique_ptr<VideoDecoder> CreateVideoDecoder(std::int32_t codecType) {
  if (codecType == kVideoCodecH264) return std::unique_ptr<H264Decoder>(new (std::nothrow) H264Decoder());
  if (codecType == kVideoCodecVp8) return CreateVp8Decoder();
  return nullptr;
}

VideoCodecDatabase::VideoCodecDatabase() : VideoCodecDatabase(CreateVideoEncoder, CreateVideoDecoder) {}

VideoCodecDatabase::VideoCodecDatabase(EncoderMaker encoders, DecoderMaker decoders)
    : makeEncoder_(std::move(encoders)), makeDecoder_(std::move(decoders)) {}

VideoCodecDatabase::~VideoCodecDatabase() {
  ResetReceiver();
  ReleaseEncoder();
  receiveCodecs_.clear();
}

void VideoCodecDatabase::ReleaseEncoder() {
  if (encoder_ && encoder_->encoder) encoder_->encoder->Release();
  encoder_.reset();
}

void VideoCodecDatabase::ReleaseDecoder() {
  if (decoder_ && decoder_->decoder) decoder_->decoder->Release();
  decoder_.reset();
}

// Replaces the encoder. Settings without a payload type or codec are refused with the current
// encoder kept; any later failure leaves none. The database owns the returned holder, and the
// pointer ends with the next replacement or release.
EncoderHolder* VideoCodecDatabase::SetSendCodec(const VideoCodec& settings, std::uint32_t bitrateKbps,
                                                std::uint32_t frameRate) {
  if (settings.plType == 0 || settings.codecType == kVideoCodecNone) return nullptr;
  // Read before the release destroys the holder. The key index carries on across encoders: 31
  // becomes 0, and with no earlier encoder -1 + 1 starts it at 0.
  const int remembered = encoder_ ? encoder_->keyIndex : -1;
  ReleaseEncoder();
  std::unique_ptr<VideoEncoder> encoder = makeEncoder_ ? makeEncoder_(settings.codecType) : nullptr;
  if (!encoder) return nullptr;
  auto holder = std::unique_ptr<EncoderHolder>(new (std::nothrow) EncoderHolder());
  if (!holder) return nullptr;
  holder->encoder = std::move(encoder);
  // The holder's own generator: the process's rand() is left alone.
  holder->random.seed(MonotonicMs());
  holder->reference = ReferenceState{};
  holder->keyIndex = static_cast<std::uint16_t>((remembered + 1) & kKeyIndexMask);
  // Picture ids start at a random 15-bit value.
  holder->pictureId = static_cast<std::uint16_t>(holder->random() & kPictureIdMask);
  if (holder->encoder->Init(settings, bitrateKbps, frameRate) < 0) {
    holder->encoder->Release();
    return nullptr;
  }
  encoder_ = std::move(holder);
  sendCodec_ = settings;
  return encoder_.get();
}

// Answers the decoder for a payload type, building it only when the type changes. Type 0 and the
// current type return the existing decoder, which may be null.
DecoderHolder* VideoCodecDatabase::SetReceiveCodec(std::uint8_t payloadType) {
  if (payloadType == 0 || payloadType == receiveCodec_.plType) return decoder_.get();
  // The old decoder goes before the new type is looked up, so an unregistered type leaves no
  // decoder selected.
  if (decoder_) {
    decoder_->keyFrameDecoded = 0;
    ReleaseDecoder();
    receiveCodec_ = ReceiveCodecRecord{};
  }
  const auto found = receiveCodecs_.find(payloadType);
  if (found == receiveCodecs_.end()) return nullptr;
  std::unique_ptr<VideoDecoder> decoder = makeDecoder_ ? makeDecoder_(found->second->codecType) : nullptr;
  if (!decoder) return nullptr;
  auto holder = std::unique_ptr<DecoderHolder>(new (std::nothrow) DecoderHolder());
  if (!holder) return nullptr;
  holder->decoder = std::move(decoder);
  VideoCodec settings;
  settings.codecType = found->second->codecType;
  std::memcpy(settings.plName, found->second->plName, sizeof settings.plName);
  settings.plType = found->second->plType;
  if (holder->decoder->InitDecode(&settings, 1) < 0) {
    holder->decoder->Release();
    return nullptr;
  }
  // Stored only after InitDecode succeeded, so a failed decoder never becomes the current one.
  decoder_ = std::move(holder);
  receiveCodec_ = *found->second;
  return decoder_.get();
}

// Replaces an earlier registration of the same payload type. Registering kVideoCodecNone therefore
// removes the type, although the answer is kCoderBadParameter.
std::int32_t VideoCodecDatabase::RegisterReceiveCodec(const VideoCodec& settings) {
  const std::uint8_t key = settings.plType;
  const auto found = receiveCodecs_.find(key);
  if (found != receiveCodecs_.end()) {
    receiveCodecs_.erase(found);
    // Forgetting the current record makes the next SetReceiveCodec for this type build a new
    // decoder from the new settings. Until then the old decoder stays alive.
    if (key == receiveCodec_.plType) receiveCodec_ = ReceiveCodecRecord{};
  }
  if (settings.codecType == kVideoCodecNone) return kCoderBadParameter;
  auto record = std::unique_ptr<ReceiveCodecRecord>(new (std::nothrow) ReceiveCodecRecord());
  if (!record) return kCoderError;
  record->codecType = settings.codecType;
  std::memcpy(record->plName, settings.plName, sizeof record->plName);
  record->plType = settings.plType;
  receiveCodecs_[key] = std::move(record);
  return kCoderOk;
}

// Drops the registrations too, so codecs must be registered again before a decoder can be
// selected.
std::int32_t VideoCodecDatabase::ResetReceiver() {
  ReleaseDecoder();
  receiveCodec_ = ReceiveCodecRecord{};
  receiveCodecs_.clear();
  return kCoderOk;
}

}  // namespace voip
