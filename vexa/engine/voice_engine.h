// The voice engine as the call library uses it: the engine object and its
// eight sub-interfaces, with the argument shapes and result codes the voice
// wrapper, the calls' media set-up and the PCM player rely on (0 success,
// -1 failure unless a call says otherwise). No substrate header is seen
// here; the engine built over the substrate implements these faces.
//
// Names live in namespace voe: the substrate linked into the same program
// owns namespace webrtc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace voe {

// ---- records and callbacks

struct CodecInst {
  int pltype = -1;
  char plname[32] = {};
  int plfreq = 0;
  int pacsize = 0;
  std::size_t channels = 1;
  int rate = 0;  // bit/s; -1 adaptive
};

enum EcModes { kEcUnchanged = 0, kEcDefault = 1, kEcConference = 2, kEcAec = 3, kEcAecm = 4 };
enum AgcModes { kAgcUnchanged = 0, kAgcDefault = 1, kAgcAdaptiveAnalog = 2, kAgcAdaptiveDigital = 3,
                kAgcFixedDigital = 4 };
enum NsModes { kNsUnchanged = 0, kNsDefault = 1, kNsConference = 2, kNsLowSuppression = 3,
               kNsModerateSuppression = 4, kNsHighSuppression = 5, kNsVeryHighSuppression = 6 };
enum ProcessingTypes { kPlaybackPerChannel = 0, kPlaybackAllChannelsMixed = 1, kRecordingPerChannel = 2,
                       kRecordingAllChannelsMixed = 3 };

// The audio device layer: the platform's devices, or 5, the file-backed
// device (a WAV microphone and a WAV speaker).
inline constexpr int kAudioDeviceLayerPlatform = 0;
inline constexpr int kAudioDeviceLayerFile = 5;

// Error and warning codes the engine reports through its observer.
inline constexpr int kEvMicVolumeChanged = 7001;      // value: float
inline constexpr int kEvSpeakerVolumeChanged = 7002;  // value: float
inline constexpr int kEvMicMuteChanged = 7003;        // value: byte
inline constexpr int kEvSpeakerMuteChanged = 7004;    // value: byte
inline constexpr int kEvTypingNoiseDetected = 8062;
inline constexpr int kEvTypingNoiseCleared = 8063;
inline constexpr int kEvPlayoutDeviceError = 10019;
inline constexpr int kEvRecordingDeviceError = 10020;

// The debug recording of the audio processing is not supported.
inline constexpr int kDebugRecordingUnsupported = -4;

class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errCode, void* value) = 0;  // 0
  virtual ~VoiceEngineObserver() = default;                                // 1
};

// A channel's outgoing packets, with the channel's id.
class TransportExt {
 public:
  virtual int SendPacket(int channel, const void* data, std::size_t length) = 0;      // 0
  virtual int SendRTCPPacket(int channel, const void* data, std::size_t length) = 0;  // 1
  virtual ~TransportExt() = default;                                                  // 2
};

class VoERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int channel, std::uint8_t subType, std::uint32_t name,
                                         const std::uint8_t* data, std::uint16_t lengthInBytes) = 0;  // 0
  virtual ~VoERTCPObserver() = default;                                                              // 1
};

// A hook into a channel's audio: 10 ms of 16-bit samples at `samplingFreq`.
class VoEMediaProcess {
 public:
  virtual void Process(int channel, ProcessingTypes type, std::int16_t audio[], std::size_t length,
                       int samplingFreq, bool isStereo) = 0;  // 0
  virtual ~VoEMediaProcess() = default;                       // 1
};

// ---- sub-interfaces (each counted on its engine; Release gives one back)

class SubInterface {
 public:
  virtual int Release() = 0;

 protected:
  virtual ~SubInterface() = default;
};

class VoEBase : public SubInterface {
 public:
  virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
  virtual int DeRegisterVoiceEngineObserver() = 0;
  // Without an external device module; `noDevices`: no device at all.
  virtual int Init(bool noDevices) = 0;
  virtual int Terminate() = 0;
  virtual int CreateChannel() = 0;  // the id, or -1
  virtual int DeleteChannel(int channel) = 0;
  virtual int RegisterExternalTransport(int channel, TransportExt& transport) = 0;
  virtual int DeRegisterExternalTransport(int channel) = 0;
  virtual int ReceivedRTPPacket(int channel, const void* data, std::size_t length) = 0;
  virtual int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) = 0;
  virtual int StartReceive(int channel) = 0;
  virtual int StopReceive(int channel) = 0;
  // channel -1: the device-wide playout.
  virtual int StartPlayout(int channel) = 0;
  virtual int StopPlayout(int channel) = 0;
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
};

class VoEHardware : public SubInterface {
 public:
  virtual int SetAudioDeviceLayer(int layer) = 0;
  // The file-backed device's WAV files (layer 5); each failure -1.
  virtual int SetFileDeviceMicrophone(const char* utf8Name) = 0;
  virtual int SetFileDeviceSpeaker(const char* utf8Name) = 0;
  virtual int GetNumOfRecordingDevices(int& devices) = 0;
  virtual int GetNumOfPlayoutDevices(int& devices) = 0;
  // name and unique id: 128-byte buffers, NUL-terminated.
  virtual int GetRecordingDeviceName(int index, char name[128], char guid[128]) = 0;
  virtual int GetPlayoutDeviceName(int index, char name[128], char guid[128]) = 0;
  // stereoChannel: 0 both, 1 left, 2 right.
  virtual int SetRecordingDevice(int index, int stereoChannel) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  virtual int SetLoudspeakerStatus(bool enable) = 0;
  virtual int GetLoudspeakerStatus(bool& enabled) = 0;
};

class VoEVolumeControl : public SubInterface {
 public:
  virtual int SetSpeakerVolume(unsigned volume) = 0;
  virtual int GetSpeakerVolume(unsigned& volume) = 0;
  virtual int SetMicVolume(unsigned volume) = 0;
  virtual int GetMicVolume(unsigned& volume) = 0;
  virtual int SetSystemInputMute(bool enable) = 0;
  virtual int GetSystemInputMute(bool& enabled) = 0;
  virtual int SetSystemOutputMute(bool enable) = 0;
  virtual int GetSystemOutputMute(bool& enabled) = 0;
  virtual int GetSpeechInputLevel(unsigned& level) = 0;
  virtual int GetSpeechOutputLevel(int channel, unsigned& level) = 0;
};

class VoEAudioProcessing : public SubInterface {
 public:
  virtual int SetEcStatus(bool enable, EcModes mode) = 0;
  virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;
  virtual int SetAgcStatus(bool enable, AgcModes mode) = 0;
  virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;
  virtual int SetNsStatus(bool enable, NsModes mode) = 0;
  virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
  virtual int SetRxAgcStatus(int channel, bool enable, AgcModes mode) = 0;
  virtual int SetRxHighPassFilterStatus(int channel, bool enable) = 0;
  virtual int StartDebugRecording(const char* utf8Name) = 0;
  virtual int SetTypingDetectionStatus(bool enable) = 0;
};

class VoECodec : public SubInterface {
 public:
  virtual int NumOfCodecs() = 0;
  virtual int GetCodec(int index, CodecInst& codec) = 0;
  virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
  virtual int GetSendCodec(int channel, CodecInst& codec) = 0;
  virtual int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) = 0;
};

class VoERTP_RTCP : public SubInterface {
 public:
  virtual int GetLocalSSRC(int channel, unsigned& ssrc) = 0;
  virtual int RegisterRTCPObserver(int channel, VoERTCPObserver& observer) = 0;
  virtual int DeRegisterRTCPObserver(int channel) = 0;
};

class VoEDtmf : public SubInterface {
 public:
  virtual int SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs, int attenuationDb) = 0;
  virtual int PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) = 0;
};

class VoEExternalMedia : public SubInterface {
 public:
  virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& process) = 0;
  virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;
};

// The engine: hands out counted sub-interfaces (each Get* takes a
// reference the holder gives back with Release).
class VoiceEngine {
 public:
  virtual ~VoiceEngine() = default;
  virtual VoEBase* GetBase() = 0;
  virtual VoEHardware* GetHardware() = 0;
  virtual VoEVolumeControl* GetVolumeControl() = 0;
  virtual VoEAudioProcessing* GetAudioProcessing() = 0;
  virtual VoECodec* GetCodec() = 0;
  virtual VoERTP_RTCP* GetRtpRtcp() = 0;
  virtual VoEDtmf* GetDtmf() = 0;
  virtual VoEExternalMedia* GetExternalMedia() = 0;
};

}  // namespace voe
