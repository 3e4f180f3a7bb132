// The video engine's H.264 decoder: the engine's decoder interface over the
// decoder instance. One encoded image is a run of payload records (a 16-bit
// big-endian length, then one RTP H.264 payload without its RTP header);
// the decoder takes single NAL units, STAP-A aggregates and FU-A fragments
// apart, feeds the units to the instance, restarts the instance when the
// sequence parameter set changes, and copies the last finished picture,
// cropped, into one I420 picture record of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vexa/media/video/video_codec.h"

namespace vexa::h264 {
struct DecoderInstance;
}

namespace voip {

// Walks the RTP H.264 payloads of an encoded image and yields whole NAL
// units. The write position survives from one payload to the next, so the
// fragments of a unit may come in consecutive records.
class H264Depacketiser {
 public:
  // Starts a new encoded image.
  void Restart();
  // The next record's payload.
  void SetPayload(const std::uint8_t* payload, std::size_t length);
  // Copies the next complete NAL unit into `dest` and answers its length;
  // -1 when the payload holds no further complete unit.
  std::int64_t Next(std::uint8_t* dest, std::size_t capacity);

 private:
  std::int64_t NextAggregated(std::uint8_t* dest, std::size_t capacity);
  std::int64_t NextFragment(std::uint8_t* dest, std::size_t capacity);

  bool stapMode_ = false;
  const std::uint8_t* cursor_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::size_t writePos_ = 0;
  bool fragmentDropped_ = false;  // the unit being joined did not fit: its later fragments go too
};

class H264Decoder : public VideoDecoder {
 public:
  H264Decoder() = default;
  ~H264Decoder() override;
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  std::int32_t InitDecode(const VideoCodec* settings, std::int32_t cores) override;
  std::int32_t Decode(const EncodedImage& image, RawVideoFrame** picture, DecodeInfo* info, bool missingFrames,
                      const void* codecSpecific) override;
  std::int32_t Release() override;
  std::int32_t Reset() override;

  // SPS units this long or longer are neither remembered nor compared.
  static constexpr std::size_t kMaxRememberedSps = 100;

  // For tests: the instance restarts seen so far, and a failure injected
  // into the next instance creations.
  std::uint32_t Restarts() const { return restarts_; }
  void FailCreations(int count) { failCreations_ = count; }
  bool HasInstance() const { return instance_ != nullptr; }

 private:
  bool CreateInstance();
  void DestroyInstance();
  // Feeds one NAL unit of `length` bytes at the start of the NAL buffer.
  void FeedUnit(std::size_t length, std::uint32_t timeStamp, bool& stop, bool& error, std::int32_t& result);
  // Copies every ready picture into the output record (the last one stays).
  void TakePictures(std::uint32_t timeStamp, std::int32_t& result);

  std::unique_ptr<std::uint8_t[]> nal_;
  std::size_t nalCapacity_ = 0;
  std::uint8_t lastSps_[kMaxRememberedSps] = {};
  std::size_t lastSpsLength_ = 0;
  RawVideoFrame output_;
  bool initialised_ = false;
  vexa::h264::DecoderInstance* instance_ = nullptr;
  std::uint8_t createFlag_ = 1;
  H264Depacketiser depacketiser_;
  std::uint32_t restarts_ = 0;
  int failCreations_ = 0;
};

}  // namespace voip
