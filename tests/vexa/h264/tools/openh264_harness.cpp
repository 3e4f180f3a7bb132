/*
 * Wraps the decoder and encoder objects of libopenh264 in two calls that work on whole sequences.
 * Decoding cuts the stream at its start codes, feeds one NAL unit at a time and copies out each
 * finished picture; encoding hands over one picture at a time and appends the returned layers to
 * the stream. Each call creates its own codec object and destroys it after the loop, whether or
 * not the loop failed, so no state passes between calls.
 */
#include "tests/vexa/h264/tools/openh264_harness.h"

#include <wels/codec_api.h>

#include <cstring>

namespace vexa_test {

namespace {

// Start offsets of the NAL units of an Annex B stream (start codes included).
std::vector<std::size_t> NalStarts(const std::vector<std::uint8_t>& s) {
  std::vector<std::size_t> starts;
  // Written as i + 3 <= size because size - 3 would wrap around for a stream shorter than three
  // bytes.
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A zero before the three-byte code makes it the four-byte form, and the unit then starts
      // one byte earlier: in 0 0 0 1 the match is at 1 and the recorded start is 0.
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

// Adds a picture only when the decoder says one is ready, as many units, such as parameter sets,
// yield none. Rows are copied one by one because the decoder's stride may exceed the width; both
// chroma planes share the second stride.
void TakePicture(const SBufferInfo& info, std::uint8_t* const planes[3], std::vector<Picture>& frames) {
  if (info.iBufferStatus != 1) return;
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  Picture p(b.iWidth, b.iHeight);
  for (int y = 0; y < b.iHeight; ++y) std::memcpy(p.Y() + y * b.iWidth, planes[0] + y * b.iStride[0], b.iWidth);
  for (int y = 0; y < b.iHeight / 2; ++y) {
    std::memcpy(p.U() + y * (b.iWidth / 2), planes[1] + y * b.iStride[1], b.iWidth / 2);
    std::memcpy(p.V() + y * (b.iWidth / 2), planes[2] + y * b.iStride[1], b.iWidth / 2);
  }
  frames.push_back(std::move(p));
}

}  // namespace

bool OpenH264Decode(const std::vector<std::uint8_t>& stream, std::vector<Picture>& frames, std::string& error) {
  ISVCDecoder* decoder = nullptr;
  if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr) return error = "no decoder", false;
  SDecodingParam param{};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  // With concealment off, damage shows up as an error state instead of invented samples.
  param.eEcActiveIdc = ERROR_CON_DISABLE;
  bool ok = decoder->Initialize(&param) == 0;
  if (!ok) error = "decoder initialisation failed";
  std::vector<std::size_t> starts = NalStarts(stream);
  // The end of the stream closes the last unit. With no start code this is the sole entry, so the
  // loop does not run and the result is true with no pictures.
  starts.push_back(stream.size());
  for (std::size_t i = 0; ok && i + 1 < starts.size(); ++i) {
    std::uint8_t* planes[3] = {};
    SBufferInfo info{};
    const DECODING_STATE state = decoder->DecodeFrameNoDelay(stream.data() + starts[i],
                                                             static_cast<int>(starts[i + 1] - starts[i]), planes, &info);
    if (state != dsErrorFree) {
      ok = false;
      error = "decoding state " + std::to_string(state) + " at NAL unit " + std::to_string(i);
      break;
    }
    TakePicture(info, planes, frames);
  }
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
  return ok;
}

bool OpenH264Encode(const Video& video, int bitrate, std::vector<std::uint8_t>& stream, std::string& error,
                    bool bitrateMode, std::vector<std::size_t>* frameSizes) {
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return error = "no encoder", false;
  SEncParamBase param{};
  param.iUsageType = CAMERA_VIDEO_REAL_TIME;
  param.fMaxFrameRate = static_cast<float>(video.rateNum) / static_cast<float>(video.rateDen);
  param.iPicWidth = video.width;
  param.iPicHeight = video.height;
  param.iTargetBitrate = bitrate;
  if (bitrateMode) param.iRCMode = RC_BITRATE_MODE;
  bool ok = encoder->Initialize(&param) == 0;
  if (!ok) error = "encoder initialisation failed";
  for (std::size_t n = 0; ok && n < video.frames.size(); ++n) {
    // The encoder's source structure takes mutable plane pointers and `video` is const, so each
    // frame is copied first.
    Picture picture = video.frames[n];
    SSourcePicture source{};
    source.iPicWidth = video.width;
    source.iPicHeight = video.height;
    source.iColorFormat = videoFormatI420;
    source.iStride[0] = video.width;
    source.iStride[1] = source.iStride[2] = video.width / 2;
    source.pData[0] = picture.Y();
    source.pData[1] = picture.U();
    source.pData[2] = picture.V();
    // Milliseconds, multiplied before dividing to limit rounding: frame 3 at 25/1 gives 3000/25 =
    // 120.
    source.uiTimeStamp = static_cast<long long>(n) * 1000 * video.rateDen / video.rateNum;
    SFrameBSInfo info{};
    if (encoder->EncodeFrame(&source, &info) != cmResultSuccess) {
      ok = false;
      error = "encoding failed at frame " + std::to_string(n);
      break;
    }
    const std::size_t before = stream.size();
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
      const SLayerBSInfo& l = info.sLayerInfo[layer];
      std::size_t size = 0;
      // The units of a layer lie back to back in one buffer, so the sum of their lengths is the
      // size to copy.
      for (int i = 0; i < l.iNalCount; ++i) size += static_cast<std::size_t>(l.pNalLengthInByte[i]);
      stream.insert(stream.end(), l.pBsBuf, l.pBsBuf + size);
    }
    // Pushed even when no bytes came out, so that entries keep in step with the input frames.
    if (frameSizes != nullptr) frameSizes->push_back(stream.size() - before);
  }
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return ok;
}

}  // namespace vexa_test
