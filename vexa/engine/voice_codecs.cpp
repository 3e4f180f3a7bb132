/*
 * Describes the codecs a voice channel can use and turns a description into a working encoder or
 * decoder. A lookup by name and sampling rate leads to a list entry, and from there to a speex or
 * G.729 wrapper written here, to iLBC, or to the substrate's built-in factory. The wrapped
 * encoders take 10 ms blocks and give out one packet per two blocks, so every other call returns
 * an empty result. The decoder factory tests its own formats first and hands the rest on. List and
 * factories are function-local statics, built on first use and shared by all callers.
 */
#include "vexa/engine/voice_codecs.h"

#include <strings.h>

#include <cstring>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <speex/speex.h>

#include "api/audio_codecs/audio_decoder.h"
#include "api/audio_codecs/builtin_audio_decoder_factory.h"
#include "api/audio_codecs/builtin_audio_encoder_factory.h"
#include "api/audio_codecs/ilbc/audio_decoder_ilbc.h"
#include "api/audio_codecs/ilbc/audio_encoder_ilbc.h"
#include "api/make_ref_counted.h"
#include "rtc_base/buffer.h"

namespace voe {

namespace {

// Copies at most 31 characters of the name; CodecInst zero-fills its 32-byte array, so the last
// byte stays NUL however long the name is.
CodecInst Entry(int pltype, const char* name, int plfreq, int pacsize, int rate) {
  CodecInst c;
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof c.plname - 1);
  c.plfreq = plfreq;
  c.pacsize = pacsize;
  c.channels = 1;
  c.rate = rate;
  return c;
}

bool IsName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// ---- speex: one 20 ms frame per packet.

// The library's mode for `rate` (narrow band at 8 kHz, wide band otherwise),
// asked of the library's function rather than named as its variable (which
// the header's macro of the same name would do for narrow band), so the
// program can bind the library on first call.
const SpeexMode* ModeFor(int rate) { return (speex_lib_get_mode)(rate == 8000 ? SPEEX_MODEID_NB : SPEEX_MODEID_WB); }

// Collects 10 ms blocks until a speex frame is full and then encodes it. At 8 kHz a block is 80
// samples and a frame 160, so the second call gives the packet; at 16 kHz the figures are 160 and
// 320.
class SpeexEncoder final : public webrtc::AudioEncoder {
 public:
  SpeexEncoder(int payloadType, int rate) : payloadType_(payloadType), rate_(rate) {
    speex_bits_init(&bits_);
    state_ = speex_encoder_init(ModeFor(rate));
    // The quality is set before the bit rate is read back, because the rate that GetTargetBitrate
    // reports depends on it.
    int quality = 8;
    speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize_);
    speex_encoder_ctl(state_, SPEEX_GET_BITRATE, &bitrate_);
  }
  ~SpeexEncoder() override {
    speex_encoder_destroy(state_);
    speex_bits_destroy(&bits_);
  }
  int SampleRateHz() const override { return rate_; }
  size_t NumChannels() const override { return 1; }
  size_t Num10MsFramesInNextPacket() const override { return 2; }
  size_t Max10MsFramesInAPacket() const override { return 2; }
  int GetTargetBitrate() const override { return bitrate_; }
  // Drops a half-collected frame, so the next block starts a new one and brings its own timestamp.
  void Reset() override { pending_.clear(); }
  absl::optional<std::pair<webrtc::TimeDelta, webrtc::TimeDelta>> GetFrameLengthRange() const override {
    return {{webrtc::TimeDelta::Millis(20), webrtc::TimeDelta::Millis(20)}};
  }

 protected:
  EncodedInfo EncodeImpl(uint32_t timestamp, rtc::ArrayView<const int16_t> audio, rtc::Buffer* encoded) override {
    // A packet carries the timestamp of its first block, which is gone by the time the second one
    // completes the frame.
    if (pending_.empty()) firstTimestamp_ = timestamp;
    pending_.insert(pending_.end(), audio.begin(), audio.end());
    EncodedInfo info;
    // The default info has zero encoded bytes, which the caller reads as no packet yet.
    if (pending_.size() < static_cast<size_t>(frameSize_)) return info;
    speex_bits_reset(&bits_);
    speex_encode_int(state_, pending_.data(), &bits_);
    pending_.clear();
    // Far larger than a frame needs: the list's highest speex rate, 27800 bit/s, makes 556 bits in
    // 20 ms, which is 70 bytes.
    char out[200];
    const int n = speex_bits_write(&bits_, out, sizeof out);
    encoded->AppendData(reinterpret_cast<const uint8_t*>(out), static_cast<size_t>(n));
    info.encoded_bytes = static_cast<size_t>(n);
    info.encoded_timestamp = firstTimestamp_;
    info.payload_type = payloadType_;
    return info;
  }

 private:
  int payloadType_;
  int rate_;
  SpeexBits bits_{};
  void* state_ = nullptr;
  int frameSize_ = 160;
  int bitrate_ = 0;
  std::vector<int16_t> pending_;
  uint32_t firstTimestamp_ = 0;
};

// Decodes one speex frame per packet. The mode comes from the rate, so a decoder made for 8000
// gives 160 samples a packet and one made for 16000 gives 320.
class SpeexDecoder final : public webrtc::AudioDecoder {
 public:
  explicit SpeexDecoder(int rate) : rate_(rate) {
    speex_bits_init(&bits_);
    state_ = speex_decoder_init(ModeFor(rate));
    speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize_);
  }
  ~SpeexDecoder() override {
    speex_decoder_destroy(state_);
    speex_bits_destroy(&bits_);
  }
  void Reset() override {}
  int SampleRateHz() const override { return rate_; }
  size_t Channels() const override { return 1; }
  int PacketDuration(const uint8_t*, size_t) const override { return frameSize_; }

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t length, int, int16_t* decoded, SpeechType* type) override {
    if (encoded == nullptr || length == 0) return -1;
    speex_bits_read_from(&bits_, reinterpret_cast<const char*>(encoded), static_cast<int>(length));
    // The library returns 0 for a decoded frame and a negative value at the end of the stream or
    // on corrupt data; both of those become -1 here.
    if (speex_decode_int(state_, &bits_, decoded) != 0) return -1;
    *type = kSpeech;
    return frameSize_;
  }

 private:
  int rate_;
  SpeexBits bits_{};
  void* state_ = nullptr;
  int frameSize_ = 160;
};

// ---- G.729 Annex A: 10-byte frames of 10 ms; 20 ms per packet.

class G729Encoder final : public webrtc::AudioEncoder {
 public:
  // The 0 turns off the library's voice activity detection, so silence is coded as ordinary
  // 10-byte frames.
  explicit G729Encoder(int payloadType) : payloadType_(payloadType), state_(initBcg729EncoderChannel(0)) {}
  ~G729Encoder() override { closeBcg729EncoderChannel(state_); }
  int SampleRateHz() const override { return 8000; }
  size_t NumChannels() const override { return 1; }
  size_t Num10MsFramesInNextPacket() const override { return 2; }
  size_t Max10MsFramesInAPacket() const override { return 2; }
  int GetTargetBitrate() const override { return 8000; }
  void Reset() override {
    frames_ = 0;
    pending_.clear();
  }
  absl::optional<std::pair<webrtc::TimeDelta, webrtc::TimeDelta>> GetFrameLengthRange() const override {
    return {{webrtc::TimeDelta::Millis(20), webrtc::TimeDelta::Millis(20)}};
  }

 protected:
  // Encodes each 10 ms block at once and holds its bytes until a second one joins them. Two frames
  // of 10 bytes make a 20-byte packet, stamped with the time of the first block.
  EncodedInfo EncodeImpl(uint32_t timestamp, rtc::ArrayView<const int16_t> audio, rtc::Buffer* encoded) override {
    if (frames_ == 0) firstTimestamp_ = timestamp;
    uint8_t frame[10] = {};
    uint8_t length = 0;
    bcg729Encoder(state_, audio.data(), frame, &length);
    pending_.insert(pending_.end(), frame, frame + length);
    EncodedInfo info;
    if (++frames_ < 2) return info;
    // The packet's bytes go out together, when it is complete.
    encoded->AppendData(pending_.data(), pending_.size());
    info.encoded_bytes = pending_.size();
    pending_.clear();
    info.encoded_timestamp = firstTimestamp_;
    info.payload_type = payloadType_;
    frames_ = 0;
    return info;
  }

 private:
  int payloadType_;
  bcg729EncoderChannelContextStruct* state_;
  int frames_ = 0;
  std::vector<uint8_t> pending_;
  uint32_t firstTimestamp_ = 0;
};

// Decodes a run of 10-byte frames, optionally closed by one 2-byte comfort-noise frame; each of
// them yields 80 samples.
class G729Decoder final : public webrtc::AudioDecoder {
 public:
  G729Decoder() : state_(initBcg729DecoderChannel()) {}
  ~G729Decoder() override { closeBcg729DecoderChannel(state_); }
  void Reset() override {}
  int SampleRateHz() const override { return 8000; }
  size_t Channels() const override { return 1; }
  int PacketDuration(const uint8_t*, size_t length) const override {
    // Uses the same frame rule as DecodeInternal, and the two must agree. 20 bytes give 160
    // samples; 22 bytes give 2 * 80 + 80 = 240.
    return static_cast<int>(length / 10 * 80 + (length % 10 == 2 ? 80 : 0));
  }

 protected:
  int DecodeInternal(const uint8_t* encoded, size_t length, int, int16_t* decoded, SpeechType* type) override {
    if (encoded == nullptr) return -1;
    int samples = 0;
    size_t at = 0;
    while (length - at >= 10) {
      // The four arguments after the data are its length, the erased-frame flag, the comfort-noise
      // flag and the RFC 3389 flag. An ordinary frame has all three flags clear.
      bcg729Decoder(state_, encoded + at, 10, 0, 0, 0, decoded + samples);
      at += 10;
      samples += 80;
    }
    if (length - at == 2) {  // a comfort-noise (SID) frame
      bcg729Decoder(state_, encoded + at, 2, 0, 1, 0, decoded + samples);
      samples += 80;
      at += 2;
    }
    // Leftover bytes fail the whole packet even though earlier frames were decoded. With 15 bytes
    // one frame is decoded, 5 bytes remain and the result is -1.
    if (at != length) return -1;
    *type = kSpeech;
    return samples;
  }

 private:
  bcg729DecoderChannelContextStruct* state_;
};

// Puts the codecs wrapped here in front of the substrate's built-in decoder factory, so that a
// jitter buffer needs just one factory for the whole list.
class VoiceDecoders : public webrtc::AudioDecoderFactory {
 public:
  VoiceDecoders() : builtin_(webrtc::CreateBuiltinAudioDecoderFactory()) {}
  std::vector<webrtc::AudioCodecSpec> GetSupportedDecoders() override {
    std::vector<webrtc::AudioCodecSpec> specs = builtin_->GetSupportedDecoders();
    for (const CodecInst& c : VoiceCodecList()) {
      if (IsName(c.plname, "speex") || IsName(c.plname, "G729")) {
        specs.push_back({SdpFormatOf(c), webrtc::AudioCodecInfo(c.plfreq, 1, c.rate)});
      }
    }
    return specs;
  }
  bool IsSupportedDecoder(const webrtc::SdpAudioFormat& format) override {
    return IsOwn(format) || webrtc::AudioDecoderIlbc::SdpToConfig(format).has_value() || builtin_->IsSupportedDecoder(format);
  }
  // The formats handled here are tried first and the built-in factory gets what is left. The speex
  // and G.729 conditions repeat those of IsOwn, so a change to one has to be made in the other.
  std::unique_ptr<webrtc::AudioDecoder> MakeAudioDecoder(
      const webrtc::SdpAudioFormat& format, absl::optional<webrtc::AudioCodecPairId> pair) override {
    if (IsName(format.name.c_str(), "speex") && (format.clockrate_hz == 8000 || format.clockrate_hz == 16000)) {
      return std::make_unique<SpeexDecoder>(format.clockrate_hz);
    }
    if (IsName(format.name.c_str(), "G729") && format.clockrate_hz == 8000) return std::make_unique<G729Decoder>();
    // iLBC is not among the substrate's built-in decoders here.
    if (auto ilbc = webrtc::AudioDecoderIlbc::SdpToConfig(format)) return webrtc::AudioDecoderIlbc::MakeAudioDecoder(*ilbc, pair);
    return builtin_->MakeAudioDecoder(format, pair);
  }

 private:
  static bool IsOwn(const webrtc::SdpAudioFormat& format) {
    return (IsName(format.name.c_str(), "speex") && (format.clockrate_hz == 8000 || format.clockrate_hz == 16000)) ||
           (IsName(format.name.c_str(), "G729") && format.clockrate_hz == 8000);
  }
  rtc::scoped_refptr<webrtc::AudioDecoderFactory> builtin_;
};

}  // namespace

const std::vector<CodecInst>& VoiceCodecList() {
  // Built once and unchanged afterwards, which is why FindVoiceCodec may return pointers into it
  // that stay valid.
  static const std::vector<CodecInst> list = {
      Entry(103, "ISAC", 16000, 480, -1),
      Entry(104, "ISAC", 32000, 960, -1),
      Entry(97, "speex", 8000, 160, 15000),
      Entry(98, "speex", 16000, 320, 27800),
      Entry(18, "G729", 8000, 160, 8000),
      Entry(0, "PCMU", 8000, 160, 64000),
      Entry(8, "PCMA", 8000, 160, 64000),
      Entry(9, "G722", 16000, 320, 64000),
      Entry(102, "ILBC", 8000, 240, 13300),
      Entry(kTelephoneEventPayloadType, "telephone-event", 8000, 0, 0),
  };
  return list;
}

// The rate is the sampling rate of the list entry and not the RTP clock, so G.722 is found with
// 16000 and not with 8000.
const CodecInst* FindVoiceCodec(const char* plname, int plfreq) {
  if (plname == nullptr) return nullptr;
  for (const CodecInst& c : VoiceCodecList()) {
    if (IsName(c.plname, plname) && c.plfreq == plfreq) return &c;
  }
  return nullptr;
}

webrtc::SdpAudioFormat SdpFormatOf(const CodecInst& codec) {
  // G.722's RTP clock is 8000 though it samples at 16000.
  const int clock = IsName(codec.plname, "G722") ? 8000 : codec.plfreq;
  webrtc::SdpAudioFormat format(codec.plname, clock, 1);
  // Matches the list's packet size: 240 samples at 8000 Hz are 30 ms.
  if (IsName(codec.plname, "ILBC")) format.parameters["ptime"] = "30";
  return format;
}

std::unique_ptr<webrtc::AudioEncoder> MakeVoiceEncoder(const CodecInst& codec) {
  // The name and rate pick the entry, and the encoder is built from that entry. From the caller's
  // record only the payload type is carried over, so packets may use another number than the
  // list's.
  const CodecInst* known = FindVoiceCodec(codec.plname, codec.plfreq);
  if (known == nullptr || IsName(known->plname, "telephone-event")) return nullptr;
  if (IsName(known->plname, "speex")) return std::make_unique<SpeexEncoder>(codec.pltype, known->plfreq);
  if (IsName(known->plname, "G729")) return std::make_unique<G729Encoder>(codec.pltype);
  if (IsName(known->plname, "ILBC")) {
    const auto config = webrtc::AudioEncoderIlbc::SdpToConfig(SdpFormatOf(*known));
    return config ? webrtc::AudioEncoderIlbc::MakeAudioEncoder(*config, codec.pltype) : nullptr;
  }
  static const rtc::scoped_refptr<webrtc::AudioEncoderFactory> builtin = webrtc::CreateBuiltinAudioEncoderFactory();
  return builtin->MakeAudioEncoder(codec.pltype, SdpFormatOf(*known), absl::nullopt);
}

rtc::scoped_refptr<webrtc::AudioDecoderFactory> VoiceDecoderFactory() {
  static const rtc::scoped_refptr<webrtc::AudioDecoderFactory> factory = rtc::make_ref_counted<VoiceDecoders>();
  return factory;
}

}  // namespace voe
