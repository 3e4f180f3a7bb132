/*
 * Runs single pieces of the voice path in isolation, one 10 ms block per call. The codec loop
 * resamples a 16 kHz block to the encoder's rate, encodes it and decodes any packet straight away;
 * the echo loop feeds the far end to the processing before the near end. Both keep codec or
 * processing state between calls, so blocks must arrive in stream order.
 */
#include "vexa/engine/voice_probes.h"

#include <algorithm>
#include <vector>

#include "api/audio_codecs/audio_decoder.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/buffer.h"
#include "vexa/engine/resampler.h"
#include "vexa/engine/substrate_log.h"
#include "vexa/engine/voice_codecs.h"

namespace voe {

struct CodecLoop::State {
  std::unique_ptr<webrtc::AudioEncoder> encoder;
  std::unique_ptr<webrtc::AudioDecoder> decoder;
  Resampler toEncoder;
  std::vector<std::int16_t> input;
  // 12 blocks of 10 ms at 48 kHz: 5760 mono samples, or 120 ms.
  std::vector<std::int16_t> output = std::vector<std::int16_t>(48000 / 100 * 12);
  std::uint32_t timestamp = 0;
};

CodecLoop::CodecLoop(const CodecInst& codec) : state_(std::make_unique<State>()) {
  vexa::engine::QuietSubstrateLog();
  state_->encoder = MakeVoiceEncoder(codec);
  const CodecInst* known = FindVoiceCodec(codec.plname, codec.plfreq);
  // A codec the list doesn't know leaves the decoder null, so Ok() is false and Run answers -1.
  if (known != nullptr) state_->decoder = VoiceDecoderFactory()->MakeAudioDecoder(SdpFormatOf(*known), absl::nullopt);
  if (state_->encoder) {
    state_->toEncoder.Reset(16000, state_->encoder->SampleRateHz(), 1);
    state_->input.resize(static_cast<std::size_t>(state_->encoder->SampleRateHz() / 100));
  }
}

CodecLoop::~CodecLoop() = default;

bool CodecLoop::Ok() const { return state_->encoder && state_->decoder; }

int CodecLoop::Run(const std::int16_t* block) {
  if (!Ok()) return -1;
  State& s = *state_;
  if (s.toEncoder.Push(block, 160, s.input.data(), s.input.size()) < 0) return -1;
  rtc::Buffer packet;
  s.encoder->Encode(s.timestamp, rtc::ArrayView<const std::int16_t>(s.input.data(), s.input.size()), &packet);
  // Advances on every block, even when no packet comes out, and in RTP clock units: a 48000 Hz
  // clock adds 480.
  s.timestamp += static_cast<std::uint32_t>(s.encoder->RtpTimestampRateHz() / 100);
  if (packet.empty()) return 0;
  webrtc::AudioDecoder::SpeechType type = webrtc::AudioDecoder::kSpeech;
  return s.decoder->Decode(packet.data(), packet.size(), s.decoder->SampleRateHz(),
                           s.output.size() * sizeof(std::int16_t), s.output.data(), &type);
}

struct EchoControlLoop::State {
  rtc::scoped_refptr<webrtc::AudioProcessing> apm;
};

EchoControlLoop::EchoControlLoop(EcModes mode) : state_(std::make_unique<State>()) {
  vexa::engine::QuietSubstrateLog();
  state_->apm = webrtc::AudioProcessingBuilder().Create();
  webrtc::AudioProcessing::Config config;
  config.echo_canceller.enabled = true;
  // Any mode other than kEcAecm gets the full canceller.
  config.echo_canceller.mobile_mode = mode == kEcAecm;
  state_->apm->ApplyConfig(config);
}

EchoControlLoop::~EchoControlLoop() = default;

void EchoControlLoop::Run(const std::int16_t* farEnd, std::int16_t* nearEnd) {
  const webrtc::StreamConfig config(16000, 1);
  std::int16_t far[160];
  // The reverse stream writes its output too, so a copy keeps the caller's const block unchanged.
  std::copy(farEnd, farEnd + 160, far);
  state_->apm->ProcessReverseStream(far, config, config, far);
  state_->apm->set_stream_delay_ms(0);
  state_->apm->ProcessStream(nearEnd, config, config, nearEnd);
}

}  // namespace voe
