/*
 * Turns one encoded image into at most one picture record per Decode call. The depacketiser walks
 * the length-prefixed payloads and assembles NAL units in the decoder's NAL buffer; FeedUnit hands
 * them to the decoder instance in as many passes as it takes, and TakePictures copies finished
 * pictures, cropped, into the output record, where a later one replaces an earlier one. A short
 * SPS that differs from the remembered one swaps in a fresh instance before it is fed. InitDecode
 * has to succeed before Decode or Reset will work, and Release undoes it.
 */
#include "vexa/h264/decoder/h264_decoder.h"

#include <cstring>
#include <new>

#include "vexa/h264/decoder/decoder_instance.h"

namespace voip {

namespace {

constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalStapA = 24;
constexpr std::uint8_t kNalFuA = 28;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;
constexpr std::uint8_t kNalRefIdcMask = 0x60;
constexpr int kConcealmentMethod = 1;
// Passes of the decoder instance in a row that used nothing of a unit; more
// means the instance is stuck on it.
constexpr int kMaxIdlePasses = 3;

std::uint32_t ReadBe16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

}  // namespace

void H264Depacketiser::Restart() {
  stapMode_ = false;
  cursor_ = end_ = nullptr;
  // A fragmented unit cannot continue into another image: the join position and the drop mark both
  // start afresh here.
  writePos_ = 0;
  fragmentDropped_ = false;
}

void H264Depacketiser::SetPayload(const std::uint8_t* payload, std::size_t length) {
  // An aggregate belongs to the one payload that started it.
  stapMode_ = false;
  cursor_ = payload;
  end_ = payload + length;
}

std::int64_t H264Depacketiser::Next(std::uint8_t* dest, std::size_t capacity) {
  if (stapMode_) return NextAggregated(dest, capacity);
  if (cursor_ == nullptr || cursor_ >= end_) return -1;
  const std::uint8_t type = cursor_[0] & kNalTypeMask;
  if (type == kNalFuA) return NextFragment(dest, capacity);
  if (type == kNalStapA) {
    // The STAP-A header byte is stepped over once. Later calls then go straight to the size fields
    // until NextAggregated clears the mode.
    stapMode_ = true;
    ++cursor_;
    return NextAggregated(dest, capacity);
  }
  // Any other type (STAP-B, MTAP and FU-B among them) is one unit as it stands.
  const auto remaining = static_cast<std::size_t>(end_ - cursor_);
  const std::uint8_t* unit = cursor_;
  // The cursor moves to the end before the capacity check, so the next call answers -1 whether or
  // not the unit was copied.
  cursor_ = end_;
  if (remaining > capacity) return -1;
  std::memcpy(dest, unit, remaining);
  return static_cast<std::int64_t>(remaining);
}

std::int64_t H264Depacketiser::NextAggregated(std::uint8_t* dest, std::size_t capacity) {
  for (;;) {
    const auto remaining = static_cast<std::size_t>(end_ - cursor_);
    if (remaining < 2) break;
    const std::size_t size = ReadBe16(cursor_);
    // A size that reaches past the payload ends the aggregate: with 10 bytes left, 2 hold the size
    // and at most 8 can follow. Units already handed out are unaffected.
    if (size > remaining - 2) break;
    const std::uint8_t* unit = cursor_ + 2;
    cursor_ += 2 + size;
    if (size == 0 || size >= capacity) continue;
    std::memcpy(dest, unit, size);
    return static_cast<std::int64_t>(size);
  }
  cursor_ = end_;
  stapMode_ = false;
  return -1;
}

// Joins fragments in `dest` over several calls, so the caller has to pass the same buffer and
// leave its bytes alone until the end fragment has come.
std::int64_t H264Depacketiser::NextFragment(std::uint8_t* dest, std::size_t capacity) {
  const auto remaining = static_cast<std::size_t>(end_ - cursor_);
  const std::uint8_t indicator = cursor_[0];
  const std::uint8_t* body = cursor_ + 2;
  cursor_ = end_;
  if (remaining < 2) return -1;  // no FU header
  const std::uint8_t header = body[-1];
  if ((header & kFuStart) != 0) {
    fragmentDropped_ = capacity < 1;
    if (fragmentDropped_) return -1;
    writePos_ = 1;
    // The unit's own header byte is not sent with its fragments; it is rebuilt from the reference
    // bits of the indicator and the type in the FU header. Indicator 0x7C with header 0x85 gives
    // 0x60 | 0x05 = 0x65.
    dest[0] = static_cast<std::uint8_t>((indicator & kNalRefIdcMask) | (header & kNalTypeMask));
  } else if (fragmentDropped_) {
    return -1;
  }
  // The indicator and FU header are not part of the unit. A start fragment of 102 bytes brings
  // 100, which after the rebuilt header byte makes a total of 101.
  const std::size_t total = writePos_ + remaining - 2;
  if (total > capacity) {
    // The unit would not fit: it is dropped whole, with its later fragments.
    writePos_ = 0;
    fragmentDropped_ = true;
    return -1;
  }
  std::memcpy(dest + writePos_, body, remaining - 2);
  writePos_ = total;
  // Before the end fragment the answer is -1, which sends Decode on to the next record while the
  // joined part waits in `dest`.
  return (header & kFuEnd) != 0 ? static_cast<std::int64_t>(total) : -1;
}

H264Decoder::~H264Decoder() { Release(); }

bool H264Decoder::CreateInstance() {
  instance_ = nullptr;
  if (failCreations_ > 0) {
    --failCreations_;
    return false;
  }
  if (vexa::h264::CreateDecoderInstance(&instance_, nullptr, createFlag_) != 0) instance_ = nullptr;
  return instance_ != nullptr;
}

void H264Decoder::DestroyInstance() {
  if (instance_ == nullptr) return;
  // The storage lies inside the instance block, so it has to be emptied before the block is freed.
  vexa::h264::DestroyDecoderStorage(&instance_->storage);
  vexa::h264::FreeDecoderInstance(instance_);
  instance_ = nullptr;
}

std::int32_t H264Decoder::InitDecode(const VideoCodec*, std::int32_t) {
  const std::int32_t released = Release();
  if (released < 0) return released;
  if (instance_ == nullptr && !CreateInstance()) return kCoderError;
  initialised_ = true;
  return kCoderOk;
}

std::int32_t H264Decoder::Release() {
  nal_.reset();
  nalCapacity_ = 0;
  DestroyInstance();
  initialised_ = false;
  return kCoderOk;
}

std::int32_t H264Decoder::Reset() {
  if (!initialised_) return kCoderUninitialised;
  DestroyInstance();
  // The NAL buffer and the initialised state outlive a reset. If the creation fails, Decode still
  // runs but FeedUnit drops the units.
  return CreateInstance() ? kCoderOk : kCoderError;
}

std::int32_t H264Decoder::Decode(const EncodedImage& image, RawVideoFrame** picture, DecodeInfo* info, bool,
                                 const void*) {
  DecodeInfo local;
  if (info == nullptr) info = &local;
  *info = DecodeInfo{};
  if (picture != nullptr) *picture = nullptr;
  if (!initialised_) return kCoderUninitialised;
  if (!image.completeFrame) return kCoderIncompleteFrame;
  if (image.buffer == nullptr && image.length != 0) return kCoderBadParameter;

  if (nal_ == nullptr || nalCapacity_ < image.length) {
    nal_.reset();
    nalCapacity_ = 0;
    // A fifth more plus ten bytes, so 1000 bytes reserve 1210 and slightly larger images that
    // follow need no new allocation. A unit is shorter than the image that carries it, so it fits.
    const auto wanted = static_cast<std::size_t>(static_cast<std::uint32_t>(static_cast<float>(image.length) * 1.2f + 10.0f));
    nal_.reset(new (std::nothrow) std::uint8_t[wanted]);
    if (nal_ == nullptr) return kCoderError;
    nalCapacity_ = wanted;
  }

  // Stays an error until TakePictures has copied a picture, so an image that finishes none answers
  // kCoderError.
  std::int32_t result = kCoderError;
  bool stop = false;
  bool error = false;
  depacketiser_.Restart();
  const std::uint8_t* records = image.buffer;
  const std::size_t length = image.length;
  std::size_t pos = 0;
  while (length - pos >= 2) {
    const std::size_t size = ReadBe16(records + pos);
    // A record longer than what is left ends the walk. The check also keeps `pos` within `length`,
    // so the unsigned subtractions cannot wrap.
    if (size > length - pos - 2) break;
    depacketiser_.SetPayload(records + pos + 2, size);
    pos += 2 + size;
    for (;;) {
      const std::int64_t unit = depacketiser_.Next(nal_.get(), nalCapacity_);
      if (unit < 0) break;
      if (unit == 0) continue;
      const auto unitLength = static_cast<std::size_t>(unit);
      if (unitLength < kMaxRememberedSps && (nal_[0] & kNalTypeMask) == kNalSps) {
        // A remembered length of 0 means no SPS has been seen yet, so the first one does not cause
        // a restart.
        if (lastSpsLength_ != 0 &&
            (unitLength != lastSpsLength_ || std::memcmp(lastSps_, nal_.get(), unitLength) != 0)) {
          // New sequence headers: start over with a fresh instance.
          DestroyInstance();
          // The NAL buffer is not part of the instance, so the new SPS is still there to be fed to
          // the fresh one below.
          CreateInstance();
          ++restarts_;
        }
        std::memcpy(lastSps_, nal_.get(), unitLength);
        lastSpsLength_ = unitLength;
      }
      // After a stop the records are still walked, which keeps the remembered SPS up to date for
      // the next image.
      if (!stop) FeedUnit(unitLength, image.timeStamp, stop, error, result);
    }
  }

  info->done = 1;
  info->streamError = error ? 1 : 0;
  info->value = 0;
  // Points at the decoder's own record, which later calls overwrite. It is set even when no
  // picture came out, so the return value has to be checked.
  if (picture != nullptr) *picture = &output_;
  return result;
}

void H264Decoder::FeedUnit(std::size_t length, std::uint32_t timeStamp, bool& stop, bool& error,
                           std::int32_t& result) {
  // Without an instance (a restart failed) every unit is dropped.
  if (instance_ == nullptr) return;
  std::size_t offset = 0;
  int idle = 0;
  while (offset < length && !stop) {
    vexa::h264::StreamInput in;
    in.stream = nal_.get() + offset;
    in.length = length - offset;
    in.pictureId = timeStamp;
    in.concealmentMethod = kConcealmentMethod;
    // Preset to the start, so a call that leaves `next` alone counts as having used nothing; the
    // clamps below keep `used` within the unit.
    std::uint8_t* next = in.stream;
    const int answer = vexa::h264::DecodeStream(instance_, &in, &next);
    std::size_t used = 0;
    if (next > in.stream) used = static_cast<std::size_t>(next - in.stream);
    if (used > in.length) used = in.length;
    offset += used;
    idle = used == 0 ? idle + 1 : 0;
    if (answer == vexa::h264::kStreamParamSetError) {
      // `stop` belongs to Decode, so the remaining units of the image are not fed either.
      stop = true;
      error = true;
    } else if (answer == vexa::h264::kStreamPictureDone || answer == vexa::h264::kStreamPictureMore) {
      TakePictures(timeStamp, result);
    } else if (used == 0 && answer != vexa::h264::kStreamHeadersReady) {
      break;
    }
    // Newly activated headers may use no bytes and need another pass over the same unit. This
    // bound ends the loop on the fourth idle pass in a row.
    if (idle > kMaxIdlePasses) break;
  }
}

void H264Decoder::TakePictures(std::uint32_t timeStamp, std::int32_t& result) {
  vexa::h264::PictureBuffer& queue = instance_->storage.buffer;
  while (const vexa::h264::OutputEntry* entry = queue.NextOutput()) {
    vexa::h264::StreamInfo stream;
    if (entry->data == nullptr || vexa::h264::GetStreamInfo(instance_, &stream) != 0) break;
    const std::uint64_t fullWidth = stream.width;
    const std::uint64_t fullHeight = stream.height;
    std::uint64_t x = 0, y = 0, width = fullWidth, height = fullHeight;
    if (stream.cropping != 0) {
      x = stream.cropLeft;
      y = stream.cropTop;
      width = stream.cropWidth;
      height = stream.cropHeight;
      // The sums are 64-bit while the fields are 32-bit, so they cannot wrap and let a bad
      // rectangle through.
      if (x + width > fullWidth || y + height > fullHeight) break;
    }
    // One luma plane plus two quarter-size chroma planes: 640 x 480 gives 460800 bytes.
    const std::uint64_t size = width * height * 3 / 2;
    if (size < 1 || size > UINT32_MAX || ReserveFrameBuffer(&output_, static_cast<std::uint32_t>(size)) != 0) {
      result = kCoderError;
      break;
    }
    output_.width = static_cast<std::uint32_t>(width);
    output_.height = static_cast<std::uint32_t>(height);
    output_.timeStamp = timeStamp;
    output_.length = static_cast<std::uint32_t>(size);
    const std::uint8_t* src = entry->data;
    std::uint8_t* dst = output_.buffer;
    if (stream.cropping == 0) {
      std::memcpy(dst, src, size);
    } else {
      for (std::uint64_t row = 0; row < height; ++row, dst += width) {
        std::memcpy(dst, src + (y + row) * fullWidth + x, width);
      }
      // Same corner in a chroma plane, which has half the stride and half the rows. With x = 8, y
      // = 4 and a width of 64 it is 4 + 64 = 68, two rows of 32 and 4 samples.
      const std::uint64_t chromaOffset = x / 2 + (y * fullWidth) / 4;
      const std::uint64_t planes[2] = {fullWidth * fullHeight, fullWidth * fullHeight * 5 / 4};
      for (const std::uint64_t plane : planes) {
        for (std::uint64_t row = 0; row < height / 2; ++row, dst += width / 2) {
          std::memcpy(dst, src + plane + chromaOffset + row * (fullWidth / 2), width / 2);
        }
      }
    }
    result = kCoderOk;
  }
}

}  // namespace voip
