// The media half of one peer of a call: the peer's voice and video channels
// in the engines, the choice of audio and video codecs (own preference lists,
// forced codecs from the debug settings, the peer's offer), media start and
// stop, the fan-out of decoded remote video to any number of renderers, and
// three extras on the voice channel (RTCP application packets, DTMF, PCM
// playback). The signalling call derives from it and supplies the network
// side through the virtual operations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexa/call/external_transport.h"
#include "vexa/call/pcm_player.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/engine/voice_engine.h"
#include "vexa/media/video/frame_callback.h"
#include "vexa/media/video/raw_video_frame.h"

namespace voip {

class ViEWrap;
class IVoIP_VideoRender;

// Peer kinds.
inline constexpr int kPeerInternet = 0;
inline constexpr int kPeerPhone = 1;
inline constexpr int kPeerNoNetwork = 2;

// Media states.
inline constexpr int kMediaIdle = 0;
inline constexpr int kMediaStarted = 1;
inline constexpr int kMediaFailed = -1;
inline constexpr int kMediaStoppedBySession = 3;

inline constexpr int kDefaultVideoWidth = 320;
inline constexpr int kDefaultVideoHeight = 240;
inline constexpr int kDefaultVideoFps = 20;
inline constexpr int kDefaultVideoComplexity = -6;

class BaseCall : public IExternalTransport, public ViEFrameCallback {
 public:
  // `debug` answers forceAudioCodec / forceVideoCodec (the engine object
  // passes the debug settings file's lookup); an empty lookup forces nothing.
  BaseCall(VoEWrap* voice, ViEWrap* video, int peerKind, const std::string& peerId, ViEFrameCallback* sinkOverride,
           bool devicePlayout, DebugLookup debug = {});
  ~BaseCall() override;
  BaseCall(const BaseCall&) = delete;
  BaseCall& operator=(const BaseCall&) = delete;

  // Supplied by the signalling call.
  virtual int OnMediaStart(int argument) = 0;
  virtual void OnMediaStop() = 0;
  virtual void OnMediaStateChanged() = 0;

  bool FindAudioCodec(const std::string& name, voe::CodecInst* codec) const;
  bool FindVideoCodec(const std::string& name, vie::VideoCodec* codec) const;
  static std::optional<std::string> PickCommonCodec(const std::vector<std::string>& own,
                                                    const std::vector<std::string>& peer);
  bool SetPeerAudioCodecs(const std::vector<std::string>& peer);
  bool SetPeerVideoParams(const std::vector<std::string>& peer, int width, int height, int frameRate,
                          int complexity);

  int StartMedia(int argument);
  void StopMedia();
  void Close();
  // The session's stop: StopMedia under the call lock, then state 3.
  void StopBySession();

  int EnableVideo(bool on);
  void SetAudioSend(bool on);

  void AddFrameSink(IVoIP_VideoRender* renderer);
  void RemoveFrameSink(IVoIP_VideoRender* renderer);
  // The same with the frame-callback part itself.
  void AddFrameCallback(ViEFrameCallback* sink);
  void RemoveFrameCallback(ViEFrameCallback* sink);

  int SendRtcpApp(std::uint8_t subType, std::uint32_t name, const void* data, std::size_t length);
  int SendDtmf(int event, int payloadType);
  // Copies the buffer once: the caller may free it as soon as this returns.
  int PlayPcm(int rateKHz, const void* data, std::size_t lengthBytes, bool loop);
  void StopPcm();
  bool PcmPlaying() const;

  // Frame fan-out: every renderer but the last gets a copy, the last the
  // frame itself.
  void DeliverFrame(RawVideoFrame& frame) override;

  // State, for the derived call and tests.
  int MediaState() const;
  int VoiceChannel() const;
  int VideoChannel() const;
  bool AudioSend() const;
  bool CameraOn() const;
  bool AudioOn() const { return audioOn_; }
  bool VideoOn() const { return videoOn_; }
  int PeerKind() const { return peerKind_; }
  const std::string& PeerId() const { return peerId_; }
  const std::vector<std::string>& SupportedAudio() const { return supportedAudio_; }
  const std::vector<std::string>& SupportedVideo() const { return supportedVideo_; }
  voe::CodecInst CurrentAudioCodec() const;
  struct VideoParams {
    std::string name;
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int complexity = 0;
  };
  VideoParams CurrentVideo() const;
  // Reallocations of the fan-out copy's buffer so far.
  unsigned CopyReallocations() const;

 protected:
  mutable std::recursive_mutex callLock_;

 private:
  int FailStart();

  VoEWrap* voice_;
  ViEWrap* video_;
  bool devicePlayout_;
  int peerKind_;
  std::string peerId_;
  bool audioOn_ = true;
  bool videoOn_;
  int state_ = kMediaIdle;
  int voiceChannel_ = -1;
  int videoChannel_ = -1;
  bool audioSend_ = false;
  bool camera_ = false;

  std::mutex rendererLock_;
  std::vector<ViEFrameCallback*> renderers_;
  std::unique_ptr<RawVideoFrame> copy_;
  unsigned copyReallocations_ = 0;
  ViEFrameCallback* sinkOverride_;

  bool audioNotForced_ = true;
  std::vector<std::string> ownAudio_;
  std::vector<std::string> ownVideo_;
  std::vector<std::string> supportedAudio_;
  std::vector<std::string> supportedVideo_;
  voe::CodecInst audioCodec_;
  std::string videoName_ = "VP8";
  int width_ = kDefaultVideoWidth;
  int height_ = kDefaultVideoHeight;
  int frameRate_ = kDefaultVideoFps;
  int complexity_ = kDefaultVideoComplexity;

  std::unique_ptr<PCMPlayer> player_;
  std::vector<std::uint8_t> pcmCopy_;
};

}  // namespace voip
