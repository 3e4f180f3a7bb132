/*
 * Pushes audio through an iSAC encoder and straight into a decoder, one 10 ms block at a time. The
 * encoder gathers several blocks before it gives a packet, so most turns of the loop may decode
 * nothing.
 */
#include "vexa/engine/substrate_probe.h"

#include <memory>

#include "api/audio_codecs/audio_decoder.h"
#include "api/audio_codecs/audio_encoder.h"
#include "api/audio_codecs/builtin_audio_decoder_factory.h"
#include "api/audio_codecs/builtin_audio_encoder_factory.h"
#include "rtc_base/buffer.h"

namespace vexa::engine {

namespace {
constexpr int kRate = 16000;
constexpr std::size_t kBlock = kRate / 100;
constexpr int kPayloadType = 103;
}  // namespace

int IsacRoundTrip(const std::vector<std::int16_t>& pcm, std::vector<std::int16_t>* decoded, int* packets) {
  // Refused input leaves both outputs untouched. Past this point they are cleared, so decoded must
  // not be the vector passed as pcm.
  if (decoded == nullptr || pcm.empty() || pcm.size() % kBlock != 0) return -2;
  decoded->clear();
  if (packets != nullptr) *packets = 0;
  const webrtc::SdpAudioFormat format("ISAC", kRate, 1);
  auto encoders = webrtc::CreateBuiltinAudioEncoderFactory();
  auto decoders = webrtc::CreateBuiltinAudioDecoderFactory();
  std::unique_ptr<webrtc::AudioEncoder> encoder = encoders->MakeAudioEncoder(kPayloadType, format, absl::nullopt);
  std::unique_ptr<webrtc::AudioDecoder> decoder = decoders->MakeAudioDecoder(format, absl::nullopt);
  if (!encoder || !decoder) return -1;

  // Room for the longest frame the decoder gives (60 ms).
  std::vector<std::int16_t> out(kBlock * 6 * 2);
  rtc::Buffer packet;
  std::uint32_t timestamp = 0;
  // The timestamp counts samples, so it advances by 160 with each block.
  for (std::size_t at = 0; at < pcm.size(); at += kBlock, timestamp += kBlock) {
    packet.Clear();
    encoder->Encode(timestamp, rtc::ArrayView<const std::int16_t>(pcm.data() + at, kBlock), &packet);
    // An empty packet means that the encoder is still collecting its frame. Blocks left in an
    // unfinished frame when the input ends are never decoded, so the output can be shorter than
    // the input.
    if (packet.empty()) continue;
    webrtc::AudioDecoder::SpeechType type = webrtc::AudioDecoder::kSpeech;
    const int n = decoder->Decode(packet.data(), packet.size(), kRate, out.size() * sizeof(std::int16_t),
                                  out.data(), &type);
    // Packets decoded before the failure stay in decoded and in the count.
    if (n < 0) return -3;
    decoded->insert(decoded->end(), out.begin(), out.begin() + n);
    if (packets != nullptr) ++*packets;
  }
  return 0;
}

}  // namespace vexa::engine
