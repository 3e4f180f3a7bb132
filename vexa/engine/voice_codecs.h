// The voice engine's codec list and the factories that make its encoders
// and decoders: the substrate's own codecs plus speex (8 and 16 kHz) and
// G.729 Annex A, wrapped as substrate encoder and decoder classes so the
// jitter buffer treats them like its own. Internal to vexa/engine.
#pragma once

#include <memory>
#include <vector>

#include "api/audio_codecs/audio_decoder_factory.h"
#include "api/audio_codecs/audio_encoder.h"
#include "api/audio_codecs/audio_format.h"
#include "api/scoped_refptr.h"
#include "vexa/engine/voice_engine.h"

namespace voe {

// The list, in the engine's order.
const std::vector<CodecInst>& VoiceCodecList();
// The entry with this payload name (any case) and rate, or null.
const CodecInst* FindVoiceCodec(const char* plname, int plfreq);
// The substrate format of a list entry.
webrtc::SdpAudioFormat SdpFormatOf(const CodecInst& codec);
// An encoder for a list entry (null for telephone-event or an unknown one).
std::unique_ptr<webrtc::AudioEncoder> MakeVoiceEncoder(const CodecInst& codec);
// The decoders of every list entry.
rtc::scoped_refptr<webrtc::AudioDecoderFactory> VoiceDecoderFactory();

inline constexpr int kTelephoneEventPayloadType = 106;

}  // namespace voe
