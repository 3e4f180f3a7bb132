// Runs the decoder instance over a whole Annex B stream as a caller would:
// DecodeStream until the input is used up, every finished picture taken
// from the output queue and cropped to the stream's visible area.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/vexa/h264/tools/y4m.h"
#include "vexa/h264/decoder/decoder_instance.h"

namespace vexa_test {

struct DecodeRun {
  std::vector<int> results;          // every DecodeStream answer
  std::vector<Picture> frames;       // cropped output pictures
  std::vector<Picture> full;         // the same, uncropped
  std::vector<std::uint32_t> concealed;
  std::vector<std::uint32_t> pictureIds;
};

// Owns one decoder instance.
class TestDecoder {
 public:
  TestDecoder() { vexa::h264::CreateDecoderInstance(&inst_, nullptr, 0); }
  ~TestDecoder() {
    vexa::h264::DestroyDecoderStorage(&inst_->storage);
    vexa::h264::FreeDecoderInstance(inst_);
  }
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;
  vexa::h264::DecoderInstance* get() { return inst_; }
  vexa::h264::DecoderStorage& storage() { return inst_->storage; }

  // Decodes `bytes` (copied: escapes are removed in place) completely.
  void Run(std::vector<std::uint8_t> bytes, DecodeRun& out, int method = 1, std::uint32_t pictureId = 0) {
    if (bytes.empty()) return;
    vexa::h264::StreamInput in;
    in.stream = bytes.data();
    in.length = bytes.size();
    in.pictureId = pictureId;
    in.concealmentMethod = method;
    for (;;) {
      std::uint8_t* next = nullptr;
      const int r = vexa::h264::DecodeStream(inst_, &in, &next);
      out.results.push_back(r);
      if (r == vexa::h264::kStreamPictureDone || r == vexa::h264::kStreamPictureMore) Collect(out);
      const std::size_t used = static_cast<std::size_t>(next - in.stream);
      if (r < 0 || used >= in.length || r == vexa::h264::kStreamConsumed || r == vexa::h264::kStreamPictureDone) break;
      in.stream = next;
      in.length -= used;
    }
  }

  void Collect(DecodeRun& out) {
    vexa::h264::StreamInfo info;
    if (vexa::h264::GetStreamInfo(inst_, &info) != 0) return;
    while (const vexa::h264::OutputEntry* e = inst_->storage.buffer.NextOutput()) {
      const int W = static_cast<int>(info.width), H = static_cast<int>(info.height);
      Picture full(W, H);
      std::memcpy(full.data.data(), e->data, full.data.size());
      const int cx = info.cropping ? static_cast<int>(info.cropLeft) : 0;
      const int cy = info.cropping ? static_cast<int>(info.cropTop) : 0;
      const int cw = info.cropping ? static_cast<int>(info.cropWidth) : W;
      const int ch = info.cropping ? static_cast<int>(info.cropHeight) : H;
      Picture p(cw, ch);
      for (int y = 0; y < ch; ++y) std::memcpy(p.Y() + y * cw, full.Y() + (cy + y) * W + cx, cw);
      for (int y = 0; y < ch / 2; ++y) {
        std::memcpy(p.U() + y * (cw / 2), full.U() + (cy / 2 + y) * (W / 2) + cx / 2, cw / 2);
        std::memcpy(p.V() + y * (cw / 2), full.V() + (cy / 2 + y) * (W / 2) + cx / 2, cw / 2);
      }
      out.frames.push_back(std::move(p));
      out.full.push_back(std::move(full));
      out.concealed.push_back(e->concealedMbs);
      out.pictureIds.push_back(e->pictureId);
    }
  }

 private:
  vexa::h264::DecoderInstance* inst_ = nullptr;
};

}  // namespace vexa_test
