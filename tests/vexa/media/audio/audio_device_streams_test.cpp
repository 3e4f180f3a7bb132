// The sound device's streams, threads, volume and gain control over
// WAV-file endpoints whose device clock the test advances by hand: each
// Tick is one 10 ms period of virtual time, after which the test waits
// (bounded) until the device threads have caught up.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/media/audio/file_audio_client.h"
#include "platform/media/audio/file_endpoints.h"
#include "tests/support/audio_endpoint_fixture.h"
#include "tests/support/temp_folder.h"
#include "vexa/media/audio/audio_device_core.h"

namespace {

namespace audio = platform::media::audio;
using voe::AudioDeviceWindowsCore;

// Waits (at most 10 s) until `done` holds.
bool WaitUntil(const std::function<bool()>& done) {
  // The steady clock keeps the limit right when the system time is changed during a test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    // The condition is tested before the time, so it is tried at least once, and a false result
    // means that it did not hold within the limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Builds a 16-bit PCM WAV image in memory: a 44-byte header followed by the samples, interleaved
// when there is more than one channel.
std::vector<uint8_t> WavBytes(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(44 + samples.size() * 2);
  // WAV numbers are little-endian, so the low byte goes first: 48000 is 0xBB80 and is stored as 80
  // BB 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own 8 leading bytes, hence 36 header bytes plus the data.
  put32(4, static_cast<uint32_t>(36 + samples.size() * 2));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, rate);
  // Bytes per second: 48000 Hz mono gives 96000.
  put32(28, rate * channels * 2);
  put16(32, static_cast<uint16_t>(channels * 2));
  put16(34, 16);
  std::memcpy(b.data() + 36, "data", 4);
  put32(40, static_cast<uint32_t>(samples.size() * 2));
  // The samples are copied in the machine's own byte order, which matches WAV on a little-endian
  // host.
  std::memcpy(b.data() + 44, samples.data(), samples.size() * 2);
  return b;
}

// Reads the whole file and lets the platform's own header parser find the data. A missing file or
// a refused header gives an empty list, which the size check in the caller then catches.
std::vector<int16_t> ReadWavSamples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audio::WavInfo info;
  if (!audio::ParseWavHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &info)) return {};
  std::vector<int16_t> out(info.dataBytes / 2);
  std::memcpy(out.data(), bytes.data() + info.dataOffset, out.size() * 2);
  return out;
}

// The owner's audio buffer: records what the device hands over and plays a
// counting sequence.
class FakeBuffer : public voe::AudioDeviceBuffer {
 public:
  // The four setters arrive from the device while the test thread may be reading, so they go
  // through Set, which takes the lock.
  int32_t SetRecordingSampleRate(uint32_t v) override { return Set(recRate, v); }
  int32_t SetPlayoutSampleRate(uint32_t v) override { return Set(playRate, v); }
  int32_t SetRecordingChannels(uint8_t v) override { return Set(recChannels, v); }
  int32_t SetPlayoutChannels(uint8_t v) override { return Set(playChannels, v); }

  // The frame count is kept for the GetPlayoutData call that follows, which has no count of its
  // own. Returning the same number says that all requested frames are ready.
  int32_t RequestPlayoutData(uint32_t frames) override {
    std::lock_guard<std::mutex> g(lock);
    requested = frames;
    return static_cast<int32_t>(frames);
  }
  int32_t GetPlayoutData(void* destination) override {
    std::lock_guard<std::mutex> g(lock);
    auto* out = static_cast<int16_t*>(destination);
    // The sine's phase comes from the number of samples played so far, so it runs on without a
    // jump from block to block. Everything handed out is also kept in `played`, for comparison
    // with the file the endpoint wrote.
    for (uint32_t i = 0; i < requested * playChannels; ++i) {
      const int16_t v = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(played.size())));
      out[i] = v;
      played.push_back(v);
    }
    return 0;
  }
  int32_t SetRecordedBuffer(const void* source, uint32_t frames) override {
    std::lock_guard<std::mutex> g(lock);
    const auto* in = static_cast<const int16_t*>(source);
    // `frames` counts sample groups, so a stereo block of 480 frames adds 960 values. This relies
    // on the device having set the recording channels beforehand.
    recorded.insert(recorded.end(), in, in + frames * recChannels);
    ++blocks;
    return 0;
  }
  // One entry is kept per call: playout delay, recording delay and clock drift, in this order. The
  // tests read them back by position.
  void SetVQEData(int playoutDelayMs, int recordingDelayMs, int clockDrift) override {
    std::lock_guard<std::mutex> g(lock);
    vqe.emplace_back(playoutDelayMs, recordingDelayMs, clockDrift);
  }
  // While this is 0 the microphone level is left alone: the gain control test sees its own level
  // 51 reported ten times before it proposes 200.
  uint32_t NewMicLevel() const override {
    std::lock_guard<std::mutex> g(lock);
    return proposedLevel;
  }
  void SetCurrentMicLevel(uint32_t level) override {
    std::lock_guard<std::mutex> g(lock);
    levelReports.push_back(level);
  }

  // Copies a field of this object under the lock, so a test can name the field freely while device
  // threads write to it. The mutex is not recursive, so Get must not be called by a thread that
  // already holds it.
  template <class T>
  T Get(const T& field) const {
    std::lock_guard<std::mutex> g(lock);
    return field;
  }

  // Mutable because const members such as Get and NewMicLevel lock it too.
  mutable std::mutex lock;
  uint32_t recRate = 0, playRate = 0, recChannels = 0, playChannels = 0;
  uint32_t requested = 0;
  uint32_t proposedLevel = 0;
  size_t blocks = 0;
  std::vector<int16_t> played, recorded;
  std::vector<std::tuple<int, int, int>> vqe;
  std::vector<uint32_t> levelReports;

 private:
  int32_t Set(uint32_t& field, uint32_t v) {
    std::lock_guard<std::mutex> g(lock);
    field = v;
    return 0;
  }
};

struct Format {
  uint32_t rate;
  uint16_t channels;
};

class AudioStreamsTest : public velkin_test::AudioEndpointFixture {
 protected:
  // The device goes first, while the registry, the buffer and what the base class set up are still
  // there for it to shut down against.
  void TearDown() override {
    adm_.reset();
    AudioEndpointFixture::TearDown();
  }

  // Installs file endpoints "spk" (render to spk.wav) and "mic" (capture
  // from mic.wav) with these formats, and makes the device with both
  // selected and the fake buffer attached.
  void Make(const std::vector<Format>& speaker, const std::vector<Format>& mic) {
    // Turns a list into JSON objects joined by commas; {48000, 2} becomes
    // {"rate":48000,"channels":2,"bits":16}.
    auto formats = [](const std::vector<Format>& list) {
      std::string s;
      for (const Format& f : list) {
        s += (s.empty() ? "" : ",") + std::string("{\"rate\":") + std::to_string(f.rate) +
             ",\"channels\":" + std::to_string(f.channels) + ",\"bits\":16}";
      }
      return s;
    };
    // The stream is a temporary that is closed at the end of this statement, so the description is
    // fully on disk before the registry is created from it.
    std::ofstream(folder_.Path() / "audio-endpoints.json")
        << R"({"render":[{"id":"spk","name":"Speaker","file":"spk.wav","formats":[)" << formats(speaker)
        << R"(]}],"capture":[{"id":"mic","name":"Mic","file":"mic.wav","formats":[)" << formats(mic) << "]}]}";
    files_ = std::make_shared<audio::FileEndpointRegistry>(folder_.Path() / "audio-endpoints.json", pacer_);
    // The registry must be installed before the device is made and initialised, since the device
    // finds its endpoints through it.
    audio::SetEndpointRegistry(files_);
    adm_ = std::make_unique<AudioDeviceWindowsCore>(1);
    // A failed ASSERT leaves only this helper; the calling test carries on, so its first failure
    // message is the one to read.
    ASSERT_EQ(adm_->Init(), 0);
    adm_->AttachAudioBuffer(&buffer_);
    ASSERT_EQ(adm_->SetPlayoutDevice(uint16_t{0}), 0);
    ASSERT_EQ(adm_->SetRecordingDevice(uint16_t{0}), 0);
  }

  // Tests that depend on known samples call this before Make, so that the file exists by the time
  // the endpoint is set up.
  void WriteMic(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
    const auto bytes = WavBytes(rate, channels, samples);
    std::ofstream(folder_.Path() / "mic.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // One device period; then waits until the running streams are served:
  // the render buffer has no room for another block and every captured
  // packet has been read.
  void Tick(uint32_t playBlock) {
    // The clock moves exactly one period and then stands still, so the wait below has a fixed
    // amount of work to wait for, however slowly the device threads run.
    pacer_->Advance();
    ASSERT_TRUE(WaitUntil([&] {
      const auto spk = pacer_->Stats("spk");
      const auto mic = pacer_->Stats("mic");
      // `playBlock` is the render block in frames. With a 960-frame buffer, a period leaves 480
      // queued and room for 480, which is not below 480, so the wait goes on until the device has
      // filled it again. A stream that is not running counts as served; capture-only tests may
      // pass any block size.
      const bool rendered = !adm_->Playing() || spk.bufferFrames - spk.padding < playBlock;
      // An empty queue shows that the packets were read, not that their blocks have reached the
      // buffer. Tests that count blocks therefore wait again on FakeBuffer.
      const bool captured = !adm_->Recording() || mic.queuedPackets == 0;
      return rendered && captured;
    }));
  }

  // The endpoint's volume as another client of the desktop's mixer has it
  // (the registry keeps one level per endpoint), or null.
  platform::com::ComPtr<audio::IAudioEndpointVolume> OutsideVolume(const std::string& id) {
    // Completion may come on another thread, so the result travels through a promise that the
    // caller waits on.
    struct Handler : audio::IActivateAudioInterfaceCompletionHandler {
      std::promise<platform::com::ComPtr<audio::IAudioEndpointVolume>> done;
      platform::com::HRESULT ActivateCompleted(audio::IActivateAudioInterfaceAsyncOperation* op) override {
        platform::com::HRESULT result = platform::com::E_UNEXPECTED;
        platform::com::Unknown* activated = nullptr;
        op->GetActivateResult(&result, &activated);
        void* volume = nullptr;
        if (activated != nullptr) {
          // `volume` stays null when the activation or the query fails, and the caller then gets
          // an empty pointer.
          if (platform::com::Succeeded(result)) activated->QueryInterface(audio::IID_IAudioEndpointVolume, &volume);
          activated->Release();
        }
        // The reference gained from QueryInterface passes to the ComPtr here, which is why only
        // `activated` is released above.
        done.set_value(platform::com::ComPtr<audio::IAudioEndpointVolume>::Adopt(
            static_cast<audio::IAudioEndpointVolume*>(volume)));
        return platform::com::S_OK;
      }
    };
    auto handler = platform::com::MakeCom<Handler>();
    // Taken before the activation starts; the get() at the end blocks until the handler has run.
    auto completed = handler->done.get_future();
    platform::com::ComPtr<audio::IActivateAudioInterfaceAsyncOperation> op;
    if (files_->ActivateAudioInterfaceAsync(id, audio::IID_IAudioEndpointVolume, nullptr, handler, &op) !=
        platform::com::S_OK) {
      return nullptr;
    }
    return completed.get();
  }

  // Members are destroyed from last to first, so the device goes before the buffer it points to,
  // and the folder goes after everything that uses its files. Keep this order when adding members.
  velkin_test::TempFolder folder_;
  // Shared with the registry built in Make, so advancing it here moves the endpoints' clock.
  // Scripts are set on it per endpoint id, before the stream is initialised.
  std::shared_ptr<audio::ManualPacer> pacer_ = std::make_shared<audio::ManualPacer>();
  std::shared_ptr<audio::FileEndpointRegistry> files_;
  FakeBuffer buffer_;
  std::unique_ptr<AudioDeviceWindowsCore> adm_;
};

// Reads the names of this process's threads from /proc, which makes the test specific to Linux.
// Equal names collapse into one entry, and an unreadable directory gives an empty set.
std::set<std::string> ThreadNames() {
  std::set<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // A thread can end between the listing and this read; the name then stays empty and matches
    // nothing that the tests look for.
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(in, name);
    names.insert(name);
  }
  closedir(dir);
  return names;
}

// The names as the system keeps them (15 bytes).
const std::vector<std::string> kThreadNames = {"ADM RenderThrea", "ADM RecThread", "ADM GetCaptureV",
                                               "ADM SetCaptureV"};

// Shows how the render format is picked: 48 kHz before 44.1 kHz is not tested here, but 16 kHz
// wins over 8 kHz, and the stereo setting decides between two formats of one rate. The order in
// which the endpoint lists them does not matter.
TEST_F(AudioStreamsTest, FormatChoice) {
  struct Row {
    const char* what;
    std::vector<Format> speaker;
    bool stereo;
    int result;
    uint32_t playRate;
    uint32_t channels;
    uint32_t bufferFrames;  // what the endpoint was asked for
  };
  // Most buffers are 20 ms: 960 frames at 48 kHz, 320 at 16 kHz. At 44.1 kHz it is 30 ms, or 1323
  // frames, and the rate reported to the buffer is 44000, which matches blocks of 440 frames per
  // 10 ms.
  const Row rows[] = {
      {"44.1 kHz mono only", {{44100, 1}}, true, 0, 44000, 1, 1323},  // 30 ms
      {"48 kHz both, mono preferred", {{48000, 2}, {48000, 1}}, false, 0, 48000, 1, 960},
      {"48 kHz both, stereo preferred", {{48000, 1}, {48000, 2}}, true, 0, 48000, 2, 960},
      {"16 kHz over 8 kHz", {{8000, 1}, {16000, 2}}, true, 0, 16000, 2, 320},
      {"no accepted format", {{22050, 1}}, true, -1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Make(row.speaker, {{48000, 1}});
    ASSERT_EQ(adm_->SetStereoPlayout(row.stereo), 0);
    EXPECT_EQ(adm_->InitPlayout(), row.result);
    EXPECT_EQ(adm_->PlayoutIsInitialized(), row.result == 0);
    if (row.result == 0) {
      EXPECT_EQ(buffer_.Get(buffer_.playRate), row.playRate);
      EXPECT_EQ(buffer_.Get(buffer_.playChannels), row.channels);
      EXPECT_EQ(pacer_->Stats("spk").bufferFrames, row.bufferFrames);
    } else {
      EXPECT_EQ(adm_->StartPlayout(), -1);  // no thread
      // rfind with position 0 looks only at the start of the name, so the result is 0 exactly when
      // the name begins with "ADM".
      for (const auto& name : ThreadNames()) EXPECT_NE(name.rfind("ADM", 0), 0u) << name;
    }
    // Ends this row's device before the next Make replaces the registry under it.
    adm_.reset();
  }
}

// Plays in 440-frame blocks and records in 480-frame blocks, so the drift per recorded block is
// 480/440, about 1.09. Whole numbers are reported, so the remainder has to be carried over: 1000
// blocks must add up to about 1090.9, not to 1000.
TEST_F(AudioStreamsTest, DriftAt441kHzKeepsTheFraction) {
  Make({{44100, 1}}, {{48000, 1}});
  ASSERT_EQ(adm_->InitPlayout(), 0);
  ASSERT_EQ(adm_->InitRecording(), 0);
  ASSERT_EQ(adm_->StartPlayout(), 0);
  ASSERT_EQ(adm_->StartRecording(), 0);
  for (int i = 0; i < 1000; ++i) Tick(440);
  // The device consumes 441 frames a period at 44.1 kHz.
  EXPECT_EQ(pacer_->Stats("spk").framesConsumed, 441000u);
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.vqe).size() >= 1000; }));
  const auto vqe = buffer_.Get(buffer_.vqe);
  int ones = 0, twos = 0, sum = 0;
  for (const auto& [play, rec, drift] : vqe) {
    ones += drift == 1;
    twos += drift == 2;
    sum += drift;
  }
  EXPECT_EQ(ones + twos, static_cast<int>(vqe.size()));
  // About 91 twos among 1000 values give the expected sum, which leaves some 909 ones, well above
  // 8 x 91 = 728.
  EXPECT_GT(ones, twos * 8);
  EXPECT_NEAR(sum, 1000 * 480.0 / 440.0, 1.0);
  EXPECT_EQ(pacer_->Stats("spk").underruns, 0u);
  EXPECT_EQ(adm_->StopRecording(), 0);
  EXPECT_EQ(adm_->StopPlayout(), 0);
}

TEST_F(AudioStreamsTest, CaptureDeliversEveryFrameInBlocks) {
  std::vector<int16_t> samples(48000 * 5);
  // The ramp repeats after 30011 samples, which is not a multiple of the 480-frame block, so a
  // lost, doubled or swapped block changes the comparison.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 30011 - 15000);
  WriteMic(48000, 1, samples);
  Make({{48000, 1}}, {{48000, 1}});
  ASSERT_EQ(adm_->SetStereoRecording(false), 0);
  ASSERT_EQ(adm_->InitRecording(), 0);
  EXPECT_EQ(buffer_.Get(buffer_.recRate), 48000u);
  ASSERT_EQ(adm_->StartRecording(), 0);
  // Five seconds at 48 kHz are 240000 samples, or 500 periods of 480 frames.
  for (int i = 0; i < 500; ++i) Tick(480);
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.recorded).size() >= samples.size(); }));
  EXPECT_EQ(buffer_.Get(buffer_.recorded), samples);
  EXPECT_EQ(buffer_.Get(buffer_.blocks), 500u);
  EXPECT_EQ(adm_->StopRecording(), 0);
  EXPECT_FALSE(adm_->RecordingError());
}

TEST_F(AudioStreamsTest, PacketsOfOneAndAHalfBlocks) {
  std::vector<int16_t> samples(4800, 1000);
  WriteMic(48000, 1, samples);
  Make({{48000, 1}}, {{48000, 1}});
  audio::FileStreamScript script;
  // Every packet holds 720 frames. The first gives one block of 480 and leaves 240 over, which the
  // device must keep for the next packet.
  script.packetFrames = {720};
  pacer_->SetScript("mic", script);
  ASSERT_EQ(adm_->SetStereoRecording(false), 0);
  ASSERT_EQ(adm_->InitRecording(), 0);
  ASSERT_EQ(adm_->StartRecording(), 0);
  Tick(480);
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.blocks) == 1; }));
  Tick(480);  // 240 kept + 720 = two blocks
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.blocks) == 3; }));
  const auto vqe = buffer_.Get(buffer_.vqe);
  ASSERT_EQ(vqe.size(), 3u);
  EXPECT_EQ(std::get<1>(vqe[1]) - std::get<1>(vqe[2]), 10);  // one packet: 10 ms less per block
  EXPECT_GE(std::get<1>(vqe[2]), 0);
  // Two packets of 720 frames are 1440 samples, all of them delivered in three blocks with nothing
  // left over.
  EXPECT_EQ(buffer_.Get(buffer_.recorded).size(), 1440u);
  EXPECT_EQ(adm_->StopRecording(), 0);
}

TEST_F(AudioStreamsTest, EmptyAndSilentPacketsAndOversizedPackets) {
  WriteMic(48000, 1, std::vector<int16_t>(48000, 1234));
  Make({{48000, 1}}, {{48000, 1}});
  audio::FileStreamScript script;
  // The two lists count differently: the first period brings no packet at all, so packet 0, the
  // silent one, arrives on the second tick.
  script.emptyPeriods = {0};
  script.silentPackets = {0};
  // The third packet is larger than the endpoint buffer twice over: it is
  // split over the blocks delivered, nothing is lost.
  script.packetFrames = {480, 480, 2400, 480};
  pacer_->SetScript("mic", script);
  ASSERT_EQ(adm_->SetStereoRecording(false), 0);
  ASSERT_EQ(adm_->InitRecording(), 0);
  ASSERT_EQ(adm_->StartRecording(), 0);
  Tick(480);  // no packet: the loop goes back to waiting
  EXPECT_EQ(buffer_.Get(buffer_.blocks), 0u);
  Tick(480);  // a silent packet delivers zeros
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.blocks) == 1; }));
  // The file holds 1234 throughout, so zeros can come only from the silent mark and not from the
  // data.
  EXPECT_EQ(buffer_.Get(buffer_.recorded), std::vector<int16_t>(480, 0));
  Tick(480);
  Tick(480);
  // One silent block, one normal block and five from the 2400-frame packet make 7.
  ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.blocks) == 7; }));
  const auto recorded = buffer_.Get(buffer_.recorded);
  EXPECT_EQ(std::vector<int16_t>(recorded.begin() + 480, recorded.end()), std::vector<int16_t>(480 * 6, 1234));
  EXPECT_FALSE(adm_->RecordingError());
  EXPECT_EQ(adm_->StopRecording(), 0);
}

// Compares the file the endpoint wrote with what the buffer handed out: first the silent prefill,
// then the blocks without a gap or a repeat.
TEST_F(AudioStreamsTest, RenderWritesTheBlocksAfterThePrefill) {
  Make({{48000, 1}}, {{48000, 1}});
  ASSERT_EQ(adm_->SetStereoPlayout(false), 0);
  ASSERT_EQ(adm_->InitPlayout(), 0);
  ASSERT_EQ(adm_->StartPlayout(), 0);
  EXPECT_TRUE(adm_->Playing());
  for (int i = 0; i < 100; ++i) Tick(480);
  const auto out = ReadWavSamples(folder_.Path() / "spk.wav");
  // 100 periods of 480 frames have been consumed, mono, so 48000 samples are in the file.
  ASSERT_EQ(out.size(), 48000u);
  const uint32_t prefill = 960;  // the endpoint buffer, written silent
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + prefill), std::vector<int16_t>(prefill, 0));
  const auto played = buffer_.Get(buffer_.played);
  // More may have been handed out than consumed, because the endpoint buffer still holds blocks
  // that have not been played; so this is a lower bound.
  ASSERT_GE(played.size(), out.size() - prefill);
  EXPECT_TRUE(std::equal(out.begin() + prefill, out.end(), played.begin()));
  EXPECT_EQ(pacer_->Stats("spk").underruns, 0u);
  EXPECT_EQ(adm_->StopPlayout(), 0);
  EXPECT_FALSE(adm_->PlayoutError());
}

TEST_F(AudioStreamsTest, MissingRenderEventEndsPlayoutWithAnError) {
  Make({{48000, 1}}, {{48000, 1}});
  audio::FileStreamScript script;
  script.withholdEvents = true;
  pacer_->SetScript("spk", script);
  ASSERT_EQ(adm_->InitPlayout(), 0);
  ASSERT_EQ(adm_->StartPlayout(), 0);
  // Advance is used in place of Tick, which would wait for the render buffer to be refilled, and
  // without events nobody refills it.
  pacer_->Advance();
  ASSERT_TRUE(WaitUntil([&] { return adm_->PlayoutError(); }));  // after 500 ms without an event
  EXPECT_TRUE(adm_->Playing());  // the flags stay until the owner stops
  EXPECT_EQ(adm_->StopPlayout(), 0);
}

// Goes through the calls in and out of order. Stopping a stream that was never initialised
// succeeds, starting one fails, and repeating InitPlayout or StartPlayout is harmless, except that
// InitPlayout is refused once playout runs.
TEST_F(AudioStreamsTest, Lifecycle) {
  Make({{48000, 2}}, {{48000, 1}});
  uint16_t size = 0;
  voe::AudioDeviceWindowsCore::BufferType type{};
  ASSERT_EQ(adm_->PlayoutBuffer(type, size), 0);
  EXPECT_EQ(type, AudioDeviceWindowsCore::kAdaptiveBufferSize);
  // The setting is stored and read back; it is changed here before playout is initialised.
  ASSERT_EQ(adm_->SetPlayoutBuffer(AudioDeviceWindowsCore::kFixedBufferSize, 120), 0);
  ASSERT_EQ(adm_->PlayoutBuffer(type, size), 0);
  EXPECT_EQ(size, 120);

  EXPECT_EQ(adm_->StopRecording(), 0);  // never initialised
  EXPECT_EQ(adm_->StartPlayout(), -1);  // not initialised
  bool available = false;
  EXPECT_EQ(adm_->PlayoutIsAvailable(available), 0);
  EXPECT_TRUE(available);
  EXPECT_FALSE(adm_->PlayoutIsInitialized());  // passed through and back
  EXPECT_EQ(adm_->InitPlayout(), 0);
  EXPECT_EQ(adm_->InitPlayout(), 0);
  EXPECT_EQ(adm_->StartPlayout(), 0);
  EXPECT_EQ(adm_->StartPlayout(), 0);
  EXPECT_EQ(adm_->InitPlayout(), -1);  // while playing
  EXPECT_EQ(adm_->InitRecording(), 0);
  EXPECT_EQ(adm_->StartRecording(), 0);
  EXPECT_TRUE(adm_->Recording());
  auto names = ThreadNames();
  for (const auto& n : kThreadNames) EXPECT_TRUE(names.contains(n)) << n;
  EXPECT_EQ(adm_->StopPlayout(), 0);
  EXPECT_EQ(adm_->StopRecording(), 0);
  EXPECT_FALSE(adm_->Playing());
  EXPECT_FALSE(adm_->PlayoutIsInitialized());
  // A finished thread can stay in /proc for a moment after the stop calls return, so the names are
  // polled until they are gone.
  EXPECT_TRUE(WaitUntil([] {
    auto now = ThreadNames();
    for (const auto& n : kThreadNames) {
      if (now.contains(n)) return false;
    }
    return true;
  }));
}

TEST_F(AudioStreamsTest, RefusedStartIsFollowedByAWorkingOne) {
  Make({{48000, 2}}, {{48000, 1}});
  audio::FileStreamScript script;
  // Only the first start is refused. The second StartPlayout has to succeed on the same
  // initialised stream, without another InitPlayout.
  script.refuseStarts = 1;
  pacer_->SetScript("spk", script);
  ASSERT_EQ(adm_->InitPlayout(), 0);
  EXPECT_EQ(adm_->StartPlayout(), -1);
  EXPECT_FALSE(adm_->Playing());
  EXPECT_TRUE(adm_->PlayoutError());
  // The error flag outlives the failed call; it is cleared so that the later check covers only the
  // working start.
  adm_->ClearPlayoutError();
  EXPECT_EQ(adm_->StartPlayout(), 0);
  EXPECT_TRUE(adm_->Playing());
  EXPECT_TRUE(pacer_->Stats("spk").running);
  // Tick returns in time only if the render thread refills the buffer, so this also shows that the
  // stream is being served.
  Tick(480);
  EXPECT_FALSE(adm_->PlayoutError());
  EXPECT_EQ(adm_->StopPlayout(), 0);
}

TEST_F(AudioStreamsTest, Volume) {
  Make({{48000, 2}}, {{48000, 1}});
  uint32_t v = 0;
  EXPECT_EQ(adm_->MaxSpeakerVolume(v), -1);  // before InitSpeaker
  EXPECT_EQ(adm_->SetSpeakerVolume(10), -1);
  ASSERT_EQ(adm_->InitSpeaker(), 0);
  ASSERT_EQ(adm_->InitMicrophone(), 0);
  EXPECT_EQ(adm_->SetSpeakerVolume(256), -1);
  // Each level goes to a float scalar and back, so all 256 values are tried to catch one that
  // would return a step lower through rounding.
  for (uint32_t level = 0; level <= 255; ++level) {
    ASSERT_EQ(adm_->SetSpeakerVolume(level), 0);
    ASSERT_EQ(adm_->SpeakerVolume(v), 0);
    ASSERT_EQ(v, level);
  }
  // The endpoint's own scalar: 0..255 over 0.0..1.0.
  auto outside = OutsideVolume("spk");
  ASSERT_TRUE(outside);
  // Lies outside 0.0..1.0, so a getter that writes nothing cannot pass.
  float scalar = -1.0f;
  // The scalar is the level divided by 255, and 51 / 255 is 0.2.
  for (const auto& [level, expected] : {std::pair{255u, 1.0f}, std::pair{0u, 0.0f}, std::pair{51u, 0.2f}}) {
    ASSERT_EQ(adm_->SetSpeakerVolume(level), 0);
    ASSERT_EQ(outside->GetMasterVolumeLevelScalar(&scalar), platform::com::S_OK);
    EXPECT_FLOAT_EQ(scalar, expected) << level;
  }
  uint16_t step = 0;
  EXPECT_EQ(adm_->MaxSpeakerVolume(v), 0);
  EXPECT_EQ(v, 255u);
  EXPECT_EQ(adm_->MinSpeakerVolume(v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(adm_->SpeakerVolumeStepSize(step), 0);
  EXPECT_EQ(step, 1);

  EXPECT_EQ(adm_->SetMicrophoneVolume(256), -1);
  EXPECT_EQ(adm_->SetMicrophoneVolume(128), 0);
  EXPECT_EQ(adm_->MicrophoneVolume(v), 0);
  EXPECT_EQ(v, 128u);
  bool flag = true;
  EXPECT_EQ(adm_->MicrophoneVolumeIsAvailable(flag), 0);
  EXPECT_TRUE(flag);

  // Mute.
  EXPECT_EQ(adm_->SpeakerMuteIsAvailable(flag), 0);
  EXPECT_FALSE(flag);  // although SetSpeakerMute works
  EXPECT_EQ(adm_->SetSpeakerMute(true), 0);
  EXPECT_EQ(adm_->SpeakerMute(flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(adm_->SetSpeakerMute(false), 0);
  EXPECT_EQ(adm_->SpeakerMute(flag), 0);
  EXPECT_FALSE(flag);
  // Muted from outside: the device reads it, and its unmute clears it there.
  ASSERT_GE(outside->SetMute(true, nullptr), 0);
  EXPECT_EQ(adm_->SpeakerMute(flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(adm_->SetSpeakerMute(false), 0);
  bool outsideMuted = true;
  ASSERT_EQ(outside->GetMute(&outsideMuted), platform::com::S_OK);
  EXPECT_FALSE(outsideMuted);
  EXPECT_EQ(adm_->MicrophoneMuteIsAvailable(flag), 0);
  EXPECT_TRUE(flag);
  for (bool m : {true, false}) {
    EXPECT_EQ(adm_->SetMicrophoneMute(m), 0);
    EXPECT_EQ(adm_->MicrophoneMute(flag), 0);
    EXPECT_EQ(flag, m);
  }
}

TEST_F(AudioStreamsTest, GainControlReportsOncePerSecond) {
  Make({{48000, 2}}, {{48000, 1}});
  // Takes the place of the one-second wait in the gain control thread, so the test decides when a
  // second has passed. It is handed over before recording starts.
  auto second = platform::sync::Event::Create(false, false);
  adm_->SetLevelReportTickForTesting(second);
  ASSERT_EQ(adm_->InitRecording(), 0);
  ASSERT_EQ(adm_->SetMicrophoneVolume(51), 0);
  ASSERT_EQ(adm_->StartRecording(), 0);
  // Off: the thread only waits.
  for (int s = 0; s < 3; ++s) {
    second->Set();
    // The event falls back to unset once the thread has taken it, which shows that the tick was
    // seen. Reports sent while gain control is off would upset the exact counts below.
    ASSERT_TRUE(WaitUntil([&] { return !second->IsSet(); }));
  }
  ASSERT_EQ(adm_->SetAGC(true), 0);
  EXPECT_TRUE(adm_->AGC());
  for (int s = 0; s < 10; ++s) {
    for (int t = 0; t < 100; ++t) Tick(480);  // a virtual second
    second->Set();
    // The count must match exactly after each tick, so a missing report and a doubled one both
    // fail.
    ASSERT_TRUE(WaitUntil([&] { return buffer_.Get(buffer_.levelReports).size() == static_cast<size_t>(s + 1); }));
  }
  EXPECT_EQ(buffer_.Get(buffer_.levelReports), std::vector<uint32_t>(10, 51));
  // A level the engine proposes reaches the microphone through the
  // set-volume thread.
  {
    // Get only reads, so a write from the test has to take the lock itself.
    std::lock_guard<std::mutex> g(buffer_.lock);
    buffer_.proposedLevel = 200;
  }
  // One more captured block gives the device an occasion to pick up the proposed level. The volume
  // is then set on another thread, hence the wait below.
  Tick(480);
  uint32_t v = 0;
  EXPECT_TRUE(WaitUntil([&] { return adm_->MicrophoneVolume(v) == 0 && v == 200; }));
  EXPECT_EQ(adm_->StopRecording(), 0);
}

// Runs both directions for 6000 periods, a virtual minute per format, and expects no underrun,
// overrun, error or warning.
TEST_F(AudioStreamsTest, SoakFullDuplex) {
  for (const Format f : {Format{48000, 2}, Format{44100, 2}}) {
    SCOPED_TRACE(f.rate);
    std::vector<int16_t> tone(f.rate * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(6000 * std::sin(0.1 * i));
    WriteMic(f.rate, 1, tone);
    Make({f}, {f});
    // Blocks at 44.1 kHz are 440 frames and not 441; Tick needs the real block size to know when
    // the render buffer is full.
    const uint32_t block = f.rate == 44100 ? 440 : f.rate / 100;
    ASSERT_EQ(adm_->InitPlayout(), 0);
    ASSERT_EQ(adm_->InitRecording(), 0);
    ASSERT_EQ(adm_->StartPlayout(), 0);
    ASSERT_EQ(adm_->StartRecording(), 0);
    for (int i = 0; i < 6000; ++i) Tick(block);
    EXPECT_EQ(pacer_->Stats("spk").underruns, 0u);
    EXPECT_EQ(pacer_->Stats("mic").overruns, 0u);
    EXPECT_FALSE(adm_->PlayoutError());
    EXPECT_FALSE(adm_->RecordingError());
    EXPECT_FALSE(adm_->PlayoutWarning());
    EXPECT_FALSE(adm_->RecordingWarning());
    uint16_t load = 0, delay = 0;
    EXPECT_EQ(adm_->CPULoad(load), 0);
    EXPECT_EQ(adm_->PlayoutDelay(delay), 0);
    EXPECT_LE(delay, 40);
    // Both directions run at the same rate: no drift is reported.
    for (const auto& [play, rec, drift] : buffer_.Get(buffer_.vqe)) ASSERT_EQ(drift, 0);
    EXPECT_EQ(adm_->StopRecording(), 0);
    EXPECT_EQ(adm_->StopPlayout(), 0);
    adm_.reset();
    std::lock_guard<std::mutex> g(buffer_.lock);
    // The buffer lives through both passes, so the entries of the first are dropped; the next pass
    // then checks only its own drift values.
    buffer_.vqe.clear();
  }
}

}  // namespace
