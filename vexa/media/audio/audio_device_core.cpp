/*
 * Lists the Windows audio endpoints, selects one for playout and one for recording, and opens
 * their volume controls. Both directions share the same helpers, where the flow argument decides
 * which set of members is used. The usual path is Init, a device selection, then InitSpeaker or
 * InitMicrophone; a selection also records how it was made, so that initialising can resolve the
 * endpoint afresh. lock_ guards the flags, lists and devices, while volumeLock_ guards the volume
 * interfaces and is taken second. Most calls answer 0 for success and -1 for failure.
 */
#include "vexa/media/audio/audio_device_core.h"

#include <cstring>
#include <string>

#include "platform/ui/core_dispatcher.h"
#include "vexa/system/dispatcher_holders.h"

namespace voe {

namespace audio = platform::media::audio;
using platform::com::Failed;
using platform::com::S_OK;

namespace {

constexpr std::size_t kWideNameChars = 260;  // with the terminator

std::u16string NotAvailable() { return u"<Device not available>"; }

// Keeps at most 259 UTF-16 units, leaving room for the terminator in the 260 counted by
// kWideNameChars. A cut may split a surrogate pair; CopyUtf8Bounded writes the half that remains
// as U+FFFD.
std::u16string CutWide(std::u16string text) {
  if (text.size() > kWideNameChars - 1) text.resize(kWideNameChars - 1);
  return text;
}

// The endpoint's friendly name, or "<Device not available>".
std::u16string FriendlyName(IMMDevice* device) {
  IPropertyStore* raw = nullptr;
  if (Failed(device->OpenPropertyStore(STGM_READ, &raw)) || raw == nullptr) return NotAvailable();
  auto store = platform::com::ComPtr<IPropertyStore>::Adopt(raw);
  PROPVARIANT value;
  // The type must be tested before the value is read as a string below, because std::get throws
  // when the variant holds another type. A name of any other type is treated like a failed read.
  if (Failed(store->GetValue(PKEY_Device_FriendlyName, &value)) ||
      platform::com::PropVariantType(value) != platform::com::VT_LPWSTR) {
    return NotAvailable();
  }
  return CutWide(std::get<std::u16string>(value));
}

// The endpoint's id when GetId answers exactly S_OK, else
// "<Device not available>".
std::u16string EndpointId(IMMDevice* device) {
  char16_t* id = nullptr;
  if (device->GetId(&id) != S_OK || id == nullptr) return NotAvailable();
  // The text is copied before the id is freed: GetId allocates the string and leaves the caller to
  // release it.
  std::u16string text(id);
  platform::com::CoTaskMemFree(id);
  return CutWide(std::move(text));
}

// Lets the compiler deduce the interface type. COM calls return an interface pointer with a
// reference already counted for the caller, so the pointer is adopted and not counted again.
template <class T>
platform::com::ComPtr<T> Adopt(T* raw) {
  return platform::com::ComPtr<T>::Adopt(raw);
}

// Appends one to four bytes at buf[n] and advances n, with no bounds check: the caller provides
// room for four. U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC and U+1F600 becomes F0 9F 98 80.
void AppendUtf8(char32_t c, char* buf, std::size_t& n) {
  if (c < 0x80) {
    buf[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (c >> 6));
    buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (c >> 12));
    buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (c >> 18));
    buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Writes the longest run of whole characters that fits, and ends it with a terminator unless there
// is no buffer at all. With bytes = 4, "aéb" gives "aé": one byte, two bytes and the terminator
// fill the buffer, and the b is dropped.
void CopyUtf8Bounded(std::u16string_view text, char* out, std::size_t bytes) {
  if (out == nullptr || bytes == 0) return;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra increment skips the second half, which is already used.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // An unpaired half has no valid UTF-8 form, so the replacement character takes its place.
      c = 0xFFFD;
    }
    // An embedded null ends the copy, as a reader of the C string would stop there anyway.
    if (c == 0) break;
    char encoded[4];
    std::size_t n = 0;
    AppendUtf8(c, encoded, n);
    if (used + n + 1 > bytes) break;  // the character and the terminator must fit
    std::memcpy(out + used, encoded, n);
    used += n;
  }
  out[used] = '\0';
}

AudioDeviceWindowsCore::AudioDeviceWindowsCore(int32_t id) : id_(id) {
  for (int i = 0; i < 7; ++i) {
    // The capture shutdown event is manual reset: three threads wait on it.
    events_[i] = platform::sync::Event::Create(i == 5, false);
  }
  // Without a dispatcher the enumerator stays null. Init still succeeds then, but listing and
  // selecting answer -1, which is why the helpers test enumerator_ before using it.
  if (voip::g_coreDispatcher.Get()) enumerator_ = platform::com::MakeCom<CMMDeviceEnumerator>();
}

AudioDeviceWindowsCore::~AudioDeviceWindowsCore() {
  // Calling this again after an explicit Terminate does no harm: once initialized_ is false it
  // returns right after the two stops.
  Terminate();
  // A thread that outlived its stop bound still runs on this object: wait
  // for it before anything goes.
  std::unique_lock<std::mutex> runs(runsLock_);
  runsDone_.wait(runs, [this] { return activeRuns_ == 0; });
  runs.unlock();
  enumerator_.Reset();
}

bool AudioDeviceWindowsCore::CoreAudioIsSupported() {
  platform::Ref<platform::Object> dispatcher = voip::g_coreDispatcher.Get();
  // Without a CoreDispatcher in the holder the answer is no, before any endpoint is touched.
  if (!dispatcher || dynamic_cast<platform::ui::CoreDispatcher*>(dispatcher.get()) == nullptr) return false;
  platform::com::MakeCom<CMMDeviceEnumerator>().Reset();

  AudioDeviceWindowsCore probe(-1);
  bool ok = probe.Init() == 0;
  const int16_t capture = probe.RecordingDevices();
  // A failed listing gives -1, which as uint16_t would be 65535, so the sign is tested before the
  // cast. Zero or a failure skips the loop and leaves ok as it was.
  for (uint16_t i = 0; capture > 0 && i < static_cast<uint16_t>(capture); ++i) {
    bool available = false;
    // The call stands left of "&& ok" so that it still runs after an earlier failure. One failing
    // endpoint makes the final answer false, but the remaining ones are still tried.
    ok = probe.SetRecordingDevice(i) == 0 && ok;
    ok = probe.RecordingIsAvailable(available) == 0 && ok;
    ok = ok && available;
    if (available) ok = probe.InitMicrophone() == 0 && ok;
  }
  const int16_t render = probe.PlayoutDevices();
  for (uint16_t i = 0; render > 0 && i < static_cast<uint16_t>(render); ++i) {
    bool available = false;
    ok = probe.SetPlayoutDevice(i) == 0 && ok;
    ok = probe.PlayoutIsAvailable(available) == 0 && ok;
    ok = ok && available;
    if (available) ok = probe.InitSpeaker() == 0 && ok;
  }
  ok = probe.Terminate() == 0 && ok;
  return ok;
}

int32_t AudioDeviceWindowsCore::ActiveAudioLayer(AudioLayer& layer) const {
  layer = AudioLayer::kWindowsCoreAudio;
  return 0;
}

// --- Init and Terminate ---

void AudioDeviceWindowsCore::WalkEndpoints(EDataFlow flow) {
  // Visits endpoints in every state, not just the active ones that RefreshList lists. The first
  // failing call ends the walk quietly, and Init succeeds regardless.
  if (!enumerator_) return;
  IMMDeviceCollection* rawList = nullptr;
  if (Failed(enumerator_->EnumAudioEndpoints(flow, DEVICE_STATEMASK_ALL, &rawList))) return;
  auto list = Adopt(rawList);
  uint32_t count = 0;
  if (Failed(list->GetCount(&count))) return;
  for (uint32_t i = 0; i < count; ++i) {
    IMMDevice* rawDevice = nullptr;
    if (Failed(list->Item(i, &rawDevice))) return;
    auto device = Adopt(rawDevice);
    char16_t* id = nullptr;
    if (Failed(device->GetId(&id))) return;
    platform::com::CoTaskMemFree(id);
    IPropertyStore* rawStore = nullptr;
    if (Failed(device->OpenPropertyStore(STGM_READ, &rawStore))) return;
    auto store = Adopt(rawStore);
    PROPVARIANT name;
    if (Failed(store->GetValue(PKEY_Device_FriendlyName, &name))) return;
    uint32_t state = 0;
    if (Failed(device->GetState(&state))) return;
    void* rawVolume = nullptr;
    if (Failed(device->Activate(audio::IID_IAudioEndpointVolume, audio::CLSCTX_ALL, nullptr, &rawVolume))) return;
    auto volume = Adopt(static_cast<audio::IAudioEndpointVolume*>(rawVolume));
    uint32_t mask = 0;
    uint32_t channels = 0;
    if (Failed(volume->QueryHardwareSupport(&mask))) return;
    if (Failed(volume->GetChannelCount(&channels))) return;
    // The volume range and steps are requested only from endpoints that report a hardware volume
    // control.
    if (mask & audio::ENDPOINT_HARDWARE_SUPPORT_VOLUME) {
      float lo = 0, hi = 0, step = 0;
      uint32_t stepIndex = 0, steps = 0;
      if (Failed(volume->GetVolumeRange(&lo, &hi, &step))) return;
      if (Failed(volume->GetVolumeStepInfo(&stepIndex, &steps))) return;
    }
  }
}

int32_t AudioDeviceWindowsCore::Init() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A repeated Init changes nothing; in particular it keeps the warning and error counters, which
  // only a first Init or one after Terminate resets.
  if (initialized_) return 0;
  playoutWarning_ = 0;
  playoutError_ = 0;
  recordingWarning_ = 0;
  recordingError_ = 0;
  WalkEndpoints(eRender);
  WalkEndpoints(eCapture);
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::Terminate() {
  // The stream threads use the clients released below: stop them first.
  StopPlayout();
  StopRecording();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // This test comes after the stops, so both streams are stopped even on an object that was never
  // initialised.
  if (!initialized_) return 0;
  initialized_ = false;
  speakerInitialized_ = false;
  microphoneInitialized_ = false;
  playing_ = false;
  recording_ = false;
  renderList_.Reset();
  captureList_.Reset();
  // With the devices gone, InitSpeaker and InitMicrophone answer -1 after a new Init until a
  // device is selected again.
  outputDevice_.Reset();
  inputDevice_.Reset();
  clientOut_.Reset();
  clientIn_.Reset();
  renderClient_.Reset();
  captureClient_.Reset();
  // Taken while lock_ is held, in the same order as in InitEndpoint. Code that took the two in the
  // opposite order could deadlock with these.
  std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
  renderVolume_.Reset();
  captureVolume_.Reset();
  return 0;
}

bool AudioDeviceWindowsCore::Initialized() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return initialized_;
}

// --- Lists and names ---

int16_t AudioDeviceWindowsCore::RefreshList(EDataFlow flow) {
  // The caller holds lock_. A failed enumeration keeps the previous list, while a successful one
  // replaces it, so an index is meaningful only against the latest list.
  if (!enumerator_) return -1;
  IMMDeviceCollection* raw = nullptr;
  if (Failed(enumerator_->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &raw))) return -1;
  auto& list = flow == eRender ? renderList_ : captureList_;
  list = Adopt(raw);
  uint32_t count = 0;
  if (Failed(list->GetCount(&count))) return -1;
  return static_cast<int16_t>(count);
}

int16_t AudioDeviceWindowsCore::PlayoutDevices() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return RefreshList(eRender);
}

int16_t AudioDeviceWindowsCore::RecordingDevices() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return RefreshList(eCapture);
}

int32_t AudioDeviceWindowsCore::DeviceName(EDataFlow flow, uint16_t index, char* name, char* guid) {
  const int n = flow == eRender ? PlayoutDevices() : RecordingDevices();
  // The reserved index asks for the default communications endpoint. It is checked as position 0,
  // so it needs at least one active endpoint; a failed count of -1 rejects every index.
  const bool communications = index == kDefaultCommunicationIndex;
  const int position = communications ? 0 : index;
  if (position > n - 1 || name == nullptr) return -1;
  // Both buffers must hold kNameBytes, as they are cleared in full. The earlier return for a bad
  // index or a null name leaves them untouched.
  std::memset(name, 0, kNameBytes);
  if (guid != nullptr) std::memset(guid, 0, kNameBytes);

  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto lookUp = [&]() -> ComPtr<IMMDevice> {
    IMMDevice* raw = nullptr;
    if (communications) {
      if (!enumerator_ || Failed(enumerator_->GetDefaultAudioEndpoint(flow, eCommunications, &raw))) return nullptr;
    } else {
      auto& list = flow == eRender ? renderList_ : captureList_;
      if (!list || Failed(list->Item(position, &raw))) return nullptr;
    }
    return Adopt(raw);
  };
  // The name and the id each use their own lookup. If this one fails, the name stays empty and the
  // call goes on; only a failure of the second lookup returns -1.
  if (ComPtr<IMMDevice> device = lookUp()) CopyUtf8Bounded(FriendlyName(device.Get()), name, kNameBytes);
  ComPtr<IMMDevice> device = lookUp();
  if (!device) return -1;
  const std::u16string id = EndpointId(device.Get());
  if (guid != nullptr) CopyUtf8Bounded(id, guid, kNameBytes);
  return 0;
}

int32_t AudioDeviceWindowsCore::PlayoutDeviceName(uint16_t index, char name[kNameBytes], char guid[kNameBytes]) {
  return DeviceName(eRender, index, name, guid);
}

int32_t AudioDeviceWindowsCore::RecordingDeviceName(uint16_t index, char name[kNameBytes], char guid[kNameBytes]) {
  return DeviceName(eCapture, index, name, guid);
}

// --- Selection ---

int32_t AudioDeviceWindowsCore::SelectByIndex(EDataFlow flow, uint16_t index) {
  const bool render = flow == eRender;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The endpoint cannot be switched under an initialised stream.
    if (render ? playoutInitialized_ : recordingInitialized_) return -1;
  }
  const int n = render ? PlayoutDevices() : RecordingDevices();
  // With two endpoints only 0 and 1 pass. A failed count of -1 refuses every index.
  if (static_cast<int>(index) >= n) return -1;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& device = render ? outputDevice_ : inputDevice_;
  auto& list = render ? renderList_ : captureList_;
  device.Reset();  // a failed selection leaves none
  IMMDevice* raw = nullptr;
  if (!list || Failed(list->Item(index, &raw))) return -1;
  device = Adopt(raw);
  (void)FriendlyName(device.Get());
  Selection& sel = render ? output_ : input_;
  // The choice is recorded only once the endpoint is in hand. After a failure the old record
  // remains, but InitEndpoint does not use it because the device is null.
  sel.usingIndex = true;
  sel.index = index;
  return 0;
}

int32_t AudioDeviceWindowsCore::SelectByRole(EDataFlow flow, int32_t role) {
  const bool render = flow == eRender;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (render ? playoutInitialized_ : recordingInitialized_) return -1;
  // Any role other than kDefaultDevice selects the communications endpoint; InitEndpoint applies
  // the same mapping when it resolves the role again.
  const ERole platformRole = role == kDefaultDevice ? eConsole : eCommunications;
  (void)RefreshList(flow);  // a failure is ignored
  auto& device = render ? outputDevice_ : inputDevice_;
  device.Reset();
  IMMDevice* raw = nullptr;
  if (!enumerator_ || Failed(enumerator_->GetDefaultAudioEndpoint(flow, platformRole, &raw))) return -1;
  device = Adopt(raw);
  (void)FriendlyName(device.Get());
  Selection& sel = render ? output_ : input_;
  sel.usingIndex = false;
  sel.role = role;
  return 0;
}

// The argument type picks the overload: a WindowsDeviceType selects by role, a uint16_t by
// position in the active list. A plain integer therefore needs the right type at the call.
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(WindowsDeviceType device) { return SelectByRole(eRender, device); }
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(uint16_t index) { return SelectByIndex(eRender, index); }
int32_t AudioDeviceWindowsCore::SetRecordingDevice(WindowsDeviceType device) { return SelectByRole(eCapture, device); }
int32_t AudioDeviceWindowsCore::SetRecordingDevice(uint16_t index) { return SelectByIndex(eCapture, index); }

// --- Speaker and microphone ---

int32_t AudioDeviceWindowsCore::InitEndpoint(EDataFlow flow) {
  const bool render = flow == eRender;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& device = render ? outputDevice_ : inputDevice_;
  // The device held so far only proves that a selection succeeded; it is replaced below. A running
  // stream blocks this, since its endpoint would change underneath it.
  if ((render ? playing_ : recording_) || !device) return -1;
  const Selection& sel = render ? output_ : input_;
  if (sel.usingIndex) {
    // The list may have shrunk since the selection, so the stored index is checked against a fresh
    // count. With index 2 and two endpoints left, the call fails and the old device is kept.
    const int n = RefreshList(flow);
    if (static_cast<int>(sel.index) > n - 1) return -1;
  }
  // Resolve the endpoint again: a new default or list takes effect here.
  device.Reset();
  IMMDevice* raw = nullptr;
  HRESULT hr;
  if (sel.usingIndex) {
    auto& list = render ? renderList_ : captureList_;
    hr = list ? list->Item(sel.index, &raw) : platform::com::E_FAIL;
  } else {
    hr = enumerator_ ? enumerator_->GetDefaultAudioEndpoint(flow, sel.role == kDefaultDevice ? eConsole : eCommunications,
                                                            &raw)
                     : platform::com::E_FAIL;
  }
  // From here a failure leaves no device, so a new selection is needed before initialising can
  // succeed.
  if (Failed(hr) || raw == nullptr) return -1;
  device = Adopt(raw);

  {
    std::lock_guard<std::recursive_mutex> volumeGuard(volumeLock_);
    auto& volume = render ? renderVolume_ : captureVolume_;
    // Dropped before the new one is requested, so a failed Activate cannot leave the volume calls
    // working on the previous endpoint.
    volume.Reset();
    void* rawVolume = nullptr;
    if (Failed(device->Activate(audio::IID_IAudioEndpointVolume, audio::CLSCTX_ALL, nullptr, &rawVolume)) ||
        rawVolume == nullptr) {
      // Still initialised (the owner relies on that); the volume calls fail
      // and the error counter tells.
      (render ? playoutError_ : recordingError_) = 1;
    } else {
      volume = Adopt(static_cast<audio::IAudioEndpointVolume*>(rawVolume));
    }
  }
  (render ? speakerInitialized_ : microphoneInitialized_) = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::InitSpeaker() { return InitEndpoint(eRender); }
int32_t AudioDeviceWindowsCore::InitMicrophone() { return InitEndpoint(eCapture); }

bool AudioDeviceWindowsCore::SpeakerIsInitialized() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return speakerInitialized_;
}

bool AudioDeviceWindowsCore::MicrophoneIsInitialized() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return microphoneInitialized_;
}

int32_t AudioDeviceWindowsCore::SpeakerIsAvailable(bool& available) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Available means that a device is held; the hardware is not queried. On -1 the caller's
  // variable keeps its old value.
  if (!outputDevice_) return -1;
  available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneIsAvailable(bool& available) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!inputDevice_) return -1;
  available = true;
  return 0;
}

// Depends on the selected device alone, so it can report true even when InitEndpoint obtained no
// volume interface.
int32_t AudioDeviceWindowsCore::SpeakerVolumeIsAvailable(bool& available) { return SpeakerIsAvailable(available); }

// --- Stream flags ---

bool AudioDeviceWindowsCore::PlayoutIsInitialized() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playoutInitialized_;
}

bool AudioDeviceWindowsCore::RecordingIsInitialized() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return recordingInitialized_;
}

bool AudioDeviceWindowsCore::Playing() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playing_;
}

bool AudioDeviceWindowsCore::Recording() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return recording_;
}

// --- Fixed answers ---

int32_t AudioDeviceWindowsCore::SetWaveOutVolume(uint16_t, uint16_t) { return -1; }
// Like the other calls in this group that answer -1, it leaves its output arguments unwritten, so
// callers must check the result before reading them.
int32_t AudioDeviceWindowsCore::WaveOutVolume(uint16_t&, uint16_t&) const { return -1; }
int32_t AudioDeviceWindowsCore::RecordingFromWavFile(const char*) { return -1; }

// Answers successfully that there is no boost, whereas setting or reading the boost fails with -1.
int32_t AudioDeviceWindowsCore::MicrophoneBoostIsAvailable(bool& available) {
  available = false;
  return 0;
}
int32_t AudioDeviceWindowsCore::SetMicrophoneBoost(bool) { return -1; }
int32_t AudioDeviceWindowsCore::MicrophoneBoost(bool&) const { return -1; }

// Stereo is reported for both directions without asking the endpoint, so the answer is the same
// with no device selected.
int32_t AudioDeviceWindowsCore::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceWindowsCore::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::SetRecordingSampleRate(uint32_t) { return -1; }
int32_t AudioDeviceWindowsCore::SetPlayoutSampleRate(uint32_t) { return -1; }
int32_t AudioDeviceWindowsCore::SetLoudspeakerStatus(bool) { return -1; }
int32_t AudioDeviceWindowsCore::GetLoudspeakerStatus(bool&) const { return -1; }
int32_t AudioDeviceWindowsCore::ResetAudioDevice() { return -1; }
int32_t AudioDeviceWindowsCore::SoundDeviceControl(unsigned, unsigned, unsigned, unsigned) { return -1; }
int32_t AudioDeviceWindowsCore::EnableBuiltInAEC(bool) { return -1; }
bool AudioDeviceWindowsCore::BuiltInAECIsEnabled() const { return false; }

// --- Counters ---

bool AudioDeviceWindowsCore::PlayoutWarning() const { return playoutWarning_ != 0; }
// Any nonzero count reads as true. An error raised by InitEndpoint survives a later successful
// InitEndpoint; clearing it, or an Init after Terminate, sets it back to zero.
bool AudioDeviceWindowsCore::PlayoutError() const { return playoutError_ != 0; }
bool AudioDeviceWindowsCore::RecordingWarning() const { return recordingWarning_ != 0; }
bool AudioDeviceWindowsCore::RecordingError() const { return recordingError_ != 0; }
void AudioDeviceWindowsCore::ClearPlayoutWarning() { playoutWarning_ = 0; }
void AudioDeviceWindowsCore::ClearPlayoutError() { playoutError_ = 0; }
void AudioDeviceWindowsCore::ClearRecordingWarning() { recordingWarning_ = 0; }
void AudioDeviceWindowsCore::ClearRecordingError() { recordingError_ = 0; }

// --- Buffer and observer ---

void AudioDeviceWindowsCore::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The buffer is not owned and is not deleted by the destructor, so it must stay alive while
  // attached. Passing null detaches it.
  buffer_ = buffer;
  if (buffer_ == nullptr) return;
  // Zero rates and channel counts make sure that no format from an earlier use carries over.
  buffer_->SetRecordingSampleRate(0);
  buffer_->SetPlayoutSampleRate(0);
  buffer_->SetRecordingChannels(0);
  buffer_->SetPlayoutChannels(0);
}

// The observer is neither stored nor called.
void AudioDeviceWindowsCore::RegisterEventObserver(AudioDeviceObserver*) {}

void AudioDeviceWindowsCore::SetStreamStateForTesting(bool playoutInitialized, bool recordingInitialized, bool playing,
                                                      bool recording) {
  // Sets the flags without starting a stream, which exercises the guards: playing makes
  // InitSpeaker answer -1, and playoutInitialized makes SetPlayoutDevice do so.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  playoutInitialized_ = playoutInitialized;
  recordingInitialized_ = recordingInitialized;
  playing_ = playing;
  recording_ = recording;
}

}  // namespace voe
