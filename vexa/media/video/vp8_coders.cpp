/*
 * Puts libvpx's VP8 encoder and decoder behind the VideoEncoder and VideoDecoder interfaces, each
 * object owning one codec context. Init or InitDecode must succeed before frames are accepted, and
 * a repeated call destroys the old context before it builds the next. The encoder turns one I420
 * picture into one encoded image in the caller's buffer; the decoder copies the picture libvpx
 * yields into its own packed I420 record and hands out a pointer to that. In both, the initialised
 * flag alone tells whether there is a context to destroy.
 */
#include "vexa/media/video/vp8_coders.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>

#include "vexa/media/video/picture_functions.h"

namespace voip {

namespace {

class Vp8Encoder final : public VideoEncoder {
 public:
  ~Vp8Encoder() override { Release(); }

  std::int32_t Init(const VideoCodec& settings, std::uint32_t bitrateKbps, std::uint32_t frameRate) override {
    // Checked before Release, so refused settings leave a running encoder as it was.
    if (settings.width < 2 || settings.height < 2 || frameRate == 0 || bitrateKbps == 0) return kCoderBadParameter;
    Release();
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK) return kCoderError;
    config_.g_w = settings.width;
    config_.g_h = settings.height;
    // Time stamps count in units of 1/90000 second; Encode advances pts_ in the same units.
    config_.g_timebase.num = 1;
    config_.g_timebase.den = 90000;
    config_.g_threads = 1;
    config_.g_lag_in_frames = 0;  // realtime: no look-ahead
    config_.g_pass = VPX_RC_ONE_PASS;
    config_.g_error_resilient = option_ == kVp8OptionErrorResilient ? VPX_ERROR_RESILIENT_DEFAULT : 0;
    config_.rc_end_usage = VPX_CBR;
    config_.rc_target_bitrate = bitrateKbps;
    config_.rc_min_quantizer = 2;
    config_.rc_max_quantizer = 56;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
    // The three buffer figures are milliseconds of stream at the target rate, so they need no
    // change when the bit rate does.
    config_.rc_buf_initial_sz = 500;
    config_.rc_buf_optimal_sz = 600;
    config_.rc_buf_sz = 1000;
    // Zero keeps rate control from dropping frames; Encode treats a picture that yields no packet
    // as an error.
    config_.rc_dropframe_thresh = 0;
    config_.kf_mode = VPX_KF_DISABLED;  // key frames on request only
    if (vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK) return kCoderBadParameter;
    // Set only after libvpx accepted the context, so Release never destroys one that was not set
    // up.
    initialised_ = true;
    // Controls need a live context, so a speed chosen before Init waits in speed_ and is applied
    // here.
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, speed_);
    vpx_codec_control(&codec_, VP8E_SET_STATIC_THRESHOLD, 1);
    // Limits a key frame to 300 percent of the average frame's bit budget: at 600 kbit/s and 30
    // frames a second the average is 20 kbit and the limit about 60.
    vpx_codec_control(&codec_, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300);
    // The starting rate is also the ceiling for later SetRates calls.
    maxBitrateKbps_ = bitrateKbps;
    bitrateKbps_ = bitrateKbps;
    frameRate_ = frameRate;
    width_ = settings.width;
    height_ = settings.height;
    return kCoderOk;
  }

  std::int32_t Encode(std::uint32_t flags, RawVideoFrame& frame, std::uint16_t, const EncoderFeedback*, std::int32_t,
                      EncodedImage& image, void*) override {
    if (!initialised_) return kCoderUninitialised;
    image.length = 0;
    // The picture is wrapped, not copied, so a buffer shorter than its dimensions call for would
    // be read past its end.
    if (frame.buffer == nullptr || frame.width != width_ || frame.height != height_ ||
        frame.length < I420Size(static_cast<int>(width_), static_cast<int>(height_))) {
      return kCoderError;
    }
    vpx_image_t picture;
    // Alignment 1 means rows without padding: 640 luma bytes, then the next row. The wrapper only
    // points into the frame's buffer, so there is nothing to free afterwards.
    if (vpx_img_wrap(&picture, VPX_IMG_FMT_I420, width_, height_, 1, frame.buffer) == nullptr) return kCoderError;
    const vpx_enc_frame_flags_t vpxFlags = (flags & kRefForceKeyFrame) != 0 ? VPX_EFLAG_FORCE_KF : 0;
    // At 30 frames a second a picture lasts 90000 / 30 = 3000 units. The max keeps the divisor
    // above zero.
    const vpx_codec_pts_t duration = 90000 / std::max<std::uint32_t>(frameRate_, 1);
    if (vpx_codec_encode(&codec_, &picture, pts_, duration, vpxFlags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      return kCoderError;
    }
    // Moved on only after success, so a refused picture uses up no time; libvpx expects each time
    // stamp to be later than the one before.
    pts_ += duration;
    bool key = false;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      // The caller's buffer holds the frame or it is refused: nothing is
      // written past it.
      const std::size_t size = packet->data.frame.sz;
      // The length so far never exceeds the size, so the subtraction cannot wrap: with 1000 bytes
      // of room and 900 used, a packet of 101 is refused.
      if (image.buffer == nullptr || size > image.size - image.length) {
        image.length = 0;
        return kCoderError;
      }
      std::memcpy(image.buffer + image.length, packet->data.frame.buf, size);
      image.length += static_cast<std::uint32_t>(size);
      key = key || (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    if (image.length == 0) return kCoderError;
    image.encodedWidth = width_;
    image.encodedHeight = height_;
    image.timeStamp = frame.timeStamp;
    image.frameType = key ? kKeyFrame : kDeltaFrame;
    image.flag = 0;
    image.completeFrame = true;
    return kCoderOk;
  }

  std::int32_t Release() override {
    if (initialised_) vpx_codec_destroy(&codec_);
    initialised_ = false;
    return kCoderOk;
  }

  std::int32_t SetRates(std::uint32_t bitrateKbps, std::uint32_t frameRate) override {
    if (!initialised_) return kCoderUninitialised;
    if (frameRate == 0 || bitrateKbps == 0) return kCoderBadParameter;
    // A request above the rate given to Init is cut to it: after Init with 500, asking for 800
    // sets 500.
    bitrateKbps_ = std::min(bitrateKbps, maxBitrateKbps_);
    // Takes effect through the duration that Encode computes for the next picture.
    frameRate_ = frameRate;
    config_.rc_target_bitrate = bitrateKbps_;
    return vpx_codec_enc_config_set(&codec_, &config_) == VPX_CODEC_OK ? kCoderOk : kCoderError;
  }

  std::int32_t GetRates(std::uint32_t& bitrateKbps, std::uint32_t& frameRate) override {
    bitrateKbps = bitrateKbps_;
    frameRate = frameRate_;
    return kCoderOk;
  }

  std::int32_t SetEncoderOption(std::int32_t value) override {
    option_ = value;
    // Before Init the value is only remembered, and Init reads it; a running encoder gets it at
    // once.
    if (!initialised_) return kCoderOk;
    config_.g_error_resilient = option_ == kVp8OptionErrorResilient ? VPX_ERROR_RESILIENT_DEFAULT : 0;
    return vpx_codec_enc_config_set(&codec_, &config_) == VPX_CODEC_OK ? kCoderOk : kCoderError;
  }

  std::int32_t GetSpeedLevel() override { return speed_; }

  void SetSpeed(std::int32_t speed) override {
    // A speed out of range becomes the default, not the nearest limit: 20 gives -6, not 16.
    speed_ = (speed >= -16 && speed <= 16) ? speed : kVp8DefaultSpeed;
    if (initialised_) vpx_codec_control(&codec_, VP8E_SET_CPUUSED, speed_);
  }

 private:
  vpx_codec_ctx_t codec_{};
  // Kept after Init because libvpx takes the whole configuration on each change, so SetRates and
  // SetEncoderOption edit one field and pass it again.
  vpx_codec_enc_cfg_t config_{};
  bool initialised_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t maxBitrateKbps_ = 0;
  std::uint32_t bitrateKbps_ = 0;
  std::uint32_t frameRate_ = 0;
  vpx_codec_pts_t pts_ = 0;
  int speed_ = kVp8DefaultSpeed;
  int option_ = 0;
};

class Vp8Decoder final : public VideoDecoder {
 public:
  ~Vp8Decoder() override { Release(); }

  std::int32_t InitDecode(const VideoCodec*, std::int32_t cores) override {
    Release();
    vpx_codec_dec_cfg_t config{};
    // A core count of 0 becomes 1 thread and 8 becomes 4. The codec settings are not used.
    config.threads = static_cast<unsigned>(std::clamp(cores, 1, 4));
    if (vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK) return kCoderError;
    initialised_ = true;
    return kCoderOk;
  }

  // The picture record is the decoder's own (the caller may swap it away);
  // `done` is set once the frame was taken in, `streamError` when libvpx
  // found it broken or corrupted.
  std::int32_t Decode(const EncodedImage& image, RawVideoFrame** pictureOut, DecodeInfo* info, bool, const void*) override {
    DecodeInfo local;
    if (info == nullptr) info = &local;
    *info = DecodeInfo{};
    if (pictureOut != nullptr) *pictureOut = nullptr;
    if (!initialised_) return kCoderUninitialised;
    if (!image.completeFrame) return kCoderIncompleteFrame;
    if (image.buffer == nullptr || image.length == 0) return kCoderBadParameter;
    RawVideoFrame* picture = &output_;
    // Set before decoding, so a frame that libvpx rejects is reported as done with a stream error.
    info->done = 1;
    if (vpx_codec_decode(&codec_, image.buffer, image.length, nullptr, 0) != VPX_CODEC_OK) {
      info->streamError = 1;
      return kCoderError;
    }
    int corrupted = 0;
    // A frame can decode without an error code and still be marked corrupted. Its picture is
    // handed out all the same, with streamError as the sign.
    if (vpx_codec_control(&codec_, VP8D_GET_FRAME_CORRUPTED, &corrupted) == VPX_CODEC_OK && corrupted != 0) {
      info->streamError = 1;
    }
    vpx_codec_iter_t iter = nullptr;
    // If several pictures come out, the last one wins. It lies in libvpx's memory, which the next
    // decode may reuse, hence the copy below.
    const vpx_image_t* out = nullptr;
    while (const vpx_image_t* next = vpx_codec_get_frame(&codec_, &iter)) out = next;
    if (out == nullptr || out->fmt != VPX_IMG_FMT_I420) return kCoderError;
    const int width = static_cast<int>(out->d_w);
    const int height = static_cast<int>(out->d_h);
    const std::size_t size = I420Size(width, height);
    if (size == 0 || ReserveFrameBuffer(picture, static_cast<std::uint32_t>(size)) != 0) return kCoderError;
    std::uint8_t* dst = picture->buffer;
    // Rounded up so that odd sizes keep their last column and row: a width of 5 has 3 chroma
    // samples.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const int widths[3] = {width, chromaWidth, chromaWidth};
    const int heights[3] = {height, chromaHeight, chromaHeight};
    for (int plane = 0; plane < 3; ++plane) {
      for (int row = 0; row < heights[plane]; ++row) {
        // The stride may be wider than the visible row, so rows are copied one at a time and land
        // without gaps.
        std::memcpy(dst, out->planes[plane] + static_cast<std::ptrdiff_t>(row) * out->stride[plane],
                    static_cast<std::size_t>(widths[plane]));
        dst += widths[plane];
      }
    }
    picture->length = static_cast<std::uint32_t>(size);
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    picture->timeStamp = image.timeStamp;
    picture->rotation = 0;
    if (pictureOut != nullptr) *pictureOut = picture;
    return kCoderOk;
  }

  std::int32_t Release() override {
    if (initialised_) vpx_codec_destroy(&codec_);
    initialised_ = false;
    return kCoderOk;
  }

  std::int32_t Reset() override {
    if (!initialised_) return kCoderUninitialised;
    // A new context holds no reference pictures, so decoding has to start again from a key frame.
    return InitDecode(nullptr, 1);
  }

 private:
  // Reused from call to call: a picture the caller leaves in place is overwritten by the next
  // Decode.
  RawVideoFrame output_;
  vpx_codec_ctx_t codec_{};
  bool initialised_ = false;
};

}  // namespace

std::unique_ptr<VideoEncoder> CreateVp8Encoder() { return std::make_unique<Vp8Encoder>(); }
std::unique_ptr<VideoDecoder> CreateVp8Decoder() { return std::make_unique<Vp8Decoder>(); }

}  // namespace voip
