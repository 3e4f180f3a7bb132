/*
 * Wraps the voice engine for calls: it starts the engine, sets devices and codecs, and carries
 * packets between engine channels and the transports of their calls. CreateChannel ties a channel
 * to a transport in a locked table; the engine then hands outgoing RTP and RTCP back through
 * SendPacket and SendRTCPPacket, and received application data goes to the same transport. Relays
 * run outside the table lock but are counted, so DeleteChannel can wait for them. Engine events
 * take a separate path and lock to the device observer. The destructor detaches the engine's
 * callbacks before it releases the sub-interfaces.
 */
#include "vexa/call/voe_wrap.h"

#include <cstring>
#include <strings.h>

#include "vexa/system/dispatcher_holders.h"

namespace voip {

namespace {

constexpr std::size_t kNameBytes = 128;
// Marks an id built from the device name, for devices that report no id of their own.
constexpr const char kNameIdPrefix[] = "@name=";

// The relay this thread is inside of (a transport may delete its own
// channel from within a send).
thread_local const void* t_relayEntry = nullptr;

}  // namespace

// Holds a counted use of a table entry for one relay.
class VoEWrap::Relay {
 public:
  // Looks the channel up and counts the use under one lock, so DeleteChannel either sees this
  // relay or has already removed the entry. For an unknown channel entry_ stays null and
  // Transport() gives null.
  Relay(VoEWrap& wrap, int channel) : wrap_(wrap) {
    std::lock_guard<std::mutex> guard(wrap_.channelLock_);
    auto it = wrap_.channels_.find(channel);
    if (it == wrap_.channels_.end()) return;
    entry_ = it->second;
    ++entry_->active;
    // Relays can nest on one thread when a transport sends on another channel from within a send;
    // the previous mark is kept here and put back on leaving.
    outer_ = t_relayEntry;
    t_relayEntry = entry_.get();
  }
  ~Relay() {
    if (!entry_) return;
    t_relayEntry = outer_;
    // The count drops under the lock that the waiter in DeleteChannel tests it with, so no wake-up
    // is lost. The shared pointer keeps the entry valid here even if it has left the table.
    std::lock_guard<std::mutex> guard(wrap_.channelLock_);
    --entry_->active;
    wrap_.relaysDone_.notify_all();
  }
  IExternalTransport* Transport() const { return entry_ ? entry_->transport : nullptr; }

 private:
  VoEWrap& wrap_;
  std::shared_ptr<Entry> entry_;
  const void* outer_ = nullptr;
};

VoEWrap::VoEWrap(voe::VoiceEngine& engine, DebugLookup debug)
    : base_(engine.GetBase()),
      hardware_(engine.GetHardware()),
      volume_(engine.GetVolumeControl()),
      processing_(engine.GetAudioProcessing()),
      codec_(engine.GetCodec()),
      rtp_(engine.GetRtpRtcp()),
      dtmf_(engine.GetDtmf()),
      media_(engine.GetExternalMedia()),
      debug_(std::move(debug)) {
  // Missing lookups are replaced by ones that return the default, so later code can call both
  // without testing them.
  if (!debug_.getString) debug_.getString = [](const char*, const std::string& def) { return def; };
  if (!debug_.getInt) debug_.getInt = [](const char*, std::int32_t def) { return def; };
}

VoEWrap::VoEWrap(std::unique_ptr<voe::VoiceEngine> engine, DebugLookup debug)
    : VoEWrap(*engine, std::move(debug)) {
  // The engine is moved in only after the delegated constructor has taken its interfaces from it.
  // The destructor body releases them before this member deletes the engine.
  ownedEngine_ = std::move(engine);
}

VoEWrap::~VoEWrap() {
  base_->DeRegisterVoiceEngineObserver();
  // The engine outlives the wrapper: its channels stop reaching this object
  // (each deregistration waits for a delivery under way).
  std::map<std::int32_t, std::shared_ptr<Entry>> channels;
  {
    // The table is emptied under the lock, but the deregistrations run without it: a delivery
    // needs this lock to enter and leave its relay, so holding it while waiting for that delivery
    // would deadlock.
    std::lock_guard<std::mutex> guard(channelLock_);
    channels.swap(channels_);
  }
  for (const auto& [id, entry] : channels) {
    rtp_->DeRegisterRTCPObserver(id);
    base_->DeRegisterExternalTransport(id);
  }
  base_->Release();
  hardware_->Release();
  volume_->Release();
  processing_->Release();
  codec_->Release();
  rtp_->Release();
  dtmf_->Release();
  media_->Release();
}

int VoEWrap::Init(bool noDevices) {
  const std::string speaker = debug_.getString("audioFileSpk", "");
  const std::string mic = debug_.getString("audioFileMic", "");
  const std::string trace = debug_.getString("apmFileTrace", "");
  noDevices_ = noDevices;
  // One file name is enough to choose the file-backed layer. The layer is set before the engine's
  // Init, the file names after it.
  if (!speaker.empty() || !mic.empty()) {
    if (hardware_->SetAudioDeviceLayer(voe::kAudioDeviceLayerFile) != 0) return -1;
  }
  if (base_->Init(noDevices) != 0) return -1;
  if (!mic.empty() && hardware_->SetFileDeviceMicrophone(mic.c_str()) != 0) return -1;
  if (!speaker.empty() && hardware_->SetFileDeviceSpeaker(speaker.c_str()) != 0) return -1;
  base_->RegisterVoiceEngineObserver(*this);
  // Without devices neither the debug recording nor the audio processing is started.
  if (!noDevices) {
    if (!trace.empty() && processing_->StartDebugRecording(trace.c_str()) == -1) return -1;
    ApplyAudioProcessing();
  }
  return 0;
}

void VoEWrap::ApplyAudioProcessing() {
  processing_->SetEcStatus(true, voe::kEcAec);
  processing_->SetAgcStatus(true, voe::kAgcAdaptiveAnalog);
  processing_->SetNsStatus(true, voe::kNsUnchanged);
  // The setting overrides only the echo canceller: -1 keeps the mode set above, 0 switches it off,
  // and another value is passed on as the engine's mode number.
  const std::int32_t mode = debug_.getInt("apmAecMode", -1);
  if (mode == -1) return;
  if (mode == 0) {
    processing_->SetEcStatus(false, voe::kEcUnchanged);
  } else {
    processing_->SetEcStatus(true, static_cast<voe::EcModes>(mode));
  }
}

int VoEWrap::SetAudioSystemObjects(const SystemObjects* objects) { return g_coreDispatcher.Offer(objects); }

void VoEWrap::SetDeviceObserver(IVoEDeviceObserver* observer) {
  std::lock_guard<std::mutex> guard(observerLock_);
  observer_ = observer;
}

bool VoEWrap::TypingNoise() const {
  std::lock_guard<std::mutex> guard(observerLock_);
  return typingNoise_;
}

void VoEWrap::CallbackOnError(int /*channel*/, int errCode, void* value) {
  IVoEDeviceObserver* observer = nullptr;
  {
    // The typing state is kept even with no observer set. The observer is called after the lock is
    // released, so it may call TypingNoise or SetDeviceObserver from its handler.
    std::lock_guard<std::mutex> guard(observerLock_);
    if (errCode == voe::kEvTypingNoiseDetected) typingNoise_ = true;
    if (errCode == voe::kEvTypingNoiseCleared) typingNoise_ = false;
    observer = observer_;
  }
  if (observer == nullptr) return;
  float volume = 0;
  std::uint8_t muted = 0;
  switch (errCode) {
    case voe::kEvMicVolumeChanged:
    case voe::kEvSpeakerVolumeChanged: {
      if (value == nullptr) return;
      // The event's value is read as a float for volume and as one byte for mute. A speaker volume
      // of 0.5 becomes OnVolumeChanged(1, 1, 0.5); kind 0 is the microphone.
      std::memcpy(&volume, value, sizeof volume);
      const int kind = errCode == voe::kEvMicVolumeChanged ? 0 : 1;
      observer->OnVolumeChanged(kind, kind, volume);
      break;
    }
    case voe::kEvMicMuteChanged:
    case voe::kEvSpeakerMuteChanged:
      if (value == nullptr) return;
      std::memcpy(&muted, value, sizeof muted);
      observer->OnMuteChanged(errCode == voe::kEvMicMuteChanged ? 0 : 1, muted != 0);
      break;
    case voe::kEvTypingNoiseDetected:
      observer->OnDeviceState(2, 1);
      break;
    case voe::kEvTypingNoiseCleared:
      observer->OnDeviceState(2, 0);
      break;
    case voe::kEvPlayoutDeviceError:
      observer->OnDeviceError(1, kDeviceErrorCode);
      break;
    case voe::kEvRecordingDeviceError:
      observer->OnDeviceError(0, kDeviceErrorCode);
      break;
    default:
      break;
  }
}

int VoEWrap::CreateChannel(int* channel, IExternalTransport* transport, bool phone) {
  // Set first, so that each failure return leaves -1 in the caller's variable.
  if (channel != nullptr) *channel = -1;
  if (transport == nullptr || channel == nullptr) return -2;
  const int id = base_->CreateChannel();
  if (id == -1) return -1;
  *channel = id;
  {
    // The entry goes in before the callbacks are registered, so the channel's first packet already
    // finds its transport.
    std::lock_guard<std::mutex> guard(channelLock_);
    auto entry = std::make_shared<Entry>();
    entry->transport = transport;
    channels_[id] = std::move(entry);
  }
  rtp_->RegisterRTCPObserver(id, *this);
  base_->RegisterExternalTransport(id, *this);
  if (phone) {
    processing_->SetRxAgcStatus(id, true, voe::kAgcFixedDigital);
    processing_->SetRxHighPassFilterStatus(id, true);
  }
  return 0;
}

int VoEWrap::DeleteChannel(int channel) {
  {
    // Erasing the entry first stops new relays from entering, so the count can only fall during
    // the wait. The wait releases the lock, which finishing relays need.
    std::unique_lock<std::mutex> guard(channelLock_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return -2;
    std::shared_ptr<Entry> entry = std::move(it->second);
    channels_.erase(it);
    // Every relay through the entry finishes first (this thread's own, when
    // a transport deletes its channel from within a send, excepted).
    const int own = t_relayEntry == entry.get() ? 1 : 0;
    // With two relays running, one of them on this thread, the wait ends at a count of 1; waiting
    // for 0 would block this thread on itself.
    relaysDone_.wait(guard, [&] { return entry->active <= own; });
  }
  return base_->DeleteChannel(channel) == 0 ? 0 : -1;
}

int VoEWrap::Relayed(int channel, int streamKind, const void* data, std::size_t length) {
  Relay relay(*this, channel);
  IExternalTransport* transport = relay.Transport();
  if (transport == nullptr) return -1;
  // The transport answers 0 for failure, while the engine is given -1 or the byte count: a
  // 172-byte packet that was sent returns 172.
  if (transport->SendPacket(streamKind, channel, data, length) == 0) return -1;
  return static_cast<int>(length);
}

int VoEWrap::SendPacket(int channel, const void* data, std::size_t length) {
  return Relayed(channel, kStreamAudioRtp, data, length);
}

int VoEWrap::SendRTCPPacket(int channel, const void* data, std::size_t length) {
  return Relayed(channel, kStreamAudioRtcp, data, length);
}

void VoEWrap::OnApplicationDataReceived(int channel, std::uint8_t subType, std::uint32_t name,
                                        const std::uint8_t* data, std::uint16_t lengthInBytes) {
  // Counted like a send, so DeleteChannel also waits for this delivery. Data for a channel not in
  // the table is dropped.
  Relay relay(*this, channel);
  if (IExternalTransport* transport = relay.Transport()) {
    transport->OnApplicationData(kStreamAudioRtcp, channel, subType, name, data, lengthInBytes);
  }
}

int VoEWrap::FindCodecs(const char* payloadName, std::vector<voe::CodecInst>* codecs) {
  if (payloadName == nullptr || codecs == nullptr) return -1;
  int found = 0;
  const int count = codec_->NumOfCodecs();
  for (int i = 0; i < count; ++i) {
    voe::CodecInst codec;
    // An entry the engine fails to give is skipped and the search goes on. Matches are added to
    // what the caller's vector already holds.
    if (codec_->GetCodec(i, codec) != 0) continue;
    if (strncasecmp(codec.plname, payloadName, sizeof codec.plname) != 0) continue;
    codecs->push_back(codec);
    ++found;
  }
  return found > 0 ? 0 : -1;
}

int VoEWrap::SetSendCodec(int channel, const voe::CodecInst& codec) {
  if (codec_->SetSendCodec(channel, codec) != 0) return -1;
  // This compare is case-sensitive, unlike FindCodecs. The result of the rate call does not change
  // the return value.
  if (std::strncmp(codec.plname, "ISAC", sizeof codec.plname) == 0) {
    codec_->SetISACInitTargetRate(channel, 32000, false);
  }
  return 0;
}

int VoEWrap::SendRtcpApp(int channel, std::uint8_t subType, std::uint32_t name, const void* data,
                         std::size_t length) {
  // The upper limit keeps the length field within 16 bits: 262128 bytes of data make a packet of
  // 262140 and a field of 65534.
  if (data == nullptr || length == 0 || length % 4 != 0 || length > 0xFFFF * 4 - 12) return -2;
  unsigned ssrc = 0;
  if (rtp_->GetLocalSSRC(channel, ssrc) != 0) return -1;
  const std::size_t total = length + 12;
  // RTCP gives the length in 32-bit words minus one: 8 bytes of data make 20 in all, so the field
  // is 4.
  const std::size_t words = total / 4 - 1;
  std::vector<std::uint8_t> packet(total);
  // Version 2 without padding, with the subtype in the low five bits; a subtype of 33 is cut to 1.
  // The 204 below is the RTCP type for application data.
  packet[0] = static_cast<std::uint8_t>(0x80 | (subType & 0x1F));
  packet[1] = 204;
  packet[2] = static_cast<std::uint8_t>(words >> 8);
  packet[3] = static_cast<std::uint8_t>(words);
  for (int i = 0; i < 4; ++i) {
    // Both fields go out in network byte order: 0x01020304 becomes the bytes 1, 2, 3, 4.
    packet[4 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    packet[8 + i] = static_cast<std::uint8_t>(name >> (24 - 8 * i));
  }
  std::memcpy(packet.data() + 12, data, length);
  // Goes through the wrapper's own relay to the call's transport, not through the engine.
  SendRTCPPacket(channel, packet.data(), packet.size());
  return 0;
}

int VoEWrap::GetAudioDeviceName(int kind, int index, std::string* name, std::string* id) {
  if (kind != 0 && kind != 1) return -2;
  char nameBuf[kNameBytes] = {};
  char guidBuf[kNameBytes] = {};
  const int rc = kind == 0 ? hardware_->GetRecordingDeviceName(index, nameBuf, guidBuf)
                           : hardware_->GetPlayoutDeviceName(index, nameBuf, guidBuf);
  if (rc != 0) return -1;
  // Forces an end to both strings, even if a buffer was filled completely.
  nameBuf[kNameBytes - 1] = guidBuf[kNameBytes - 1] = '\0';
  if (name != nullptr) *name = nameBuf;
  // A device without an id gets one from its name, such as "@name=USB Mic", which SetAudioDevice
  // accepts.
  if (id != nullptr) *id = guidBuf[0] != '\0' ? std::string(guidBuf) : std::string(kNameIdPrefix) + nameBuf;
  return 0;
}

int VoEWrap::SetAudioDevice(int kind, const char* id) {
  if (kind != 0 && kind != 1) return -2;
  auto select = [&](int index) {
    const int rc = kind == 0 ? hardware_->SetRecordingDevice(index, 0) : hardware_->SetPlayoutDevice(index);
    return rc == 0 ? 0 : -1;
  };
  // A null or empty id selects the device at index 0.
  if (id == nullptr || id[0] == '\0') return select(0);
  int count = 0;
  const int rc = kind == 0 ? hardware_->GetNumOfRecordingDevices(count) : hardware_->GetNumOfPlayoutDevices(count);
  if (rc != 0) return -1;
  for (int i = 0; i < count; ++i) {
    std::string deviceId;
    if (GetAudioDeviceName(kind, i, nullptr, &deviceId) != 0) continue;
    // Ids are compared as GetAudioDeviceName builds them, so name-based ids match too. The first
    // match wins, and devices whose name can't be read are skipped.
    if (deviceId == id) return select(i);
  }
  return -2;
}

int VoEWrap::GetNumOfRecordingDevices(int* count) {
  if (count == nullptr) return -1;
  return hardware_->GetNumOfRecordingDevices(*count);
}

int VoEWrap::GetNumOfPlayoutDevices(int* count) {
  if (count == nullptr) return -1;
  return hardware_->GetNumOfPlayoutDevices(*count);
}

int VoEWrap::GetDeviceName(int kind, int index, std::string* name, std::string* id) {
  return GetAudioDeviceName(kind, index, name, id);
}

// The getters from here on answer a null pointer with -1 and don't call the engine.
int VoEWrap::GetMicVolume(unsigned* volume) { return volume ? volume_->GetMicVolume(*volume) : -1; }
int VoEWrap::GetSpeakerVolume(unsigned* volume) { return volume ? volume_->GetSpeakerVolume(*volume) : -1; }
int VoEWrap::GetSystemInputMute(bool* mute) { return mute ? volume_->GetSystemInputMute(*mute) : -1; }
int VoEWrap::GetSystemOutputMute(bool* mute) { return mute ? volume_->GetSystemOutputMute(*mute) : -1; }
int VoEWrap::GetSpeechInputLevel(unsigned* level) { return level ? volume_->GetSpeechInputLevel(*level) : -1; }
int VoEWrap::GetSpeechOutputLevel(int channel, unsigned* level) {
  return level ? volume_->GetSpeechOutputLevel(channel, *level) : -1;
}
int VoEWrap::GetLoudspeakerStatus(bool* on) { return on ? hardware_->GetLoudspeakerStatus(*on) : -1; }

}  // namespace voip
