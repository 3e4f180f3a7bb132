// The voice wrapper: holds the voice engine's sub-interfaces, initialises
// the engine (real devices, the file-backed device, or none), applies the
// audio processing, ties each voice channel to the transport of its call,
// relays the channels' packets, and turns the engine's error callbacks into
// device-observer events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/api/voip.h"
#include "vexa/call/engine_wrappers.h"
#include "vexa/call/external_transport.h"
#include "vexa/engine/voice_engine.h"

namespace voip {

// The debug settings the wrapper reads (the library's debug file; tests
// give their own).
struct DebugLookup {
  std::function<std::string(const char* key, const std::string& def)> getString;
  std::function<std::int32_t(const char* key, std::int32_t def)> getInt;
};

class VoEWrap final : public voe::VoiceEngineObserver,
                      public voe::TransportExt,
                      public voe::VoERTCPObserver,
                      public VoiceWrapper {
 public:
  // Takes one reference of each sub-interface of `engine` (not owned; it
  // must outlive the wrapper).
  VoEWrap(voe::VoiceEngine& engine, DebugLookup debug);
  // Owns the engine too: it is deleted after the wrapper let go of it.
  VoEWrap(std::unique_ptr<voe::VoiceEngine> engine, DebugLookup debug);
  ~VoEWrap() override;
  VoEWrap(const VoEWrap&) = delete;
  VoEWrap& operator=(const VoEWrap&) = delete;

  // voe::VoiceEngineObserver
  void CallbackOnError(int channel, int errCode, void* value) override;
  // voe::TransportExt
  int SendPacket(int channel, const void* data, std::size_t length) override;
  int SendRTCPPacket(int channel, const void* data, std::size_t length) override;
  // voe::VoERTCPObserver
  void OnApplicationDataReceived(int channel, std::uint8_t subType, std::uint32_t name, const std::uint8_t* data,
                                 std::uint16_t lengthInBytes) override;

  // VoiceWrapper (the engine object's face)
  int Init(bool noDevices) override;
  bool HasDevices() const override { return !noDevices_; }
  void SetDeviceObserver(IVoEDeviceObserver* observer) override;
  int GetNumOfRecordingDevices(int* count) override;
  int GetNumOfPlayoutDevices(int* count) override;
  int GetDeviceName(int kind, int index, std::string* name, std::string* id) override;
  int SetDevice(int kind, const char* id) override { return SetAudioDevice(kind, id); }
  int SetMicVolume(unsigned volume) override { return volume_->SetMicVolume(volume); }
  int SetSpeakerVolume(unsigned volume) override { return volume_->SetSpeakerVolume(volume); }
  int GetMicVolume(unsigned* volume) override;
  int GetSpeakerVolume(unsigned* volume) override;
  int SetSystemInputMute(bool mute) override { return volume_->SetSystemInputMute(mute); }
  int SetSystemOutputMute(bool mute) override { return volume_->SetSystemOutputMute(mute); }
  int GetSystemInputMute(bool* mute) override;
  int GetSystemOutputMute(bool* mute) override;
  int GetSpeechInputLevel(unsigned* level) override;
  int GetSpeechOutputLevel(int channel, unsigned* level) override;
  int SetLoudspeakerStatus(bool on) override { return hardware_->SetLoudspeakerStatus(on); }
  int GetLoudspeakerStatus(bool* on) override;

  void ApplyAudioProcessing();
  // The audio dispatcher holder: the first engine's dispatcher is kept.
  static int SetAudioSystemObjects(const SystemObjects* objects);
  // 0, -1 (the engine made no channel; *channel is -1) or -2 (no transport).
  int CreateChannel(int* channel, IExternalTransport* transport, bool phone);
  // 0, -1 (the engine failed) or -2 (not in the table). Returns only after
  // every packet relay through the channel's entry has finished.
  int DeleteChannel(int channel);
  // 0 when some engine codec has this payload name (any case); appends the
  // matches in the engine's order.
  int FindCodecs(const char* payloadName, std::vector<voe::CodecInst>* codecs);
  int SetSendCodec(int channel, const voe::CodecInst& codec);
  // 0, -1 (no own SSRC) or -2 (no data, or a length not a multiple of 4).
  int SendRtcpApp(int channel, std::uint8_t subType, std::uint32_t name, const void* data, std::size_t length);
  // kind 0 recording, 1 playout: 0, -1 or -2 (other kinds).
  int GetAudioDeviceName(int kind, int index, std::string* name, std::string* id);
  // 0, -1 or -2 (bad kind, or no device with this id).
  int SetAudioDevice(int kind, const char* id);

  bool TypingNoise() const;
  voe::VoEBase* Base() const { return base_; }
  voe::VoECodec* Codec() const { return codec_; }
  voe::VoEDtmf* Dtmf() const { return dtmf_; }
  voe::VoEAudioProcessing* AudioProcessing() const { return processing_; }
  voe::VoEExternalMedia* ExternalMedia() const { return media_; }
  voe::VoERTP_RTCP* RtpRtcp() const { return rtp_; }

 private:
  // One channel's transport, with the relays running through it.
  struct Entry {
    IExternalTransport* transport = nullptr;
    int active = 0;
  };
  class Relay;

  int Relayed(int channel, int streamKind, const void* data, std::size_t length);

  std::unique_ptr<voe::VoiceEngine> ownedEngine_;  // first: deleted last
  voe::VoEBase* base_;
  voe::VoEHardware* hardware_;
  voe::VoEVolumeControl* volume_;
  voe::VoEAudioProcessing* processing_;
  voe::VoECodec* codec_;
  voe::VoERTP_RTCP* rtp_;
  voe::VoEDtmf* dtmf_;
  voe::VoEExternalMedia* media_;
  DebugLookup debug_;

  mutable std::mutex observerLock_;
  IVoEDeviceObserver* observer_ = nullptr;
  bool typingNoise_ = false;

  std::mutex channelLock_;
  std::condition_variable relaysDone_;
  std::map<std::int32_t, std::shared_ptr<Entry>> channels_;
  bool noDevices_ = false;
};

// The error codes the wrapper turns into observer events.
inline constexpr int kDeviceErrorCode = -5;

}  // namespace voip
