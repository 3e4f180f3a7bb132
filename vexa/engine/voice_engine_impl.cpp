/*
 * Runs voice channels in steps of 10 ms at 16 kHz mono. A capture step takes microphone audio
 * through gain and processing, encodes it for the sending channels and queues packets; a playout
 * step pulls decoded audio from each playing channel's jitter buffer, mixes it and passes it to
 * the speaker. Steps come from the device's threads, from a clock thread for the file-backed
 * device, or from Tick. State sits under one engine lock, while packets and callbacks leave after
 * it is released, so that receivers can call back in. The lock for device streams is taken before
 * the engine lock.
 */
#include "vexa/engine/voice_engine_impl.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "api/audio/audio_frame.h"
#include "api/neteq/neteq.h"
#include "modules/audio_coding/neteq/default_neteq_factory.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/buffer.h"
#include "system_wrappers/include/clock.h"
#include "vexa/engine/core_audio_devices.h"
#include "vexa/engine/resampler.h"
#include "vexa/engine/substrate_log.h"
#include "vexa/engine/typing_detector.h"
#include "vexa/engine/voice_codecs.h"
#include "vexa/media/audio/wav_file.h"

namespace voe {

namespace {

constexpr int kRate = 16000;
// 160 samples, the 10 ms unit that capture, mixing and playout all work in.
constexpr std::size_t kBlock = kRate / 100;
constexpr int kMaxVolume = 255;
// RTCP reports: the first 100 ms after a channel starts, then every 5 s.
constexpr std::int64_t kFirstReportTicks = 10;
constexpr std::int64_t kReportTicks = 500;
// Telephone events: an update every 50 ms, the end three times.
constexpr int kEventUpdateTicks = 5;
constexpr int kEventEndRepeats = 3;
// Event durations count at 8000 a second, so one 10 ms tick adds 80.
constexpr int kEventClock = 8000;

// Guards the maker below, which is shared by all engines in the process and may be replaced while
// one of them runs Init.
std::mutex g_admLock;
AudioDeviceModuleMaker g_admMaker;

// 0 to 9 from a block's peak.
unsigned LevelOf(const std::int16_t* block, std::size_t length) {
  // The peak is an int because the absolute value of -32768 does not fit in 16 bits. A peak of
  // 3276 gives level 0 and 3277 gives 1; 32768 would give 10, which the limit brings down to 9.
  int peak = 0;
  for (std::size_t i = 0; i < length; ++i) peak = std::max(peak, std::abs(static_cast<int>(block[i])));
  return static_cast<unsigned>(std::min(9, peak * 10 / 32768));
}

// Network byte order: the high byte goes first, and bits above the low 16 are dropped.
void PutBe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}
std::uint32_t Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// The two frequencies of DTMF events 0 to 15 (0-9, *, #, A-D).
bool DtmfFrequencies(int event, int* low, int* high) {
  // Row and column of the keypad, looked up by event. Event 5 has row 1 and column 1, so 770 and
  // 1336 Hz; event 10, the star, has row 3 and column 0, so 941 and 1209 Hz.
  static const int kLow[] = {697, 770, 852, 941};
  static const int kHigh[] = {1209, 1336, 1477, 1633};
  static const int kRow[] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
  static const int kCol[] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};
  if (event < 0 || event > 15) return false;
  *low = kLow[kRow[event]];
  *high = kHigh[kCol[event]];
  return true;
}

// A key press waiting in a channel's queue or being sent. Its packets all carry the one timestamp,
// and the growing duration tells the receiver how far the press has come.
struct TelephoneEvent {
  int event = 0;
  int lengthSamples = 0;  // at 8 kHz
  int volume = 0;         // attenuation in dB
  std::uint32_t timestamp = 0;
  int elapsedTicks = 0;
  int endsSent = 0;
};

struct LocalTone {
  int low = 0;
  int high = 0;
  double amplitude = 0;
  std::size_t samplesLeft = 0;
  // Samples played so far. It carries on from block to block, so the sine waves continue without a
  // jump at block borders.
  std::size_t phase = 0;
};

// All state of one call leg, read and changed under the engine's lock_. The transport and observer
// pointers are borrowed: their owners must deregister them before destroying them.
struct Channel {
  int id = -1;
  std::uint32_t ssrc = 0;
  TransportExt* transport = nullptr;
  VoERTCPObserver* rtcpObserver = nullptr;
  bool receiving = false;
  bool playing = false;
  bool sending = false;

  // Sending.
  bool hasSendCodec = false;
  CodecInst sendCodec;
  std::unique_ptr<webrtc::AudioEncoder> encoder;
  Resampler toEncoder;
  std::vector<std::int16_t> encoderInput;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;  // in the send codec's RTP clock
  std::uint32_t packetsSent = 0;
  std::uint32_t octetsSent = 0;
  std::deque<TelephoneEvent> events;
  // The tick at which the next report is due; negative until sending or receiving first starts,
  // after which the two share one schedule.
  std::int64_t reportDue = -1;

  // Receiving.
  std::unique_ptr<webrtc::NetEq> neteq;
  Resampler fromDecoder;
  // Set by the first accepted RTP packet. Until then the remote fields mean nothing and reports go
  // out without a block about the peer.
  bool haveRemote = false;
  std::uint32_t remoteSsrc = 0;
  std::uint32_t packetsReceived = 0;
  std::uint16_t highestSequence = 0;
  std::uint32_t remoteTimestamp = 0;

  // Receive-side processing of phone-network peers.
  bool rxAgc = false;
  bool rxHighPass = false;
  // Exists only while one of the two switches above is on.
  rtc::scoped_refptr<webrtc::AudioProcessing> rxApm;
  unsigned outputLevel = 0;
};

// A packet made under lock_ and sent after its release. The transport pointer is kept so that
// Deliver can compare it with the one registered by then.
struct OutPacket {
  TransportExt* transport;
  int channel;
  bool rtcp;
  std::vector<std::uint8_t> bytes;
};

// A notice for the observer. The two value fields live in the record itself because the callback
// gets a pointer to one of them, which is good only during that call.
struct Event {
  int channel;
  int code;
  float f = 0;
  std::uint8_t b = 0;
};

// Owns a copy of the data, so the observer can be called after lock_ is released.
struct AppPacket {
  VoERTCPObserver* observer;
  int channel;
  std::uint8_t subType;
  std::uint32_t name;
  std::vector<std::uint8_t> data;
};

// One object implements the engine and its eight sub-interfaces, so each Get method returns the
// same object under another type and a single Release serves them all.
class Engine final : public VoiceEngineImpl,
                     public VoEBase,
                     public VoEHardware,
                     public VoEVolumeControl,
                     public VoEAudioProcessing,
                     public VoECodec,
                     public VoERTP_RTCP,
                     public VoEDtmf,
                     public VoEExternalMedia {
 public:
  // The simulated clock starts at 1000000 microseconds, one second, and moves only through
  // AdvanceTime.
  Engine() : clock_(1000000) {}
  ~Engine() override { Terminate(); }

  // ---- VoiceEngine
  VoEBase* GetBase() override { return Ref(this); }
  VoEHardware* GetHardware() override { return Ref(this); }
  VoEVolumeControl* GetVolumeControl() override { return Ref(this); }
  VoEAudioProcessing* GetAudioProcessing() override { return Ref(this); }
  VoECodec* GetCodec() override { return Ref(this); }
  VoERTP_RTCP* GetRtpRtcp() override { return Ref(this); }
  VoEDtmf* GetDtmf() override { return Ref(this); }
  VoEExternalMedia* GetExternalMedia() override { return Ref(this); }
  // Returns the references still out. Reaching zero destroys nothing; the engine belongs to
  // whoever holds the pointer from Create.
  int Release() override { return --refs_; }

  // ---- VoiceEngineImpl
  void RunClockByHand() override {
    std::lock_guard<std::mutex> guard(lock_);
    byHand_ = true;
  }
  void Tick() override;
  EchoControl AppliedEchoControl() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return appliedEcho_;
  }

  // ---- VoEBase
  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) override {
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = &observer;
    return 0;
  }
  int DeRegisterVoiceEngineObserver() override {
    {
      // The pointer is cleared first and the wait comes second, so a delivery that starts in
      // between already finds no observer. After the wait none is still inside a callback on
      // another thread.
      std::lock_guard<std::mutex> guard(lock_);
      observer_ = nullptr;
    }
    AwaitDelivery();
    return 0;
  }
  int Init(bool noDevices) override;
  int Terminate() override;
  int CreateChannel() override;
  int DeleteChannel(int channel) override;
  int RegisterExternalTransport(int channel, TransportExt& transport) override {
    return WithChannel(channel, [&](Channel& c) { c.transport = &transport; });
  }
  int DeRegisterExternalTransport(int channel) override {
    // Deliver checks the registered transport before each packet, so once the wait is over this
    // transport gets no more of them.
    const int rc = WithChannel(channel, [&](Channel& c) { c.transport = nullptr; });
    AwaitDelivery();
    return rc;
  }
  int ReceivedRTPPacket(int channel, const void* data, std::size_t length) override;
  int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) override;
  int StartReceive(int channel) override {
    return WithChannel(channel, [&](Channel& c) {
      c.receiving = true;
      // A channel that already has a schedule from sending keeps it.
      if (c.reportDue < 0) c.reportDue = tick_ + kFirstReportTicks;
    });
  }
  int StopReceive(int channel) override {
    return WithChannel(channel, [&](Channel& c) { c.receiving = false; });
  }
  int StartPlayout(int channel) override {
    // Channel -1 is the device itself. The flag is set under lock_, which is released before the
    // streams change, because stopping a stream waits for threads that take lock_.
    if (channel == -1) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        devicePlayout_ = true;
      }
      UpdateDeviceStreams();
      return 0;
    }
    return WithChannel(channel, [&](Channel& c) { c.playing = true; });
  }
  int StopPlayout(int channel) override {
    if (channel == -1) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        devicePlayout_ = false;
      }
      UpdateDeviceStreams();
      return 0;
    }
    return WithChannel(channel, [&](Channel& c) { c.playing = false; });
  }
  int StartSend(int channel) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      Channel* c = Find(channel);
      // Sending needs a codec first: without SetSendCodec there is no encoder to feed.
      if (c == nullptr || !c->hasSendCodec) return -1;
      c->sending = true;
      if (c->reportDue < 0) c->reportDue = tick_ + kFirstReportTicks;
    }
    // The first sending channel starts the device's recording; for later ones it already runs and
    // nothing changes.
    UpdateDeviceStreams();
    return 0;
  }
  int StopSend(int channel) override {
    const int rc = WithChannel(channel, [&](Channel& c) { c.sending = false; });
    UpdateDeviceStreams();
    return rc;
  }

  // ---- VoEHardware
  int SetAudioDeviceLayer(int layer) override {
    if (layer != kAudioDeviceLayerPlatform && layer != kAudioDeviceLayerFile) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    // Init chooses the device module or the clock thread by the layer, so it is fixed from then
    // until Terminate.
    if (initialized_) return -1;
    layer_ = layer;
    return 0;
  }
  int SetFileDeviceMicrophone(const char* utf8Name) override;
  int SetFileDeviceSpeaker(const char* utf8Name) override;
  int GetNumOfRecordingDevices(int& devices) override { return CountDevices(true, devices); }
  int GetNumOfPlayoutDevices(int& devices) override { return CountDevices(false, devices); }
  int GetRecordingDeviceName(int index, char name[128], char guid[128]) override {
    return DeviceName(true, index, name, guid);
  }
  int GetPlayoutDeviceName(int index, char name[128], char guid[128]) override {
    return DeviceName(false, index, name, guid);
  }
  int SetRecordingDevice(int index, int stereoChannel) override {
    return stereoChannel < 0 || stereoChannel > 2 ? -1 : SelectDevice(true, index);
  }
  int SetPlayoutDevice(int index) override { return SelectDevice(false, index); }
  int SetLoudspeakerStatus(bool enable) override {
    std::lock_guard<std::mutex> guard(lock_);
    loudspeaker_ = enable;
    return 0;
  }
  int GetLoudspeakerStatus(bool& enabled) override { return Copy(enabled, loudspeaker_); }

  // ---- VoEVolumeControl
  int SetSpeakerVolume(unsigned volume) override { return SetVolume(false, volume); }
  int GetSpeakerVolume(unsigned& volume) override { return Copy(volume, speakerVolume_); }
  int SetMicVolume(unsigned volume) override { return SetVolume(true, volume); }
  int GetMicVolume(unsigned& volume) override { return Copy(volume, micVolume_); }
  int SetSystemInputMute(bool enable) override { return SetMute(true, enable); }
  int GetSystemInputMute(bool& enabled) override { return Copy(enabled, micMute_); }
  int SetSystemOutputMute(bool enable) override { return SetMute(false, enable); }
  int GetSystemOutputMute(bool& enabled) override { return Copy(enabled, speakerMute_); }
  int GetSpeechInputLevel(unsigned& level) override { return Copy(level, inputLevel_); }
  int GetSpeechOutputLevel(int channel, unsigned& level) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Channel -1 asks for the level of the whole mix, after speaker volume and mute; a channel's
    // own level is taken before them.
    if (channel == -1) {
      level = outputLevel_;
      return 0;
    }
    Channel* c = Find(channel);
    if (c == nullptr) return -1;
    level = c->outputLevel;
    return 0;
  }

  // ---- VoEAudioProcessing
  int SetEcStatus(bool enable, EcModes mode) override;
  int GetEcStatus(bool& enabled, EcModes& mode) override { return Copy(enabled, ecEnabled_, mode, ecMode_); }
  int SetAgcStatus(bool enable, AgcModes mode) override;
  int GetAgcStatus(bool& enabled, AgcModes& mode) override { return Copy(enabled, agcEnabled_, mode, agcMode_); }
  int SetNsStatus(bool enable, NsModes mode) override;
  int GetNsStatus(bool& enabled, NsModes& mode) override { return Copy(enabled, nsEnabled_, mode, nsMode_); }
  int SetRxAgcStatus(int channel, bool enable, AgcModes mode) override;
  int SetRxHighPassFilterStatus(int channel, bool enable) override;
  int StartDebugRecording(const char*) override { return kDebugRecordingUnsupported; }
  int SetTypingDetectionStatus(bool enable) override {
    std::lock_guard<std::mutex> guard(lock_);
    typingDetection_ = enable;
    return 0;
  }

  // ---- VoECodec
  int NumOfCodecs() override { return static_cast<int>(VoiceCodecList().size()); }
  int GetCodec(int index, CodecInst& codec) override {
    if (index < 0 || index >= NumOfCodecs()) return -1;
    codec = VoiceCodecList()[static_cast<std::size_t>(index)];
    return 0;
  }
  int SetSendCodec(int channel, const CodecInst& codec) override;
  int GetSendCodec(int channel, CodecInst& codec) override {
    std::lock_guard<std::mutex> guard(lock_);
    Channel* c = Find(channel);
    if (c == nullptr || !c->hasSendCodec) return -1;
    codec = c->sendCodec;
    return 0;
  }
  int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) override;

  // ---- VoERTP_RTCP
  int GetLocalSSRC(int channel, unsigned& ssrc) override {
    std::lock_guard<std::mutex> guard(lock_);
    Channel* c = Find(channel);
    if (c == nullptr) return -1;
    ssrc = c->ssrc;
    return 0;
  }
  int RegisterRTCPObserver(int channel, VoERTCPObserver& observer) override {
    return WithChannel(channel, [&](Channel& c) { c.rtcpObserver = &observer; });
  }
  int DeRegisterRTCPObserver(int channel) override {
    const int rc = WithChannel(channel, [&](Channel& c) { c.rtcpObserver = nullptr; });
    // Waits for an observer call under way on another thread. The lock is recursive, so an
    // observer can deregister from inside its own callback.
    std::lock_guard<std::recursive_mutex> wait(rtcpCallLock_);
    return rc;
  }

  // ---- VoEDtmf
  int SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs, int attenuationDb) override;
  int PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) override;

  // ---- VoEExternalMedia
  int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& process) override {
    if (type != kPlaybackPerChannel) return -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (Find(channel) == nullptr) return -1;
    }
    // Taken after lock_ is released rather than inside it: a hook runs with hookLock_ held and may
    // call methods that take lock_, so nesting them the other way round could deadlock.
    std::lock_guard<std::recursive_mutex> hooks(hookLock_);
    hooks_[channel] = &process;
    return 0;
  }
  int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) override {
    if (type != kPlaybackPerChannel) return -1;
    // PlayoutStep holds this lock while a hook runs, so on return the hook is no longer running on
    // another thread.
    std::lock_guard<std::recursive_mutex> hooks(hookLock_);
    return hooks_.erase(channel) == 1 ? 0 : -1;
  }

 private:
  // Reads a field under the lock; 0.
  template <typename T, typename F>
  int Copy(T& out, const F& field) {
    // The field comes in by reference, so it is read here with the lock held and not earlier, when
    // the caller passes it.
    std::lock_guard<std::mutex> guard(lock_);
    out = field;
    return 0;
  }
  template <typename T, typename F, typename U, typename G>
  int Copy(T& out, const F& field, U& out2, const G& field2) {
    // Both values are read under one lock, so the switch and the mode belong together even if a
    // setter runs at the same time.
    std::lock_guard<std::mutex> guard(lock_);
    out = field;
    out2 = field2;
    return 0;
  }
  template <typename T>
  T* Ref(T* face) {
    ++refs_;
    return face;
  }
  // The caller holds lock_, and the pointer is good only that long, since DeleteChannel may remove
  // the channel afterwards.
  Channel* Find(int channel) {
    auto it = channels_.find(channel);
    return it == channels_.end() ? nullptr : it->second.get();
  }
  // Runs the function on the channel with lock_ held, or returns -1 for an unknown id. lock_ is
  // not recursive, so the function must not call methods that take it.
  template <typename F>
  int WithChannel(int channel, F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    Channel* c = Find(channel);
    if (c == nullptr) return -1;
    f(*c);
    return 0;
  }
  int CountDevices(bool recording, int& devices);
  int SelectDevice(bool recording, int index);
  int SetVolume(bool mic, unsigned volume);
  int SetMute(bool mic, bool mute);
  int DeviceName(bool recording, int index, char name[128], char guid[128]);
  void ApplyCaptureConfig();
  // The capture half of a 10 ms step (`device`: the block layer 0's device
  // recorded, else the file device's or silence) and the playout half
  // (`device`: where layer 0's device takes the block, else the file
  // device's speaker). `advance`: the playout half moves the engine's time
  // (the capture half always does).
  void CaptureStep(const std::int16_t* device, int delayMs);
  void PlayoutStep(std::int16_t* device, bool advance);
  // Under lock_: the engine's time moves 10 ms.
  void AdvanceTime();
  void Capture(const std::int16_t* device, int delayMs, std::int16_t* block, std::vector<Event>& events);
  void Encode(Channel& c, const std::int16_t* block, std::vector<OutPacket>& out);
  void SendEvents(Channel& c, std::vector<OutPacket>& out);
  void Report(Channel& c, std::vector<OutPacket>& out);
  std::vector<std::uint8_t> RtpHeader(Channel& c, int payloadType, bool marker, std::uint32_t timestamp);
  void ClockLoop();
  void Deliver(std::vector<OutPacket>& out, std::vector<Event>& events);

  // Layer 0's streams. UpdateDeviceStreams starts and stops them to match the
  // device-wide playout and the sending channels; the Set helpers run under
  // streamLock_ and never under lock_ (a stop waits for the device's
  // threads, which take lock_).
  void UpdateDeviceStreams();
  void ApplyDeviceStreams(std::vector<Event>& events);  // under streamLock_
  void SetPlayoutStream(AudioDeviceModule* adm, bool on, std::vector<Event>& events);
  void SetRecordingStream(AudioDeviceModule* adm, bool on, std::vector<Event>& events);
  // On the device's threads: a started direction that failed since is
  // reported once.
  void WatchDevice();

  // What the device's threads call.
  struct DeviceSide final : DeviceAudio {
    explicit DeviceSide(Engine& e) : engine(e) {}
    void RecordedBlock(const std::int16_t* block, int delayMs) override;
    void PlayoutBlock(std::int16_t* block) override;
    Engine& engine;
  };

  std::atomic<int> refs_{0};
  mutable std::mutex lock_;
  // Recursive because a hook may deregister itself while PlayoutStep holds the lock around it.
  std::recursive_mutex hookLock_;
  // Kept apart from the channels so that it can be used under hookLock_ alone, without lock_.
  std::map<int, VoEMediaProcess*> hooks_;
  // Held while packets and callbacks leave the engine; taking it after a
  // deregistration waits for the one under way (recursive: a transport or
  // an observer may call back in).
  std::recursive_mutex deliverLock_;
  // Waits until no delivery is under way.
  void AwaitDelivery() { std::lock_guard<std::recursive_mutex> wait(deliverLock_); }
  // The same for the RTCP observers' application packets, which come on the
  // thread that hands the engine a packet (often another engine's
  // delivery: a lock of their own keeps the two engines' locks unordered).
  std::recursive_mutex rtcpCallLock_;
  // The transport still registered for the channel (null when not).
  TransportExt* CurrentTransport(int channel) {
    std::lock_guard<std::mutex> guard(lock_);
    Channel* c = Find(channel);
    return c == nullptr ? nullptr : c->transport;
  }

  bool initialized_ = false;
  bool noDevices_ = false;
  bool byHand_ = false;
  int layer_ = kAudioDeviceLayerPlatform;
  VoiceEngineObserver* observer_ = nullptr;
  // Shared pointers let a playout step keep a channel's object alive while lock_ is released in
  // the middle of the step.
  std::map<int, std::shared_ptr<Channel>> channels_;
  // Only counts up, so the id of a deleted channel finds nothing instead of a newer channel.
  int nextChannel_ = 0;
  // Engine time in steps of 10 ms; report times are measured against it.
  std::int64_t tick_ = 0;
  webrtc::SimulatedClock clock_;
  std::mt19937 random_{std::random_device{}()};

  // Devices. streamLock_ is taken before lock_.
  std::mutex streamLock_;
  std::unique_ptr<AudioDeviceModule> adm_;
  bool devicePlaying_ = false;    // layer 0's streams (streamLock_)
  bool deviceRecording_ = false;
  bool playoutRefused_ = false;   // the device would not start it
  bool recordingRefused_ = false;
  std::atomic<bool> captureClock_{false};  // the capture stream moves the time
  // Atomic, since the device's threads read it without streamLock_.
  std::atomic<AudioDeviceModule*> watched_{nullptr};
  std::atomic<bool> watchPlayout_{false};  // started, failure not yet reported
  std::atomic<bool> watchRecording_{false};
  DeviceSide deviceSide_{*this};
  std::string micName_, speakerName_;
  WavReaderImpl micFile_;
  // Keeps a failing file to one error event, although it is read 100 times a second; choosing a
  // new file clears it.
  bool micFileFailed_ = false;
  Resampler micResampler_;
  WavWriterImpl speakerFile_;
  bool speakerFailed_ = false;
  bool devicePlayout_ = false;
  bool loudspeaker_ = false;
  unsigned micVolume_ = kMaxVolume;
  unsigned speakerVolume_ = kMaxVolume;
  bool micMute_ = false;
  bool speakerMute_ = false;
  unsigned inputLevel_ = 0;
  unsigned outputLevel_ = 0;
  std::vector<LocalTone> tones_;

  // Capture processing.
  rtc::scoped_refptr<webrtc::AudioProcessing> apm_;
  bool ecEnabled_ = false;
  EcModes ecMode_ = kEcAec;
  bool agcEnabled_ = false;
  AgcModes agcMode_ = kAgcAdaptiveAnalog;
  bool nsEnabled_ = false;
  NsModes nsMode_ = kNsModerateSuppression;
  EchoControl appliedEcho_ = EchoControl::kOff;
  // The block played last, which the echo canceller compares the microphone with. It starts as
  // silence, so the first capture step has something to read.
  std::vector<std::int16_t> lastPlayout_ = std::vector<std::int16_t>(kBlock, 0);
  bool typingDetection_ = true;
  TypingDetector typing_;

  // The clock thread.
  std::thread clockThread_;
  std::mutex clockLock_;
  std::condition_variable clockWake_;
  bool clockStop_ = false;
};

// Prepares the devices and the capture processing. Repeating it on a running engine returns 0 and
// changes nothing.
int Engine::Init(bool noDevices) {
  std::lock_guard<std::mutex> streams(streamLock_);
  std::unique_lock<std::mutex> guard(lock_);
  if (initialized_) return 0;
  noDevices_ = noDevices;
  initialized_ = true;
  // Without devices the capture and playout steps return at once, so no module and no processing
  // are made.
  if (noDevices) return 0;
  if (layer_ == kAudioDeviceLayerPlatform) {
    std::lock_guard<std::mutex> admGuard(g_admLock);
    if (g_admMaker) {
      adm_ = g_admMaker();
    } else {
      adm_ = MakeCoreAudioDevices();  // the desktop's endpoints, when usable
    }
  }
  apm_ = webrtc::AudioProcessingBuilder().Create();
  if (!apm_) return -1;
  // Applies switches that were set before Init, which until now were only stored.
  ApplyCaptureConfig();
  // The file-backed device runs on its own 10 ms clock; the platform layer is
  // paced by its device module's streams.
  if (layer_ == kAudioDeviceLayerFile && !byHand_) {
    clockThread_ = std::thread([this] { ClockLoop(); });
  }
  return 0;
}

// Stops whatever can call into the engine before taking its state apart: first the clock thread,
// then the device's streams, then channels and files.
int Engine::Terminate() {
  {
    std::lock_guard<std::mutex> guard(clockLock_);
    clockStop_ = true;
  }
  clockWake_.notify_all();
  // Joined with no lock held, because the thread may be inside Tick, which takes lock_. The test
  // lets Terminate run again, as the destructor does.
  if (clockThread_.joinable()) clockThread_.join();
  std::vector<Event> events;
  std::lock_guard<std::mutex> streams(streamLock_);
  AudioDeviceModule* adm = nullptr;
  {
    // Only the pointer is read under lock_. The streams are stopped without it, since a stop waits
    // for device threads that may themselves be waiting for lock_.
    std::lock_guard<std::mutex> guard(lock_);
    adm = adm_.get();
  }
  if (adm != nullptr) {
    SetPlayoutStream(adm, false, events);
    SetRecordingStream(adm, false, events);
  }
  playoutRefused_ = false;
  recordingRefused_ = false;
  std::lock_guard<std::mutex> guard(lock_);
  channels_.clear();
  micFile_.Close();
  speakerFile_.Close();
  initialized_ = false;
  return 0;
}

void Engine::ClockLoop() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(clockLock_);
  while (!clockStop_) {
    // Deadlines are counted from the start and not from the end of the last step, so the time a
    // step takes does not add up to drift. After a late step the following ones run at once until
    // the clock has caught up.
    next += std::chrono::milliseconds(10);
    if (clockWake_.wait_until(guard, next, [this] { return clockStop_; })) break;
    // Released during the step so that Terminate can set the stop flag meanwhile; the loop sees it
    // on the next test.
    guard.unlock();
    Tick();
    guard.lock();
  }
}

int Engine::SetFileDeviceMicrophone(const char* utf8Name) {
  std::lock_guard<std::mutex> guard(lock_);
  // Works only after the file layer has been chosen. The name is stored once the file is open, and
  // it is what makes the device appear in CountDevices.
  if (layer_ != kAudioDeviceLayerFile || utf8Name == nullptr) return -1;
  if (micFile_.Open(utf8Name) != 0) return -1;
  micName_ = utf8Name;
  micFileFailed_ = false;
  return 0;
}

int Engine::SetFileDeviceSpeaker(const char* utf8Name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (layer_ != kAudioDeviceLayerFile || utf8Name == nullptr) return -1;
  // The format is set before opening so that the file matches the blocks PlayoutStep writes: 16
  // kHz, mono, 16 bits.
  speakerFile_.SetSampleRate(kRate);
  speakerFile_.SetChannels(1);
  speakerFile_.SetBitsPerSample(16);
  if (speakerFile_.Open(utf8Name) != 0) return -1;
  speakerName_ = utf8Name;
  speakerFailed_ = false;
  return 0;
}

int Engine::CountDevices(bool recording, int& devices) {
  std::lock_guard<std::mutex> guard(lock_);
  devices = 0;
  if (noDevices_) return 0;
  if (layer_ == kAudioDeviceLayerFile) {
    // The file layer has one device per direction, present once its file has been set.
    devices = (recording ? micName_ : speakerName_).empty() ? 0 : 1;
  } else if (adm_) {
    const int n = recording ? adm_->RecordingDevices() : adm_->PlayoutDevices();
    // A negative count from the module is a failure; devices has already been set to 0 by then.
    if (n < 0) return -1;
    devices = n;
  }
  return 0;
}

int Engine::DeviceName(bool recording, int index, char name[128], char guid[128]) {
  if (name == nullptr || guid == nullptr) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  std::string n, g;
  if (noDevices_) return -1;
  if (layer_ == kAudioDeviceLayerFile) {
    const std::string& file = recording ? micName_ : speakerName_;
    // The file device has index 0 only, and does not exist until a file has been set.
    if (file.empty() || index != 0) return -1;
    n = recording ? "WAV file microphone" : "WAV file speaker";
    g = "file:" + file;
  } else {
    if (!adm_) return -1;
    const int rc = recording ? adm_->RecordingDeviceName(index, &n, &g) : adm_->PlayoutDeviceName(index, &n, &g);
    if (rc != 0) return -1;
  }
  // Cuts longer names to 127 bytes and always ends them with NUL, as the 128-byte buffers require.
  std::snprintf(name, 128, "%s", n.c_str());
  std::snprintf(guid, 128, "%s", g.c_str());
  return 0;
}

// Switches a direction to another device. streamLock_ is held across stop, switch and restart, so
// no other change to the streams gets in between.
int Engine::SelectDevice(bool recording, int index) {
  std::lock_guard<std::mutex> streams(streamLock_);
  AudioDeviceModule* adm = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (noDevices_) return 0;
    if (layer_ == kAudioDeviceLayerFile) return index == 0 && !(recording ? micName_ : speakerName_).empty() ? 0 : -1;
    adm = adm_.get();
  }
  if (adm == nullptr) return -1;
  // A running direction moves to the new device: stopped, switched and
  // started again; one the old device refused is tried on the new one.
  std::vector<Event> events;
  if (recording) {
    SetRecordingStream(adm, false, events);
    recordingRefused_ = false;
  } else {
    SetPlayoutStream(adm, false, events);
    playoutRefused_ = false;
  }
  const int rc = recording ? adm->SetRecordingDevice(index) : adm->SetPlayoutDevice(index);
  // Runs whether or not the switch succeeded, so a direction that is still wanted is started again
  // even after a bad index. The switch's own result is what the caller gets.
  ApplyDeviceStreams(events);
  std::vector<OutPacket> none;
  Deliver(none, events);
  return rc == 0 ? 0 : -1;
}

namespace {
// The engine whose device block the current thread is running, if any.
thread_local const void* t_deviceBlockOf = nullptr;

// Marks the current thread as running a device block of one engine. The earlier mark is put back
// at the end, so a block of one engine that leads into a block of another on the same thread
// leaves the outer mark intact.
class DeviceBlockScope {
 public:
  explicit DeviceBlockScope(const void* engine) : previous_(t_deviceBlockOf) { t_deviceBlockOf = engine; }
  ~DeviceBlockScope() { t_deviceBlockOf = previous_; }
  DeviceBlockScope(const DeviceBlockScope&) = delete;
  DeviceBlockScope& operator=(const DeviceBlockScope&) = delete;

 private:
  const void* previous_;
};
}  // namespace

void Engine::UpdateDeviceStreams() {
  // A change asked for from within one of this engine's device blocks (a
  // transport or an observer calling back) cannot wait for the thread it
  // runs on: the next change from elsewhere makes it.
  if (t_deviceBlockOf == this) return;
  std::vector<Event> events;
  {
    // Held for the stream changes alone and released before Deliver, so an observer told of a
    // refused device can itself ask for another change.
    std::lock_guard<std::mutex> streams(streamLock_);
    ApplyDeviceStreams(events);
  }
  std::vector<OutPacket> none;
  Deliver(none, events);
}

// Compares what the engine wants with what runs. The wishes are copied under lock_, which is
// released before a stream is started or stopped.
void Engine::ApplyDeviceStreams(std::vector<Event>& events) {
  AudioDeviceModule* adm = nullptr;
  bool play = false, record = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_ || noDevices_ || layer_ != kAudioDeviceLayerPlatform || !adm_) return;
    adm = adm_.get();
    play = devicePlayout_;
    // One sending channel is enough to keep the microphone running, however many there are.
    record = std::any_of(channels_.begin(), channels_.end(), [](const auto& c) { return c.second->sending; });
  }
  // A direction the device refused stays off until it is asked for anew.
  if (!play) playoutRefused_ = false;
  if (!record) recordingRefused_ = false;
  // Both calls return at once when the direction is already in the wanted state, so this may run
  // after every change.
  SetPlayoutStream(adm, play && !playoutRefused_, events);
  SetRecordingStream(adm, record && !recordingRefused_, events);
}

void Engine::SetPlayoutStream(AudioDeviceModule* adm, bool on, std::vector<Event>& events) {
  if (on == devicePlaying_) return;
  if (!on) {
    // The watch ends before the stop, so nothing the module says while stopping is reported as a
    // failure.
    watchPlayout_ = false;
    adm->StopPlayout();
    devicePlaying_ = false;
    return;
  }
  // Set before the start, since the device's thread may deliver a block, and with it call
  // WatchDevice, before StartPlayout returns.
  watched_ = adm;
  if (adm->StartPlayout(deviceSide_) != 0) {
    // The call goes on without a speaker; the owner hears of it.
    playoutRefused_ = true;
    events.push_back({-1, kEvPlayoutDeviceError});
    return;
  }
  devicePlaying_ = true;
  // Watched only after a good start; a refused start has been reported just above and must not be
  // reported twice.
  watchPlayout_ = true;
}

void Engine::SetRecordingStream(AudioDeviceModule* adm, bool on, std::vector<Event>& events) {
  if (on == deviceRecording_) return;
  if (!on) {
    watchRecording_ = false;
    captureClock_ = false;  // the playout stream keeps the time from here
    adm->StopRecording();
    deviceRecording_ = false;
    return;
  }
  watched_ = adm;
  // Set before the start so that the first recorded block already finds playout no longer moving
  // the time. A failed start takes it back.
  captureClock_ = true;
  if (adm->StartRecording(deviceSide_) != 0) {
    captureClock_ = false;
    recordingRefused_ = true;
    events.push_back({-1, kEvRecordingDeviceError});
    return;
  }
  deviceRecording_ = true;
  watchRecording_ = true;
}

// Runs at the head of each device block, so a direction that has failed can be noticed on the
// other one's thread.
void Engine::WatchDevice() {
  AudioDeviceModule* adm = watched_.load();
  if (adm == nullptr) return;
  std::vector<Event> events;
  // Both device threads may see the failure at once. The exchange hands the old value to just one
  // of them, and that one reports it.
  if (watchPlayout_.load() && adm->PlayoutFailed() && watchPlayout_.exchange(false)) {
    events.push_back({-1, kEvPlayoutDeviceError});
  }
  if (watchRecording_.load() && adm->RecordingFailed() && watchRecording_.exchange(false)) {
    events.push_back({-1, kEvRecordingDeviceError});
  }
  if (events.empty()) return;
  std::vector<OutPacket> none;
  Deliver(none, events);
}

void Engine::DeviceSide::RecordedBlock(const std::int16_t* block, int delayMs) {
  // Lets a callback made during this block recognise that it is on the device's own thread and
  // must not wait for it.
  DeviceBlockScope scope(&engine);
  engine.WatchDevice();
  engine.CaptureStep(block, delayMs);
}

void Engine::DeviceSide::PlayoutBlock(std::int16_t* block) {
  DeviceBlockScope scope(&engine);
  engine.WatchDevice();
  // Exactly one stream moves the time. With both running, capture does it 100 times a second; if
  // playout did too, tick_ would run at double speed and reports would come twice as often.
  engine.PlayoutStep(block, !engine.captureClock_.load());
}

int Engine::SetVolume(bool mic, unsigned volume) {
  if (volume > kMaxVolume) return -1;
  std::vector<OutPacket> none;
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> guard(lock_);
    unsigned& held = mic ? micVolume_ : speakerVolume_;
    // Setting the value already held is a success without an event, so an observer that writes
    // back what it was told starts no loop.
    if (held != volume) {
      held = volume;
      Event e{-1, mic ? kEvMicVolumeChanged : kEvSpeakerVolumeChanged};
      // The observer gets a fraction from 0 to 1: volume 51 is reported as 0.2 and 255 as 1.
      e.f = static_cast<float>(volume) / kMaxVolume;
      events.push_back(e);
    }
  }
  // Called after lock_ is released, because Deliver takes it again to look up the observer.
  Deliver(none, events);
  return 0;
}

int Engine::SetMute(bool mic, bool mute) {
  std::vector<OutPacket> none;
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool& held = mic ? micMute_ : speakerMute_;
    if (held != mute) {
      held = mute;
      Event e{-1, mic ? kEvMicMuteChanged : kEvSpeakerMuteChanged};
      // Mute events carry a byte, 1 for muted, where volume events carry a float.
      e.b = mute ? 1 : 0;
      events.push_back(e);
    }
  }
  Deliver(none, events);
  return 0;
}

// Turns the stored switches into one configuration and applies it whole. The caller holds lock_.
void Engine::ApplyCaptureConfig() {
  // Worked out before the check for a processing module, so AppliedEchoControl follows the
  // switches even before Init.
  appliedEcho_ = !ecEnabled_ ? EchoControl::kOff : ecMode_ == kEcAecm ? EchoControl::kMobile : EchoControl::kFull;
  if (!apm_) return;
  webrtc::AudioProcessing::Config config;
  config.echo_canceller.enabled = ecEnabled_;
  config.echo_canceller.mobile_mode = ecMode_ == kEcAecm;
  config.gain_controller1.enabled = agcEnabled_;
  switch (agcMode_) {
    case kAgcAdaptiveDigital:
      config.gain_controller1.mode = webrtc::AudioProcessing::Config::GainController1::kAdaptiveDigital;
      break;
    case kAgcFixedDigital:
      config.gain_controller1.mode = webrtc::AudioProcessing::Config::GainController1::kFixedDigital;
      break;
    default:
      config.gain_controller1.mode = webrtc::AudioProcessing::Config::GainController1::kAdaptiveAnalog;
      break;
  }
  config.noise_suppression.enabled = nsEnabled_;
  using Ns = webrtc::AudioProcessing::Config::NoiseSuppression;
  switch (nsMode_) {
    case kNsLowSuppression:
      config.noise_suppression.level = Ns::kLow;
      break;
    // Conference mode has no level of its own in the substrate and shares the high one.
    case kNsConference:
    case kNsHighSuppression:
      config.noise_suppression.level = Ns::kHigh;
      break;
    case kNsVeryHighSuppression:
      config.noise_suppression.level = Ns::kVeryHigh;
      break;
    default:
      config.noise_suppression.level = Ns::kModerate;
      break;
  }
  apm_->ApplyConfig(config);
}

int Engine::SetEcStatus(bool enable, EcModes mode) {
  // Modes outside 0..4 are refused and change nothing.
  if (mode < kEcUnchanged || mode > kEcAecm) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  ecEnabled_ = enable;
  // The unchanged mode switches echo control on or off and keeps the earlier choice. The default
  // mode is stored as it is and ends up as the full canceller, like any mode other than kEcAecm.
  if (mode != kEcUnchanged) ecMode_ = mode;
  ApplyCaptureConfig();
  return 0;
}

int Engine::SetAgcStatus(bool enable, AgcModes mode) {
  if (mode < kAgcUnchanged || mode > kAgcFixedDigital) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  agcEnabled_ = enable;
  // The default is replaced by the mode it stands for before it is stored, so GetAgcStatus returns
  // the real mode.
  if (mode == kAgcDefault) mode = kAgcAdaptiveAnalog;
  if (mode != kAgcUnchanged) agcMode_ = mode;
  ApplyCaptureConfig();
  return 0;
}

int Engine::SetNsStatus(bool enable, NsModes mode) {
  if (mode < kNsUnchanged || mode > kNsVeryHighSuppression) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  nsEnabled_ = enable;
  // As with the gain control, the default becomes a definite mode before it is stored.
  if (mode == kNsDefault) mode = kNsModerateSuppression;
  if (mode != kNsUnchanged) nsMode_ = mode;
  ApplyCaptureConfig();
  return 0;
}

namespace {
// Builds, updates or drops a channel's receive-side processing after a switch changed. The caller
// holds lock_.
void ApplyRxConfig(Channel& c) {
  if (!c.rxAgc && !c.rxHighPass) {
    // Gives up the channel's reference only. A playout step that took its own copy finishes its
    // block with the old module.
    c.rxApm = nullptr;
    return;
  }
  // An existing module is kept and merely reconfigured, so changing one switch does not start the
  // other's processing afresh.
  if (!c.rxApm) c.rxApm = webrtc::AudioProcessingBuilder().Create();
  if (!c.rxApm) return;
  webrtc::AudioProcessing::Config config;
  config.gain_controller1.enabled = c.rxAgc;
  config.gain_controller1.mode = webrtc::AudioProcessing::Config::GainController1::kFixedDigital;
  config.high_pass_filter.enabled = c.rxHighPass;
  c.rxApm->ApplyConfig(config);
}
}  // namespace

int Engine::SetRxAgcStatus(int channel, bool enable, AgcModes mode) {
  // The receive side has the digital modes only.
  if (enable && mode != kAgcUnchanged && mode != kAgcDefault && mode != kAgcFixedDigital &&
      mode != kAgcAdaptiveDigital) {
    return -1;
  }
  // The mode is checked only when enabling, so switching off succeeds with any mode as long as the
  // channel exists.
  return WithChannel(channel, [&](Channel& c) {
    c.rxAgc = enable;
    ApplyRxConfig(c);
  });
}

int Engine::SetRxHighPassFilterStatus(int channel, bool enable) {
  return WithChannel(channel, [&](Channel& c) {
    c.rxHighPass = enable;
    ApplyRxConfig(c);
  });
}

// Creates a channel with random RTP identity and a jitter buffer that knows the whole codec list.
// It starts idle: receiving, playing and sending are each switched on separately.
int Engine::CreateChannel() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!initialized_) return -1;
  auto c = std::make_shared<Channel>();
  c->id = nextChannel_++;
  // Draws again on 0, so a channel's SSRC is never 0.
  do {
    c->ssrc = static_cast<std::uint32_t>(random_());
  } while (c->ssrc == 0);
  c->sequence = static_cast<std::uint16_t>(random_());
  c->timestamp = static_cast<std::uint32_t>(random_());
  webrtc::NetEq::Config config;
  config.sample_rate_hz = kRate;
  // The jitter buffer gets the engine's simulated clock, so its time moves with the 10 ms steps
  // and not with the wall clock. That is what makes a run by hand repeatable in time.
  c->neteq = webrtc::DefaultNetEqFactory().CreateNetEq(config, VoiceDecoderFactory(), &clock_);
  if (!c->neteq) return -1;
  std::map<int, webrtc::SdpAudioFormat> codecs;
  // Incoming payload types are taken from the list. A different number given to SetSendCodec
  // affects sent packets only.
  for (const CodecInst& codec : VoiceCodecList()) codecs.emplace(codec.pltype, SdpFormatOf(codec));
  c->neteq->SetCodecs(codecs);
  channels_[c->id] = c;
  return c->id;
}

int Engine::DeleteChannel(int channel) {
  // Holds the channel until the function returns, so its encoder and jitter buffer are not
  // destroyed while lock_ is held.
  std::shared_ptr<Channel> gone;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return -1;
    gone = std::move(it->second);
    channels_.erase(it);
  }
  {
    std::lock_guard<std::recursive_mutex> hooks(hookLock_);
    hooks_.erase(channel);
  }
  // If this was the last sending channel, recording stops here.
  UpdateDeviceStreams();
  return 0;
}

int Engine::SetSendCodec(int channel, const CodecInst& codec) {
  const CodecInst* known = FindVoiceCodec(codec.plname, codec.plfreq);
  // RTP has seven bits for the payload type, hence the limit of 127.
  if (known == nullptr || codec.pltype < 0 || codec.pltype > 127) return -1;
  // Made before lock_ is taken, so building an encoder does not hold up the audio steps. It
  // returns null for telephone-event, which therefore cannot be a send codec.
  std::unique_ptr<webrtc::AudioEncoder> encoder = MakeVoiceEncoder(codec);
  if (!encoder) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  Channel* c = Find(channel);
  if (c == nullptr) return -1;
  // The resampler must produce the rate that the encoder expects, so the new encoder is installed
  // only once the resampler has accepted it.
  if (c->toEncoder.Reset(kRate, encoder->SampleRateHz(), 1) != 0) return -1;
  c->encoder = std::move(encoder);
  // Takes the list's packet size and rate rather than the caller's; GetSendCodec returns these
  // values with the caller's payload type.
  c->sendCodec = *known;
  c->sendCodec.pltype = codec.pltype;
  c->hasSendCodec = true;
  return 0;
}

int Engine::SetISACInitTargetRate(int channel, int rateBps, bool /*useFixedFrameSize*/) {
  // 0 means no preference: it passes the range test and leaves the encoder as it is.
  if (rateBps != 0 && (rateBps < 10000 || rateBps > 56000)) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  Channel* c = Find(channel);
  if (c == nullptr || !c->encoder || strcasecmp(c->sendCodec.plname, "ISAC") != 0) return -1;
  if (rateBps != 0) c->encoder->OnReceivedUplinkBandwidth(rateBps, absl::nullopt);
  return 0;
}

// Writes the fixed 12-byte RTP header; 0x80 is version 2 without padding, extension or
// contributing sources. Each call uses up a sequence number, which wraps from 65535 to 0, so it
// should be called only for a packet that is really built.
std::vector<std::uint8_t> Engine::RtpHeader(Channel& c, int payloadType, bool marker, std::uint32_t timestamp) {
  std::vector<std::uint8_t> p;
  p.reserve(12 + 400);
  p.push_back(0x80);
  p.push_back(static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F)));
  PutBe16(p, c.sequence++);
  PutBe32(p, timestamp);
  PutBe32(p, c.ssrc);
  return p;
}

// Feeds one microphone block to the channel's encoder and queues a packet when one is complete.
// The caller holds lock_ and has checked that there is an encoder.
void Engine::Encode(Channel& c, const std::int16_t* block, std::vector<OutPacket>& out) {
  const std::size_t samples = static_cast<std::size_t>(c.encoder->SampleRateHz() / 100);
  c.encoderInput.resize(samples);
  if (c.toEncoder.Push(block, kBlock, c.encoderInput.data(), samples) < 0) return;
  rtc::Buffer encoded;
  const webrtc::AudioEncoder::EncodedInfo info =
      c.encoder->Encode(c.timestamp, rtc::ArrayView<const std::int16_t>(c.encoderInput.data(), samples), &encoded);
  // The RTP clock of the codec (G.722 counts 8000 a second).
  c.timestamp += static_cast<std::uint32_t>(c.encoder->RtpTimestampRateHz() / 100);
  if (info.encoded_bytes == 0) return;
  // Stamped with the time the encoder reports, which is that of the packet's first block, since
  // c.timestamp has already moved on.
  std::vector<std::uint8_t> p = RtpHeader(c, info.payload_type, false, info.encoded_timestamp);
  p.insert(p.end(), encoded.data(), encoded.data() + encoded.size());
  ++c.packetsSent;
  c.octetsSent += static_cast<std::uint32_t>(encoded.size());
  if (c.transport != nullptr) out.push_back({c.transport, c.id, false, std::move(p)});
}

// Sends the packets of the first queued key press. A press of 100 ms has 800 units: tick 1 sends
// duration 0 with the marker bit, tick 5 sends 400, and ticks 10, 11 and 12 send 800 with the end
// bit. Then it leaves the queue and the next press starts on the following tick.
void Engine::SendEvents(Channel& c, std::vector<OutPacket>& out) {
  if (c.events.empty()) return;
  TelephoneEvent& e = c.events.front();
  ++e.elapsedTicks;
  // Stops growing at the full length, so the repeated end packets all state the same duration.
  const int elapsed = std::min(e.lengthSamples, e.elapsedTicks * kEventClock / 100);
  const bool first = e.elapsedTicks == 1;
  const bool ended = elapsed >= e.lengthSamples;
  if (!first && !ended && e.elapsedTicks % kEventUpdateTicks != 0) return;
  std::vector<std::uint8_t> p = RtpHeader(c, kTelephoneEventPayloadType, first, e.timestamp);
  p.push_back(static_cast<std::uint8_t>(e.event));
  // The top bit marks the end and the low six bits carry the attenuation in dB.
  p.push_back(static_cast<std::uint8_t>((ended ? 0x80 : 0) | (e.volume & 0x3F)));
  PutBe16(p, static_cast<std::uint32_t>(first ? 0 : elapsed));
  ++c.packetsSent;
  // The payload is four bytes: event, flags with volume, and a 16-bit duration.
  c.octetsSent += 4;
  if (c.transport != nullptr) out.push_back({c.transport, c.id, false, std::move(p)});
  // The removal must stay last, because it ends the life of the entry that e refers to.
  if (ended && ++e.endsSent >= kEventEndRepeats) c.events.pop_front();
}

// Builds an RTCP report when one is due: a sender report while the channel sends, otherwise a
// receiver report. The caller holds lock_.
void Engine::Report(Channel& c, std::vector<OutPacket>& out) {
  // Without a transport the due time is left alone, so an overdue report goes out in the first
  // step after one is registered.
  if (c.reportDue < 0 || tick_ < c.reportDue || c.transport == nullptr) return;
  c.reportDue = tick_ + kReportTicks;
  std::vector<std::uint8_t> p;
  const bool block = c.haveRemote;
  if (c.sending) {
    // Sender report: NTP time, RTP time, packet and octet counts.
    const webrtc::NtpTime ntp = clock_.CurrentNtpTime();
    p.push_back(static_cast<std::uint8_t>(0x80 | (block ? 1 : 0)));
    p.push_back(200);
    // RTCP gives the length in 32-bit words less one. The sender part is 28 bytes, 7 words, so 6;
    // the block about the peer adds 6 words, so 12.
    PutBe16(p, block ? 12 : 6);
    PutBe32(p, c.ssrc);
    PutBe32(p, ntp.seconds());
    PutBe32(p, ntp.fractions());
    PutBe32(p, c.timestamp);
    PutBe32(p, c.packetsSent);
    PutBe32(p, c.octetsSent);
  } else {
    p.push_back(static_cast<std::uint8_t>(0x80 | (block ? 1 : 0)));
    p.push_back(201);
    // The same count for the receiver report: 8 bytes are 2 words, so 1, and 7 with the block.
    PutBe16(p, block ? 7 : 1);
    PutBe32(p, c.ssrc);
  }
  if (block) {
    PutBe32(p, c.remoteSsrc);
    PutBe32(p, 0);  // fraction lost, cumulative lost
    PutBe32(p, c.highestSequence);
    PutBe32(p, 0);  // jitter
    PutBe32(p, 0);  // last SR
    PutBe32(p, 0);  // delay since last SR
  }
  out.push_back({c.transport, c.id, true, std::move(p)});
}

// Produces one microphone block, from the device, the WAV file or silence, then applies gain,
// metering, typing detection and processing in that order. The caller holds lock_.
void Engine::Capture(const std::int16_t* device, int delayMs, std::int16_t* block, std::vector<Event>& events) {
  std::fill(block, block + kBlock, 0);
  if (device != nullptr) {
    std::copy(device, device + kBlock, block);
  } else if (layer_ == kAudioDeviceLayerFile && micFile_.IsOpen()) {
    const int rate = micFile_.GetSampleRate();
    const int channels = micFile_.GetChannels();
    // Room for 10 ms in the file's own format: 44100 Hz stereo gives 441 * 2 = 882 samples. The
    // zero fill is what a short read leaves as silence.
    std::vector<std::int16_t> raw(static_cast<std::size_t>(rate / 100 * channels), 0);
    const int want = static_cast<int>(raw.size() * 2);
    const int got = micFile_.Read(raw.data(), want);
    if (got < 0) {
      if (!micFileFailed_) events.push_back({-1, kEvRecordingDeviceError});
      micFileFailed_ = true;
    } else {
      // Past the end of the file the microphone is silent.
      const std::size_t frames = static_cast<std::size_t>(rate / 100);
      std::vector<std::int16_t> mono(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        // Stereo is averaged, so 1000 and 2000 give 1500. The sum is an int and cannot overflow.
        mono[i] = channels == 2 ? static_cast<std::int16_t>((raw[2 * i] + raw[2 * i + 1]) >> 1) : raw[i];
      }
      if (micResampler_.Reset(rate, kRate, 1) == 0) micResampler_.Push(mono.data(), frames, block, kBlock);
    }
  }
  // Software gain and mute of the microphone.
  for (std::size_t i = 0; i < kBlock; ++i) {
    // Volume 255 leaves samples as they are; at 51 a sample of 1000 becomes 200.
    block[i] = micMute_ ? 0 : static_cast<std::int16_t>(block[i] * static_cast<int>(micVolume_) / kMaxVolume);
  }
  // Measured after gain and mute but before processing, so a muted microphone shows level 0.
  inputLevel_ = LevelOf(block, kBlock);
  if (typingDetection_) {
    const TypingDetector::Change change = typing_.Process(block, kBlock);
    if (change == TypingDetector::Change::kStarted) events.push_back({-1, kEvTypingNoiseDetected});
    if (change == TypingDetector::Change::kStopped) events.push_back({-1, kEvTypingNoiseCleared});
  }
  if (apm_ && (ecEnabled_ || agcEnabled_ || nsEnabled_)) {
    const webrtc::StreamConfig config(kRate, 1);
    // The played block goes in before the microphone block, because the canceller needs to know
    // the sound before it can look for its echo.
    apm_->ProcessReverseStream(lastPlayout_.data(), config, config, lastPlayout_.data());
    // The delay belongs to the next ProcessStream call, so it is set anew for each block, limited
    // to 0 to 500 ms.
    apm_->set_stream_delay_ms(std::clamp(delayMs, 0, 500));
    if (agcEnabled_ && agcMode_ == kAgcAdaptiveAnalog) apm_->set_stream_analog_level(static_cast<int>(micVolume_));
    apm_->ProcessStream(block, config, config, block);
  }
}

// One full step without a device module. Capture comes first and moves the time, so playout is
// told not to.
void Engine::Tick() {
  CaptureStep(nullptr, 0);
  PlayoutStep(nullptr, false);
}

// The tick count and the simulated clock move together, which keeps the report schedule and the
// jitter buffers on the same time.
void Engine::AdvanceTime() {
  ++tick_;
  clock_.AdvanceTimeMilliseconds(10);
}

void Engine::CaptureStep(const std::int16_t* device, int delayMs) {
  std::vector<OutPacket> out;
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_ || noDevices_) return;
    AdvanceTime();
    std::int16_t mic[kBlock];
    // The microphone block is made once and then encoded separately for each sending channel.
    Capture(device, delayMs, mic, events);
    for (auto& [id, c] : channels_) {
      if (c->sending && c->encoder) {
        // Audio comes before key presses, and both draw on the channel's one sequence counter, so
        // the order here is the order of the sequence numbers.
        Encode(*c, mic, out);
        SendEvents(*c, out);
      }
      if (c->sending || c->receiving) Report(*c, out);
    }
  }
  // Sent after lock_ is released, as a transport may call back into the engine or hand the packet
  // straight to another one.
  Deliver(out, events);
}

// Works in three stages: decode under lock_, run hooks and receive-side processing without it,
// then mix and play under it again. The middle stage works on copies, since channels may change or
// vanish meanwhile.
void Engine::PlayoutStep(std::int16_t* device, bool advance) {
  // Cleared first, so that the early return below leaves the device with silence and not with old
  // memory.
  if (device != nullptr) std::fill(device, device + kBlock, 0);
  std::vector<OutPacket> out;
  std::vector<Event> events;
  struct Played {
    int id;
    std::vector<std::int16_t> block;
    rtc::scoped_refptr<webrtc::AudioProcessing> rxApm;  // taken under the lock
  };
  std::vector<Played> played;
  std::vector<std::shared_ptr<Channel>> playing;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_ || noDevices_) return;
    if (advance) AdvanceTime();
    for (auto& [id, c] : channels_) {
      // When capture keeps the time it also makes the reports; playout does so only when it moves
      // the time itself.
      if (advance && (c->sending || c->receiving)) Report(*c, out);
      if (!c->playing) continue;
      webrtc::AudioFrame frame;
      bool muted = false;
      std::vector<std::int16_t> block(kBlock, 0);
      // A failed, muted or multi-channel result leaves the block silent, so the channel still
      // takes part in the mix with zeros.
      if (c->neteq->GetAudio(&frame, &muted) == webrtc::NetEq::kOK && !muted && frame.num_channels() == 1) {
        const std::size_t n = frame.samples_per_channel();
        if (c->fromDecoder.Reset(frame.sample_rate_hz(), kRate, 1) == 0) {
          c->fromDecoder.Push(frame.data(), n, block.data(), kBlock);
        }
      }
      played.push_back({id, std::move(block), c->rxApm});
      // Filled in step with played, so the same index means the same channel in both.
      playing.push_back(c);
    }
  }

  // The channels' playout hooks, outside the engine lock (a hook may stop
  // itself), then the receive-side processing and the mix.
  std::vector<std::int32_t> mix(kBlock, 0);
  for (std::size_t k = 0; k < played.size(); ++k) {
    auto& [id, block, rxApm] = played[k];
    {
      // Held while the hook runs, which is what lets a deregistration on another thread wait for
      // it.
      std::lock_guard<std::recursive_mutex> hooks(hookLock_);
      auto it = hooks_.find(id);
      if (it != hooks_.end()) it->second->Process(id, kPlaybackPerChannel, block.data(), kBlock, kRate, false);
    }
    if (rxApm) {
      const webrtc::StreamConfig config(kRate, 1);
      rxApm->ProcessStream(block.data(), config, config, block.data());
    }
    for (std::size_t i = 0; i < kBlock; ++i) mix[i] += block[i];
  }

  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [id, c] : channels_) {
      for (std::size_t k = 0; k < playing.size(); ++k) {
        // Compares objects and not ids. A channel deleted during the middle stage is no longer in
        // the map and gets no level.
        if (playing[k].get() == c.get()) c->outputLevel = LevelOf(played[k].block.data(), kBlock);
      }
    }
    // Local DTMF tones.
    for (LocalTone& tone : tones_) {
      // Each tone plays until its samples run out: 100 ms are 1600 samples, ten blocks. A tone
      // that ends inside a block leaves the rest of it alone.
      for (std::size_t i = 0; i < kBlock && tone.samplesLeft > 0; ++i, --tone.samplesLeft, ++tone.phase) {
        const double t = static_cast<double>(tone.phase) / kRate;
        mix[i] += static_cast<std::int32_t>(tone.amplitude * (std::sin(2 * M_PI * tone.low * t) +
                                                              std::sin(2 * M_PI * tone.high * t)));
      }
    }
    tones_.erase(std::remove_if(tones_.begin(), tones_.end(), [](const LocalTone& t) { return t.samplesLeft == 0; }),
                 tones_.end());
    std::vector<std::int16_t> speaker(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::int32_t v = speakerMute_ ? 0 : mix[i] * static_cast<int>(speakerVolume_) / kMaxVolume;
      // Limited after the volume, so a lower volume can rescue a loud mix. Two samples of 30000
      // give 60000, which is cut to 32767 at volume 255 but passes as 29882 at 127.
      speaker[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
    }
    outputLevel_ = LevelOf(speaker.data(), kBlock);
    // Stored after volume and mute, because the echo to be removed is of what the speaker really
    // plays.
    lastPlayout_ = speaker;
    if (device != nullptr) {
      std::copy(speaker.begin(), speaker.end(), device);
    } else if (devicePlayout_ && layer_ == kAudioDeviceLayerFile && speakerFile_.IsOpen()) {
      // A failed write is reported once, until a new speaker file is set.
      if (!speakerFile_.Write(speaker.data(), static_cast<int>(kBlock * 2)) && !speakerFailed_) {
        speakerFailed_ = true;
        events.push_back({-1, kEvPlayoutDeviceError});
      }
    }
  }
  Deliver(out, events);
}

// Hands queued packets to their transports and events to the observer. The caller must not hold
// lock_, which is taken here for each lookup and released before each call out.
void Engine::Deliver(std::vector<OutPacket>& out, std::vector<Event>& events) {
  std::lock_guard<std::recursive_mutex> delivering(deliverLock_);
  for (OutPacket& p : out) {
    // A transport deregistered (or a channel deleted) since the packet was
    // made does not get it.
    if (CurrentTransport(p.channel) != p.transport) continue;
    if (p.rtcp) {
      p.transport->SendRTCPPacket(p.channel, p.bytes.data(), p.bytes.size());
    } else {
      p.transport->SendPacket(p.channel, p.bytes.data(), p.bytes.size());
    }
  }
  if (events.empty()) return;
  VoiceEngineObserver* observer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    observer = observer_;
  }
  if (observer == nullptr) return;
  for (Event& e : events) {
    // Volume events point to the float and mute events to the byte; other codes pass null. The
    // pointer refers to the local list, so the observer must copy the value before returning.
    void* value = nullptr;
    if (e.code == kEvMicVolumeChanged || e.code == kEvSpeakerVolumeChanged) value = &e.f;
    if (e.code == kEvMicMuteChanged || e.code == kEvSpeakerMuteChanged) value = &e.b;
    observer->CallbackOnError(e.channel, e.code, value);
  }
}

// Checks and parses the RTP header before taking lock_, then updates what reports say about the
// peer and passes the payload to the jitter buffer.
int Engine::ReceivedRTPPacket(int channel, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (p == nullptr || length < 12 || (p[0] >> 6) != 2) return -1;
  // The low four bits count contributing sources of four bytes each: two of them make a header of
  // 20 bytes.
  std::size_t header = 12 + 4 * static_cast<std::size_t>(p[0] & 0x0F);
  if (length < header) return -1;
  if (p[0] & 0x10) {  // header extension
    // The four bytes of the extension's own header must be present before its length field is read
    // from them.
    if (length < header + 4) return -1;
    header += 4 + 4 * static_cast<std::size_t>(Be16(p + header + 2));
    if (length < header) return -1;
  }
  std::size_t end = length;
  if (p[0] & 0x20) {  // padding
    // The last byte gives the padding length, itself included, so 0 is invalid; it may not reach
    // back into the header.
    const std::size_t pad = p[length - 1];
    if (pad == 0 || pad > end - header) return -1;
    end -= pad;
  }
  webrtc::RTPHeader rtp;
  rtp.markerBit = (p[1] & 0x80) != 0;
  rtp.payloadType = p[1] & 0x7F;
  rtp.sequenceNumber = static_cast<std::uint16_t>(Be16(p + 2));
  rtp.timestamp = Be32(p + 4);
  rtp.ssrc = Be32(p + 8);
  rtp.headerLength = header;
  std::lock_guard<std::mutex> guard(lock_);
  Channel* c = Find(channel);
  if (c == nullptr) return -1;
  // A packet for a channel that is not receiving is dropped without being an error.
  if (!c->receiving) return 0;
  // The signed 16-bit difference survives the wrap: after 65535, number 2 differs by 3 and counts
  // as newer, while a late 65530 after 2 differs by -8 and does not.
  if (!c->haveRemote || static_cast<std::int16_t>(rtp.sequenceNumber - c->highestSequence) > 0) {
    c->highestSequence = rtp.sequenceNumber;
  }
  c->haveRemote = true;
  c->remoteSsrc = rtp.ssrc;
  ++c->packetsReceived;
  // A packet without payload still took a sequence number, so the jitter buffer is told of it and
  // does not count it as lost.
  if (end == header) {
    c->neteq->InsertEmptyPacket(rtp);
    return 0;
  }
  return c->neteq->InsertPacket(rtp, rtc::ArrayView<const std::uint8_t>(p + header, end - header)) == 0 ? 0 : -1;
}

// Walks through the RTCP packets joined in one datagram and passes application packets to the
// channel's observer. Other types are checked for form and skipped.
int Engine::ReceivedRTCPPacket(int channel, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (p == nullptr) return -1;
  std::vector<AppPacket> apps;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Channel* c = Find(channel);
    if (c == nullptr) return -1;
    std::size_t at = 0;
    // The size check below keeps at from passing length, so this subtraction cannot go below zero.
    while (length - at >= 4) {
      const std::uint8_t* q = p + at;
      if ((q[0] >> 6) != 2) return -1;
      // The length field counts 32-bit words less one: a value of 2 means 12 bytes.
      const std::size_t size = 4 * (Be16(q + 2) + 1);
      if (size > length - at) return -1;
      std::size_t body = size;
      if (q[0] & 0x20) {
        const std::size_t pad = q[size - 1];
        if (pad == 0 || pad > size - 4) return -1;
        body -= pad;
      }
      // Type 204 is an application packet. It needs 12 bytes before its data: the header, the
      // sender's SSRC and the four-byte name.
      if (q[1] == 204 && body >= 12 && c->rtcpObserver != nullptr) {
        AppPacket app{c->rtcpObserver, channel, static_cast<std::uint8_t>(q[0] & 0x1F), Be32(q + 8),
                      std::vector<std::uint8_t>(q + 12, q + body)};
        // The observer takes the length as 16 bits, so longer data is left out rather than cut.
        if (app.data.size() <= 0xFFFF) apps.push_back(std::move(app));
      }
      at += size;
    }
    // One to three leftover bytes make the whole datagram invalid. Observers are called only after
    // this loop, so nothing from a refused datagram reaches them.
    if (at != length) return -1;
  }
  std::lock_guard<std::recursive_mutex> delivering(rtcpCallLock_);
  for (const AppPacket& app : apps) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      Channel* c = Find(app.channel);
      // The observer may have been deregistered, or the channel deleted, since the packets were
      // collected. lock_ is released again before the call.
      if (c == nullptr || c->rtcpObserver != app.observer) continue;
    }
    app.observer->OnApplicationDataReceived(app.channel, app.subType, app.name, app.data.data(),
                                            static_cast<std::uint16_t>(app.data.size()));
  }
  return 0;
}

// Checks and queues a key press; the capture steps then send it through SendEvents. Several may be
// queued, and they go out one after another.
int Engine::SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs, int attenuationDb) {
  // Out of band only (RFC 4733); events 0 to 255, 100 ms to 60 s, 0 to 36 dB.
  if (!outOfBand || eventCode < 0 || eventCode > 255 || lengthMs < 100 || lengthMs > 60000 || attenuationDb < 0 ||
      attenuationDb > 36) {
    return -1;
  }
  std::lock_guard<std::mutex> guard(lock_);
  Channel* c = Find(channel);
  if (c == nullptr || !c->sending) return -1;
  TelephoneEvent e;
  e.event = eventCode;
  // 100 ms become 800 units of the 8 kHz event clock.
  e.lengthSamples = lengthMs * kEventClock / 1000;
  e.volume = attenuationDb;
  e.timestamp = c->timestamp;
  c->events.push_back(e);
  return 0;
}

// Plays a key tone in the local speaker only; nothing is sent. It takes just the 16 keypad events,
// where SendTelephoneEvent takes 0 to 255.
int Engine::PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) {
  int low = 0, high = 0;
  if (!DtmfFrequencies(eventCode, &low, &high) || lengthMs < 100 || lengthMs > 60000 || attenuationDb < 0 ||
      attenuationDb > 36) {
    return -1;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (!initialized_) return -1;
  // Without devices no playout step would ever use up the tone, so it is accepted and dropped.
  if (noDevices_) return 0;
  LocalTone tone;
  tone.low = low;
  tone.high = high;
  // Each of the two frequencies at half of full scale less the attenuation.
  tone.amplitude = 0.5 * 32767.0 * std::pow(10.0, -attenuationDb / 20.0) * 0.5;
  tone.samplesLeft = static_cast<std::size_t>(lengthMs) * kRate / 1000;
  tones_.push_back(tone);
  return 0;
}

}  // namespace

// Returns the maker held before, so a caller can put it back later. Init is where the maker is
// used, so engines already initialised keep the module they have.
AudioDeviceModuleMaker SetAudioDeviceModuleMaker(AudioDeviceModuleMaker maker) {
  std::lock_guard<std::mutex> guard(g_admLock);
  std::swap(g_admMaker, maker);
  return maker;
}

// Gives an engine that still needs Init: until then CreateChannel fails and the audio steps do
// nothing.
std::unique_ptr<VoiceEngineImpl> VoiceEngineImpl::Create() {
  vexa::engine::QuietSubstrateLog();
  return std::make_unique<Engine>();
}

}  // namespace voe
