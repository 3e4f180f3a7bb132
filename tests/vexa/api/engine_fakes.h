// Fake voice and video wrappers for the engine's suites, installed as the
// engine's makers for the life of an EngineFakes object. Each answers from
// its script and records the device-event face it was given; the live ones
// are reachable so tests can raise device events through them.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vexa/api/call_session_base.h"
#include "vexa/call/engine_wrappers.h"

namespace vexa_test {

// One entry of a scripted device list. Its position in the vector is the index that the name
// lookups take.
struct Device {
  std::string name;
  std::string id;
};

// What the fakes answer.
struct WrapperScript {
  // The two make flags decide whether a maker returns a wrapper at all, and the two init values
  // are handed back unchanged by the wrapper's own init call. Together they let a test stop
  // creation at four different points.
  bool makeVoice = true;
  int voiceInit = 0;
  bool makeVideo = true;
  int videoInit = 0;
  std::vector<Device> recording = {{"Microphone", "mic-1"}};
  std::vector<Device> playout = {{"Speakers", "spk-1"}, {"Headset", "spk-2"}};
  std::vector<Device> cameras = {{"Camera", "cam-1"}};
  int refuse = 0;  // non-zero: every volume, mute and level call answers this
  unsigned micVolume = 120;
  unsigned speakerVolume = 200;
};

// Reads the script through a pointer on each call, so a test can change the answers after the
// engine exists. Volumes are written back into the script and outlive the wrapper; the mute flags,
// the loudspeaker flag and the selected devices belong to this one object.
class FakeVoice : public voip::VoiceWrapper {
 public:
  // The script is borrowed and must outlive the wrapper.
  explicit FakeVoice(WrapperScript* script) : script_(script) {}
  int Init(bool noDevices) override {
    // The flag is stored before the result is returned, so it is recorded even when the scripted
    // init fails.
    noDevices_ = noDevices;
    return script_->voiceInit;
  }
  bool HasDevices() const override { return !noDevices_; }
  // The observer is only borrowed, and null clears it.
  void SetDeviceObserver(voip::IVoEDeviceObserver* observer) override { observer_ = observer; }
  voip::IVoEDeviceObserver* Observer() const { return observer_; }

  // Counts come straight from the script and ignore the no-devices flag, so a count of zero for an
  // engine without devices is the engine's own doing.
  int GetNumOfRecordingDevices(int* count) override { return Count(script_->recording, count); }
  int GetNumOfPlayoutDevices(int* count) override { return Count(script_->playout, count); }
  int GetDeviceName(int kind, int index, std::string* name, std::string* id) override {
    // Every kind other than 0 reads the playout list. Invalid kinds are not refused here, so a
    // refusal seen by a test comes from the engine.
    const auto& list = kind == 0 ? script_->recording : script_->playout;
    // The size is cast to int so that a negative index is compared as negative. With two playout
    // devices, index 1 is answered and index 2 gives -1 with both outputs untouched. The refuse
    // value plays no part in this call.
    if (index < 0 || index >= static_cast<int>(list.size())) return -1;
    *name = list[index].name;
    *id = list[index].id;
    return 0;
  }
  int SetDevice(int kind, const char* id) override {
    // The id is copied into a string, so the caller's buffer may go away afterwards. The kind is
    // not checked, and a later choice for the same kind replaces the earlier one.
    selected[kind] = id;
    return 0;
  }
  int SetMicVolume(unsigned v) override { return Store(&script_->micVolume, v); }
  int SetSpeakerVolume(unsigned v) override { return Store(&script_->speakerVolume, v); }
  int GetMicVolume(unsigned* v) override { return Load(script_->micVolume, v); }
  int GetSpeakerVolume(unsigned* v) override { return Load(script_->speakerVolume, v); }
  int SetSystemInputMute(bool m) override { return Store(&inputMute_, m); }
  int SetSystemOutputMute(bool m) override { return Store(&outputMute_, m); }
  int GetSystemInputMute(bool* m) override { return Load(inputMute_, m); }
  int GetSystemOutputMute(bool* m) override { return Load(outputMute_, m); }
  // The suffix matters: Load deduces one type from both arguments, and a plain 7 would deduce int
  // against an unsigned pointer and not compile.
  int GetSpeechInputLevel(unsigned* level) override { return Load(7u, level); }
  int GetSpeechOutputLevel(int channel, unsigned* level) override {
    // Only channel -1 answers 9, so a test that sees 9 knows the engine asked for the level over
    // all channels and not for one of them.
    return Load(channel == -1 ? 9u : 0u, level);
  }
  int SetLoudspeakerStatus(bool on) override { return Store(&loudspeaker_, on); }
  int GetLoudspeakerStatus(bool* on) override { return Load(loudspeaker_, on); }

  std::map<int, std::string> selected;

 private:
  int Count(const std::vector<Device>& list, int* count) {
    // A refusal returns before the output is written. A zero that a test finds there was therefore
    // put in by the engine.
    if (script_->refuse != 0) return script_->refuse;
    *count = static_cast<int>(list.size());
    return 0;
  }
  // The field and the value must have the same type, because T is deduced from both. A refusal
  // leaves the field as it was.
  template <class T>
  int Store(T* field, T value) {
    if (script_->refuse != 0) return script_->refuse;
    *field = value;
    return 0;
  }
  template <class T>
  int Load(T value, T* out) {
    if (script_->refuse != 0) return script_->refuse;
    *out = value;
    return 0;
  }

  WrapperScript* script_;
  bool noDevices_ = false;
  // The two mute flags start out different, so a getter that reads the wrong one is noticed before
  // either has been set.
  bool inputMute_ = false;
  bool outputMute_ = true;
  bool loudspeaker_ = true;
  voip::IVoEDeviceObserver* observer_ = nullptr;
};

// The camera side of the same script. Here the refuse value reaches only the camera count and the
// capture parameters; choosing a camera, looking up a name and changing the renders go ahead
// regardless.
class FakeVideo : public voip::VideoWrapper {
 public:
  explicit FakeVideo(WrapperScript* script) : script_(script) {}
  void SetNoDevices(bool noDevices) override { noDevices_ = noDevices; }
  bool HasDevices() const override { return !noDevices_; }
  int InitBase() override { return script_->videoInit; }
  void RegisterCaptureObserver() override { captureObserver = true; }
  // The parameter hides the member of the same name, so this-> is required.
  void SetVoiceEngine(voip::VoiceWrapper* voice) override { this->voice = voice; }
  void SetDeviceObserver(voip::IViEDeviceObserver* observer) override { observer_ = observer; }
  voip::IViEDeviceObserver* Observer() const { return observer_; }
  int NumberOfCaptureDevices() override {
    // The count and the error share one return value: a refusal of -7 comes back as -7 in the
    // place of a count, and the caller has to tell them apart by sign.
    return script_->refuse != 0 ? script_->refuse : static_cast<int>(script_->cameras.size());
  }
  int GetCameraName(int index, std::string* name, std::string* id) override {
    if (index < 0 || index >= static_cast<int>(script_->cameras.size())) return -1;
    *name = script_->cameras[index].name;
    *id = script_->cameras[index].id;
    return 0;
  }
  int SetCamera(const char* id) override {
    camera = id;
    return 0;
  }
  int SetCaptureDeviceParams(const char* id, unsigned idLength, const char* title, int window, int x,
                             int y) override {
    // The id is taken by length and needs no terminator, and a null title becomes an empty field.
    // For "cam-1", "title", 1, 2, 3 the text is "cam-1|title|1,2,3". It is recorded even when the
    // call then answers with a refusal.
    params = std::string(id, idLength) + "|" + (title ? title : "") + "|" + std::to_string(window) + "," +
             std::to_string(x) + "," + std::to_string(y);
    return script_->refuse;
  }
  void AddLocalRender(voip::IVoIP_VideoRender* render) override { renders.push_back(render); }
  // Removes every equal pointer, so a render added twice is gone after one removal; an unknown
  // pointer changes nothing.
  void RemoveLocalRender(voip::IVoIP_VideoRender* render) override { std::erase(renders, render); }

  bool captureObserver = false;
  voip::VoiceWrapper* voice = nullptr;
  std::string camera;
  std::string params;
  std::vector<voip::IVoIP_VideoRender*> renders;

 private:
  WrapperScript* script_;
  bool noDevices_ = false;
  voip::IViEDeviceObserver* observer_ = nullptr;
};

// Installs the fake makers; the last wrappers made stay reachable.
class EngineFakes {
 public:
  // Both makers capture this object, so it must stay alive and in place while they are installed;
  // that is why copying is deleted. The makers that were there before are kept for the destructor.
  EngineFakes() {
    previousVoice_ = voip::SetVoiceWrapperMaker([this]() -> std::unique_ptr<voip::VoiceWrapper> {
      // A refused wrapper returns before the pointer and the counter change, so the counter holds
      // only voice wrappers really made.
      if (!script.makeVoice) return nullptr;
      auto voice = std::make_unique<FakeVoice>(&script);
      // The plain pointer is taken before ownership passes to the engine. It dangles once that
      // engine has dropped its wrappers, so tests may use it only while the engine lives.
      lastVoice = voice.get();
      ++made;
      return voice;
    });
    previousVideo_ = voip::SetVideoWrapperMaker([this]() -> std::unique_ptr<voip::VideoWrapper> {
      if (!script.makeVideo) return nullptr;
      auto video = std::make_unique<FakeVideo>(&script);
      lastVideo = video.get();
      return video;
    });
    voip::ResetMediaCapsForTest();
  }
  ~EngineFakes() {
    // Puts the earlier makers back. Objects of this class can be nested, provided they are
    // destroyed in the reverse order of their construction.
    voip::SetVoiceWrapperMaker(std::move(previousVoice_));
    voip::SetVideoWrapperMaker(std::move(previousVideo_));
  }
  EngineFakes(const EngineFakes&) = delete;
  EngineFakes& operator=(const EngineFakes&) = delete;

  WrapperScript script;
  // Atomic, so that a maker may run on an engine thread while the test reads from its own.
  std::atomic<FakeVoice*> lastVoice{nullptr};
  std::atomic<FakeVideo*> lastVideo{nullptr};
  std::atomic<int> made{0};

 private:
  voip::VoiceWrapperMaker previousVoice_;
  voip::VideoWrapperMaker previousVideo_;
};

// A call session that only counts its life.
class CountedSession : public voip::CallSessionBase {
 public:
  // The counter is borrowed and must outlive the session, whose destructor still writes to it.
  explicit CountedSession(std::atomic<int>* live) : live_(live) { ++*live_; }
  ~CountedSession() override { --*live_; }
  int SetObserver(voip::IVoIP_Call_Observer*) override { return 0; }
  int AddPeer(const char*, int) override { return 0; }
  void RemovePeer(const char*) override {}
  int SetStunServer(const char*, const char*) override { return 0; }
  int SetRelayServers(const char*, const char*, int, const std::uint8_t*) override { return 0; }
  int SetProxy(const char*, int, const char*, const char*, const char*) override { return 0; }
  void ProcessSignalling(const char*, const char*) override {}
  int GetCallState(const char*) override { return 0; }
  int StartCall(const char*, int) override { return 0; }
  void StopCall(const char*) override {}
  void StartConnectivity(const char*) override {}
  int GetMediaState(const char*, int*, int*) override { return 0; }
  int SetAudioSend(const char*, bool) override { return 0; }
  int GetAudioSend(const char*) override { return 0; }
  int SetVideoSend(const char*, bool) override { return 0; }
  int GetVideoSend(const char*) override { return 0; }
  int AddLocalRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
  int RemoveLocalRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
  int AddRemoteRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
  int RemoveRemoteRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
  int SendAppPacket(const char*, int, std::uint32_t, const void*, int) override { return 0; }
  int SendDtmf(const char*, int, int) override { return 0; }
  int PlayDtmfTone(const char*, int, int, int) override { return 0; }
  int PlayPcm(const char*, int, void*, int, bool) override { return 0; }
  int StopPcm(const char*) override { return -1; }
  int StopPcmPlayback(const char*) override { return 0; }
  int IsPcmPlaying(const char*) override { return 0; }

 private:
  std::atomic<int>* live_;
};

}  // namespace vexa_test
