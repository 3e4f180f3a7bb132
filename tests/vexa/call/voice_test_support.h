// Shared pieces of the voice suites: WAV fixtures made in the test, a
// loopback transport between two voice wrappers, and a pair of engines on
// the file-backed device driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/voice_engine_impl.h"
#include "vexa/media/audio/wav_file.h"

namespace vexa_voice_test {

inline constexpr int kRate = 16000;

inline std::vector<std::int16_t> Sine(int rate, double hz, double seconds, double amplitude = 12000,
                                      double startSeconds = 0) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] = t < startSeconds ? 0 : static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * t));
  }
  return out;
}

inline void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate, int channels = 1) {
  voe::WavWriterImpl writer;
  writer.SetSampleRate(rate);
  writer.SetChannels(channels);
  writer.SetBitsPerSample(16);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_TRUE(writer.Write(samples.data(), static_cast<int>(samples.size() * 2)));
}

inline std::vector<std::int16_t> ReadWav(const std::string& path) {
  voe::WavReaderImpl reader;
  if (reader.Open(path.c_str()) != 0) return {};
  std::vector<std::int16_t> out(static_cast<std::size_t>(reader.GetDataLength() / 2));
  reader.Read(out.data(), static_cast<int>(out.size() * 2));
  return out;
}

// The best normalized correlation of `signal` against `reference` over lags
// 0..maxLag (signal delayed); *lag gets the best lag.
inline double Correlation(const std::vector<std::int16_t>& reference, std::size_t refStart,
                          const std::vector<std::int16_t>& signal, std::size_t sigStart, std::size_t length,
                          std::size_t maxLag, std::size_t* lag = nullptr) {
  double best = -1;
  for (std::size_t l = 0; l <= maxLag; ++l) {
    if (sigStart + l + length > signal.size() || refStart + length > reference.size()) break;
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const double x = reference[refStart + i];
      const double y = signal[sigStart + l + i];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    const double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
    if (c > best) {
      best = c;
      if (lag != nullptr) *lag = l;
    }
  }
  return best;
}

// The first sample at which a 10 ms window's RMS passes `rms`, or -1.
inline long Onset(const std::vector<std::int16_t>& s, double rms = 1000) {
  for (std::size_t at = 0; at + 160 <= s.size(); at += 16) {
    double e = 0;
    for (std::size_t i = 0; i < 160; ++i) e += static_cast<double>(s[at + i]) * s[at + i];
    if (std::sqrt(e / 160) > rms) return static_cast<long>(at);
  }
  return -1;
}

struct Packet {
  int streamKind;
  int channel;
  std::vector<std::uint8_t> bytes;
};

// A call's transport: records what it is given and hands RTP/RTCP to the
// peer wrapper's channel (when one is set).
class LoopbackTransport : public voip::IExternalTransport {
 public:
  int SendPacket(int streamKind, int channel, const void* data, std::size_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    voip::VoEWrap* peer = nullptr;
    int peerChannel = -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      sent.push_back({streamKind, channel, std::vector<std::uint8_t>(p, p + length)});
      peer = peer_;
      peerChannel = peerChannel_;
    }
    if (peer != nullptr) {
      if (streamKind == voip::kStreamAudioRtp) peer->Base()->ReceivedRTPPacket(peerChannel, data, length);
      if (streamKind == voip::kStreamAudioRtcp) peer->Base()->ReceivedRTCPPacket(peerChannel, data, length);
    }
    return answer;
  }
  void OnApplicationData(int streamKind, int channel, std::uint8_t subType, std::uint32_t name,
                         const std::uint8_t* data, std::uint16_t length) override {
    std::lock_guard<std::mutex> guard(lock_);
    apps.push_back({streamKind, channel, subType, name, std::vector<std::uint8_t>(data, data + length)});
  }
  void Connect(voip::VoEWrap* peer, int channel) {
    std::lock_guard<std::mutex> guard(lock_);
    peer_ = peer;
    peerChannel_ = channel;
  }
  std::vector<Packet> Sent() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent;
  }

  struct App {
    int streamKind;
    int channel;
    std::uint8_t subType;
    std::uint32_t name;
    std::vector<std::uint8_t> data;
  };
  std::vector<Packet> sent;
  std::vector<App> apps;
  int answer = 1;

 private:
  std::mutex lock_;
  voip::VoEWrap* peer_ = nullptr;
  int peerChannel_ = -1;
};

// Debug settings given by the test.
struct Settings {
  std::map<std::string, std::string> strings;
  std::map<std::string, std::int32_t> ints;
  voip::DebugLookup Lookup() const {
    return {[this](const char* key, const std::string& def) {
              auto it = strings.find(key);
              return it == strings.end() ? def : it->second;
            },
            [this](const char* key, std::int32_t def) {
              auto it = ints.find(key);
              return it == ints.end() ? def : it->second;
            }};
  }
};

// One engine with its wrapper, clock driven by hand.
struct Voice {
  Settings settings;
  std::unique_ptr<voe::VoiceEngineImpl> engine = voe::VoiceEngineImpl::Create();
  std::unique_ptr<voip::VoEWrap> wrap;
  Voice() { engine->RunClockByHand(); }
  int Init(bool noDevices = false) {
    wrap = std::make_unique<voip::VoEWrap>(*engine, settings.Lookup());
    return wrap->Init(noDevices);
  }
  // Plain signal path for measurements: no capture processing.
  void ProcessingOff() {
    wrap->AudioProcessing()->SetEcStatus(false, voe::kEcUnchanged);
    wrap->AudioProcessing()->SetAgcStatus(false, voe::kAgcUnchanged);
    wrap->AudioProcessing()->SetNsStatus(false, voe::kNsUnchanged);
    wrap->AudioProcessing()->SetTypingDetectionStatus(false);
  }
  ~Voice() {
    wrap.reset();
    engine.reset();
  }
};

// Channel `a` of one wrapper sends to channel `b` of the other.
struct Link {
  LoopbackTransport toB, toA;
  int a = -1, b = -1;
};

inline void Connect(Voice& x, Voice& y, Link& link) {
  ASSERT_EQ(x.wrap->CreateChannel(&link.a, &link.toB, false), 0);
  ASSERT_EQ(y.wrap->CreateChannel(&link.b, &link.toA, false), 0);
  link.toB.Connect(y.wrap.get(), link.b);
  link.toA.Connect(x.wrap.get(), link.a);
}

inline std::uint32_t Be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
}

// Both engines initialised (with the file names their settings hold),
// joined, and A sending to B with the codec of that name and rate, which
// goes to *used. B receives and plays out.
inline void Join(Voice& a, Voice& b, Link& link, const char* codec, int rate, bool processingOff,
                 voe::CodecInst* used = nullptr) {
  ASSERT_EQ(a.Init(), 0);
  ASSERT_EQ(b.Init(), 0);
  if (processingOff) {
    a.ProcessingOff();
    b.ProcessingOff();
  }
  Connect(a, b, link);
  std::vector<voe::CodecInst> found;
  ASSERT_EQ(a.wrap->FindCodecs(codec, &found), 0);
  const voe::CodecInst* chosen = nullptr;
  for (const auto& c : found) {
    if (c.plfreq == rate) chosen = &c;
  }
  ASSERT_NE(chosen, nullptr);
  if (used != nullptr) *used = *chosen;
  ASSERT_EQ(a.wrap->SetSendCodec(link.a, *chosen), 0);
  ASSERT_EQ(a.wrap->Base()->StartSend(link.a), 0);
  ASSERT_EQ(b.wrap->Base()->StartReceive(link.b), 0);
  ASSERT_EQ(b.wrap->Base()->StartPlayout(link.b), 0);
  ASSERT_EQ(b.wrap->Base()->StartPlayout(-1), 0);
}

inline void Tick(Voice& a, Voice& b, int n) {
  for (int i = 0; i < n; ++i) {
    a.engine->Tick();
    b.engine->Tick();
  }
}

}  // namespace vexa_voice_test
