// The encoder core with blocks of exactly the size it asks for (so
// AddressSanitizer sees any access past them), a picture handed over as
// the wrapper hands it (planes packed, in a buffer the core may overwrite),
// and the reconstruction of the last frame read back for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vexa/h264/tools/y4m.h"
#include "vexa/h264/encoder/encoder_core.h"
#include "vexa/h264/encoder/encoder_state.h"

namespace vexa_test {

using namespace vexa::h264;

class CoreFixture {
 public:
  explicit CoreFixture(const EncoderConfig& config) : config_(config) {
    std::size_t stateSize = 0, scratchSize = 0;
    result_ = QueryMemory(&config_, &stateSize, &scratchSize);
    if (result_ != 0) return;
    state_.assign(stateSize, 0);
    scratch_.assign(scratchSize, 0);
    result_ = InitCore(state_.data(), config_);
  }
  static EncoderConfig Config(int width, int height, int longTermRefs = 2, int denoise = 0, int bitrate32 = 0) {
    EncoderConfig c;
    c.width = width;
    c.height = height;
    c.cropping = (width % 16 != 0 || height % 16 != 0) ? 1 : 0;
    c.longTermRefs = longTermRefs;
    c.denoise = denoise;
    c.bitrate32 = bitrate32;
    return c;
  }
  int InitResult() const { return result_; }
  EncoderState& state() { return *CoreState(state_.data()); }

  // Codes `picture` (configured size); its planes take the reconstruction
  // when there is no cropping, as the wrapper's would.
  int Encode(Picture& picture, int ref, int update, int minQp = 16, int maxQp = 36, int speed = 0, int budget = 2000) {
    FrameControl control;
    control.speedLevel = speed;
    control.refIndex = ref;
    control.updateSlot = update;
    control.minQp = minQp;
    control.maxQp = maxQp;
    control.frameBudget = budget;
    PictureDescriptor d{picture.Y(), picture.U(), picture.V(), picture.width, picture.width / 2, picture.width / 2};
    return EncodeDescriptor(control, d, update);
  }
  int EncodeDescriptor(const FrameControl& control, const PictureDescriptor& d, int update) {
    const std::uint8_t* out = nullptr;
    std::size_t length = 0;
    const int r = EncodeFrame(state_.data(), scratch_.data(), control, d, &out, &length);
    output_.assign(out != nullptr ? out : nullptr, out != nullptr ? out + length : nullptr);
    if (r == 0) {
      stream_.insert(stream_.end(), output_.begin(), output_.end());
      recon_ = ReadRecon(d, update);
    }
    return r;
  }

  const std::vector<std::uint8_t>& Output() const { return output_; }
  const std::vector<std::uint8_t>& Stream() const { return stream_; }
  const Picture& Recon() const { return recon_; }
  // A stored picture of the core (the reference picture or a slot), cut to size.
  Picture Stored(const Planes& p) const { return Cut(p); }

 private:
  Picture Cut(const Planes& p) const {
    Picture out(config_.width, config_.height);
    const int w = config_.width, h = config_.height;
    for (int y = 0; y < h; ++y) std::memcpy(out.Y() + y * w, p.y + y * p.strideY, static_cast<std::size_t>(w));
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(out.U() + y * (w / 2), p.u + y * p.strideU, static_cast<std::size_t>(w / 2));
      std::memcpy(out.V() + y * (w / 2), p.v + y * p.strideV, static_cast<std::size_t>(w / 2));
    }
    return out;
  }
  Picture ReadRecon(const PictureDescriptor& d, int update) {
    EncoderState& s = state();
    if (!config_.cropping) return Cut(d);
    if (update > 0) return Cut(s.slots[update - 1]);
    if (update == 0) return Cut(s.ref);
    return Cut(s.recon);
  }

  EncoderConfig config_;
  int result_ = 0;
  std::vector<std::uint8_t> state_, scratch_, output_, stream_;
  Picture recon_;
};

}  // namespace vexa_test
