/*
 * Sets up and tears down the voice and video channels of one call and keeps the codec settings
 * they send with. The constructor works out which codecs the engines can offer, the peer's offer
 * then adjusts the stored settings, and StartMedia hands them to the new channels. Channels, state
 * and settings are changed under the recursive callLock_, which is also held while the derived
 * call's hooks run, so a hook may call back in. The renderer list has a lock of its own, the only
 * one DeliverFrame takes. A start that fails part-way goes through StopMedia, which deletes the
 * channels made so far.
 */
#include "vexa/call/base_call.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "vexa/api/voip.h"
#include "vexa/call/pcm_input.h"
#include "vexa/call/vie_wrap.h"

namespace voip {
namespace {

// Ties a name used in codec offers to the engine's payload name. The rate separates entries that
// share a payload: "isac" and "isac-uwb" are both ISAC, at 16000 and 32000.
struct NameEntry {
  const char* name;
  const char* payload;
  int rate;  // 0: the first entry of that payload name
};

// The order carries over into ownAudio_ and from there into supportedAudio_.
constexpr NameEntry kAudioNames[] = {
    {"isac", "ISAC", 16000}, {"isac-uwb", "ISAC", 32000}, {"speex-wb", "speex", 16000}, {"speex", "speex", 8000},
    {"g729", "G729", 0},     {"pcma", "PCMA", 0},         {"pcmu", "PCMU", 0},          {"g722", "G722", 0},
    {"ilbc", "ILBC", 0},
};

// Preference order: when both sides can use both codecs, PickCommonCodec settles on h264.
constexpr const char* kVideoOrder[] = {"h264", "vp8"};

// Lets SetPeerAudioCodecs recognise a repeated offer and leave a running channel alone. The name
// comparison is bounded by the array, so it does not depend on a terminator.
bool SameCodec(const voe::CodecInst& a, const voe::CodecInst& b) {
  return a.pltype == b.pltype && std::strncmp(a.plname, b.plname, sizeof a.plname) == 0 && a.plfreq == b.plfreq &&
         a.pacsize == b.pacsize && a.channels == b.channels && a.rate == b.rate;
}

// A mono codec record of the defaults.
voe::CodecInst DefaultCodec(int type, const char* name, int freq, int pacsize, int rate) {
  voe::CodecInst c;
  c.pltype = type;
  // One byte short of the array, so a long name cannot reach the last byte, which stays as
  // CodecInst initialises it.
  std::strncpy(c.plname, name, sizeof c.plname - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.rate = rate;
  return c;
}

}  // namespace

BaseCall::BaseCall(VoEWrap* voice, ViEWrap* video, int peerKind, const std::string& peerId,
                   ViEFrameCallback* sinkOverride, bool devicePlayout, DebugLookup debug)
    : voice_(voice),
      video_(video),
      devicePlayout_(devicePlayout),
      peerKind_(peerKind),
      peerId_(peerId),
      videoOn_(peerKind != kPeerPhone),
      sinkOverride_(sinkOverride),
      player_(std::make_unique<PCMPlayer>()) {
  // These defaults stand until a forced codec or the peer's offer replaces them. Packet sizes are
  // in samples: 160 at 8000 Hz is 20 ms, 480 at 16000 Hz is 30 ms.
  audioCodec_ = peerKind == kPeerPhone ? DefaultCodec(18, "G729", 8000, 160, 8000)
                                       : DefaultCodec(103, "ISAC", 16000, 480, -1);
  auto readString = [&](const char* key) {
    return debug.getString ? debug.getString(key, std::string()) : std::string();
  };

  const std::string forcedAudio = readString("forceAudioCodec");
  voe::CodecInst forced;
  // A forced name counts only if the engine has the codec; an unknown one has the same effect as
  // no setting.
  if (!forcedAudio.empty() && FindAudioCodec(forcedAudio, &forced)) {
    ownAudio_ = {forcedAudio};
    audioNotForced_ = false;
    audioCodec_ = forced;
  } else {
    audioNotForced_ = true;
    for (const NameEntry& e : kAudioNames) ownAudio_.emplace_back(e.name);
  }

  const std::string forcedVideo = readString("forceVideoCodec");
  vie::VideoCodec forcedVideoCodec;
  if (!forcedVideo.empty() && FindVideoCodec(forcedVideo, &forcedVideoCodec)) {
    // ownVideo_ keeps the name used in offers, videoName_ the engine's payload name, which is the
    // form SetSendCodec is given.
    ownVideo_ = {forcedVideo};
    videoName_ = forcedVideoCodec.plName;
  } else {
    ownVideo_.assign(std::begin(kVideoOrder), std::end(kVideoOrder));
  }

  // Narrows the own lists to what the engines really have. With a null wrapper the lookups fail
  // and the supported list stays empty.
  for (const std::string& name : ownAudio_) {
    voe::CodecInst c;
    if (FindAudioCodec(name, &c)) supportedAudio_.push_back(name);
  }
  for (const std::string& name : ownVideo_) {
    vie::VideoCodec c;
    if (FindVideoCodec(name, &c)) supportedVideo_.push_back(name);
  }
  if (voice_ != nullptr) voice_->ApplyAudioProcessing();
}

// Does not stop media: the derived part is already destroyed here, so the pure virtual hooks that
// StopMedia calls could not run. The call has to be stopped before it is destroyed.
BaseCall::~BaseCall() = default;

// Translates an offer name into an engine record in two steps: the table gives payload and rate,
// then the first engine record of that payload with a matching rate wins. For "speex-wb" an 8000
// Hz speex record is passed over and the 16000 Hz one taken. On failure *codec is left untouched.
bool BaseCall::FindAudioCodec(const std::string& name, voe::CodecInst* codec) const {
  if (voice_ == nullptr || codec == nullptr) return false;
  const NameEntry* entry = nullptr;
  for (const NameEntry& e : kAudioNames) {
    if (name == e.name) entry = &e;
  }
  if (entry == nullptr) return false;
  std::vector<voe::CodecInst> found;
  if (voice_->FindCodecs(entry->payload, &found) != 0 || found.empty()) return false;
  for (const voe::CodecInst& c : found) {
    if (entry->rate == 0 || c.plfreq == entry->rate) {
      *codec = c;
      return true;
    }
  }
  return false;
}

bool BaseCall::FindVideoCodec(const std::string& name, vie::VideoCodec* codec) const {
  if (video_ == nullptr || codec == nullptr) return false;
  const char* payload = name == "vp8" ? "VP8" : name == "h264" ? "H264" : nullptr;
  if (payload == nullptr) return false;
  return video_->FindCodec(payload, codec) == 0;
}

// The own order decides, not the peer's: own {h264, vp8} against peer {vp8, h264} gives h264.
std::optional<std::string> BaseCall::PickCommonCodec(const std::vector<std::string>& own,
                                                     const std::vector<std::string>& peer) {
  for (const std::string& name : own) {
    if (std::find(peer.begin(), peer.end(), name) != peer.end()) return name;
  }
  return std::nullopt;
}

// Without a forced codec the peer's first name decides and later ones are not tried. An offer that
// leads to no usable codec keeps the current one and still answers true; false means that a live
// channel refused the new codec.
bool BaseCall::SetPeerAudioCodecs(const std::vector<std::string>& peer) {
  if (peer.empty()) return true;
  const std::optional<std::string> name = audioNotForced_ ? std::optional<std::string>(peer.front())
                                                          : PickCommonCodec(supportedAudio_, peer);
  if (!name) return true;
  voe::CodecInst codec;
  if (!FindAudioCodec(*name, &codec)) return true;
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (SameCodec(codec, audioCodec_)) return true;
  audioCodec_ = codec;
  // Before the start there is no channel, and StartMedia applies the stored codec later. A channel
  // other than -1 implies a non-null voice_, since voice_ created it.
  if (voiceChannel_ != -1 && voice_->SetSendCodec(voiceChannel_, audioCodec_) != 0) return false;
  return true;
}

bool BaseCall::SetPeerVideoParams(const std::vector<std::string>& peer, int width, int height, int frameRate,
                                  int complexity) {
  if (peer.empty()) return true;
  // Over what the engines support: a codec the engine cannot use yet (H.264
  // before its coders) is never chosen in place of one it can.
  const std::optional<std::string> name = PickCommonCodec(supportedVideo_, peer);
  if (!name) return true;
  vie::VideoCodec codec;
  if (!FindVideoCodec(*name, &codec)) return true;
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  const std::string payload = codec.plName;
  // Both sides are engine payload names here; comparing the offer name "vp8" with a stored "VP8"
  // would report a change each time.
  if (payload == videoName_ && (width == 0 || height == 0) && complexity == 0 && frameRate == 0) return true;
  bool changed = false;
  if (payload != videoName_) {
    videoName_ = payload;
    changed = true;
  }
  // Each side is capped on its own: 640x480 becomes 320x240, but 640x180 becomes 320x180. A size
  // with a zero or negative side is ignored below.
  const int w = std::min(width, kDefaultVideoWidth);
  const int h = std::min(height, kDefaultVideoHeight);
  if (w > 0 && h > 0 && (w != width_ || h != height_)) {
    width_ = w;
    height_ = h;
    changed = true;
  }
  // Values above -6 are lowered to -6, values from -16 to -6 are taken as they are, and anything
  // below -16 is ignored.
  if (complexity >= -16) {
    const int c = complexity >= kDefaultVideoComplexity ? kDefaultVideoComplexity : complexity;
    if (c != complexity_) {
      complexity_ = c;
      changed = true;
    }
  }
  // The rate can only go down during a call: 15 replaces 20, a later 18 changes nothing, and 2 is
  // raised to 5 before the comparison.
  if (frameRate != 0) {
    const int r = std::clamp(frameRate, 5, kDefaultVideoFps);
    if (r < frameRate_) {
      frameRate_ = r;
      changed = true;
    }
  }
  if (changed && videoChannel_ != -1 &&
      video_->SetSendCodec(videoChannel_, videoName_.c_str(), width_, height_, complexity_, frameRate_) != 0) {
    return false;
  }
  return true;
}

// StopMedia leaves state_ alone, so the failure is recorded after it. No code sets the state back
// to idle, so a failed call cannot be started again.
int BaseCall::FailStart() {
  StopMedia();
  state_ = kMediaFailed;
  return -1;
}

// Creates and configures the channels first, then starts receiving, then lets the derived call
// start its side. Answers -4 when the call is not idle, -1 when an engine step fails, and
// otherwise the result of OnMediaStart.
int BaseCall::StartMedia(int argument) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (state_ != kMediaIdle) return -4;
  if (voiceChannel_ != -1 || videoChannel_ != -1) return -1;
  if (audioOn_) {
    if (voice_ == nullptr || voice_->CreateChannel(&voiceChannel_, this, peerKind_ == kPeerPhone) != 0) {
      // Reset so that StopMedia does not try to delete a channel that was not created.
      voiceChannel_ = -1;
      return FailStart();
    }
    if (peerKind_ != kPeerNoNetwork && voice_->SetSendCodec(voiceChannel_, audioCodec_) != 0) return FailStart();
  }
  if (videoOn_) {
    // With an override, decoded frames go straight to it and bypass this object's DeliverFrame, so
    // the registered renderers get nothing from the channel.
    ViEFrameCallback* sink = sinkOverride_ != nullptr ? sinkOverride_ : static_cast<ViEFrameCallback*>(this);
    if (video_ == nullptr || video_->CreateChannel(&videoChannel_, this, sink) != 0) {
      videoChannel_ = -1;
      return FailStart();
    }
    if (video_->SetSendCodec(videoChannel_, videoName_.c_str(), width_, height_, complexity_, frameRate_) != 0) {
      return FailStart();
    }
  }
  if (voiceChannel_ != -1) {
    voe::VoEBase* base = voice_->Base();
    if (base->StartReceive(voiceChannel_) != 0) return FailStart();
    if (voice_->HasDevices()) {
      const int channelPlayout = base->StartPlayout(voiceChannel_);
      // With device playout, the start on channel -1 decides and a failure of the channel's own
      // playout is tolerated; otherwise the channel's result decides.
      if (devicePlayout_) {
        if (base->StartPlayout(-1) != 0) return FailStart();
      } else if (channelPlayout != 0) {
        return FailStart();
      }
    }
  }
  if (videoChannel_ != -1) {
    if (video_->Engine()->Base()->StartReceive(videoChannel_) != 0) return FailStart();
    // Lip synchronisation: the video engine keeps the voice engine it was
    // given at set-up; there is no per-channel pairing to make here.
  }
  // The state is still idle while this hook runs, so SendDtmf or SendRtcpApp called from it
  // answers -4. Its own result is passed on, which is why FailStart with its fixed -1 is not used.
  const int started = OnMediaStart(argument);
  if (started != 0) {
    StopMedia();
    state_ = kMediaFailed;
    return started;
  }
  state_ = kMediaStarted;
  // Repeats requests made before the start, so that OnMediaStateChanged runs again with the state
  // now started. A camera that fails here does not fail the start.
  if (camera_) EnableVideo(true);
  if (audioSend_) SetAudioSend(true);
  return 0;
}

// May run more than once, and also after a start that never reached OnMediaStart. The channel
// blocks are then skipped, but the hooks still run, so the derived call must cope with an
// OnMediaStop that has no matching start.
void BaseCall::StopMedia() {
  EnableVideo(false);
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  audioSend_ = false;
  OnMediaStateChanged();
  if (voiceChannel_ != -1) {
    // A PCM buffer playing into the channel ends with it.
    player_->Stop();
    voe::VoEBase* base = voice_->Base();
    base->StopPlayout(voiceChannel_);
    if (devicePlayout_) base->StopPlayout(-1);
    base->StopReceive(voiceChannel_);
    voice_->DeleteChannel(voiceChannel_);
    voiceChannel_ = -1;
  }
  if (videoChannel_ != -1) {
    video_->DeleteChannel(videoChannel_);
    videoChannel_ = -1;
  }
  OnMediaStop();
}

// Takes rendererLock_ while holding callLock_. Code that holds rendererLock_, including a renderer
// inside DeliverFrame, must therefore not wait for callLock_, or the two can deadlock.
void BaseCall::Close() {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  StopMedia();
  std::lock_guard<std::mutex> renderers(rendererLock_);
  renderers_.clear();
}

void BaseCall::StopBySession() {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  StopMedia();
  state_ = kMediaStoppedBySession;
}

// Capture belongs to the video wrapper and not to a channel, so this works before StartMedia too.
// Without a video wrapper the request is only remembered and answers 0.
int BaseCall::EnableVideo(bool on) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  int result = 0;
  if (video_ != nullptr) {
    if (on) {
      result = video_->StartCapture();
    } else {
      video_->StopCapture();
    }
  }
  camera_ = on;
  OnMediaStateChanged();
  return result;
}

void BaseCall::SetAudioSend(bool on) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  audioSend_ = on;
  OnMediaStateChanged();
}

// The cast gives null for a renderer that has no frame-callback part, and AddFrameCallback ignores
// null.
void BaseCall::AddFrameSink(IVoIP_VideoRender* renderer) {
  AddFrameCallback(dynamic_cast<ViEFrameCallback*>(renderer));
}

void BaseCall::RemoveFrameSink(IVoIP_VideoRender* renderer) {
  RemoveFrameCallback(dynamic_cast<ViEFrameCallback*>(renderer));
}

// Keeps the bare pointer without owning it, so a sink must be removed before it is destroyed.
// Adding the same sink twice has no effect.
void BaseCall::AddFrameCallback(ViEFrameCallback* sink) {
  if (sink == nullptr) return;
  std::lock_guard<std::mutex> guard(rendererLock_);
  if (std::find(renderers_.begin(), renderers_.end(), sink) == renderers_.end()) renderers_.push_back(sink);
}

void BaseCall::RemoveFrameCallback(ViEFrameCallback* sink) {
  std::lock_guard<std::mutex> guard(rendererLock_);
  renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), sink), renderers_.end());
}

// Holds rendererLock_ during delivery: once RemoveFrameCallback returns, the sink gets no more
// frames from here. For the same reason a renderer must not add or remove sinks from inside its
// callback, as this lock is not recursive.
void BaseCall::DeliverFrame(RawVideoFrame& frame) {
  std::lock_guard<std::mutex> guard(rendererLock_);
  if (renderers_.empty()) return;
  for (std::size_t i = 0; i + 1 < renderers_.size(); ++i) {
    if (copy_ == nullptr) copy_ = std::make_unique<RawVideoFrame>();
    // Checked for each renderer, since a renderer gets the copy by non-const reference and may
    // change its buffer. If the buffer cannot grow, only this renderer misses the frame.
    if (frame.length > copy_->capacity) {
      if (ReserveFrameBuffer(copy_.get(), frame.length) != 0) continue;
      ++copyReallocations_;
    }
    if (frame.length > 0 && frame.buffer != nullptr) std::memcpy(copy_->buffer, frame.buffer, frame.length);
    copy_->length = frame.length;
    copy_->width = frame.width;
    copy_->height = frame.height;
    copy_->timeStamp = frame.timeStamp;
    copy_->renderTimeMs = frame.renderTimeMs;
    copy_->captureTimeMs = frame.captureTimeMs;
    copy_->rotation = frame.rotation;
    copy_->frameRate = frame.frameRate;
    renderers_[i]->DeliverFrame(*copy_);
  }
  renderers_.back()->DeliverFrame(frame);
}

int BaseCall::SendRtcpApp(std::uint8_t subType, std::uint32_t name, const void* data, std::size_t length) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (state_ != kMediaStarted) return -4;
  // StopMedia does not reset state_, so a stopped call can still read as started; this check
  // catches it.
  if (voiceChannel_ == -1) return -1;
  return voice_->SendRtcpApp(voiceChannel_, subType, name, data, length);
}

int BaseCall::SendDtmf(int event, int payloadType) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  if (state_ != kMediaStarted) return -4;
  if (voiceChannel_ == -1) return -1;
  (void)payloadType;  // the engine sends telephone events under its own payload type
  return voice_->Dtmf()->SendTelephoneEvent(voiceChannel_, event, true, 160, 10) == 0 ? 0 : -1;
}

int BaseCall::PlayPcm(int rateKHz, const void* data, std::size_t lengthBytes, bool loop) {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  // Comes before the argument check, so a call with unusable data still ends the current playback.
  player_->Stop();
  if (data == nullptr || lengthBytes < 2) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> copy(bytes, bytes + lengthBytes);
  // The player takes the new source and drops the old one before the old
  // copy goes.
  auto* source = new InData(copy.data(), copy.size(), rateKHz * 1000);
  // Swapping vectors exchanges their buffers without moving the bytes, so the address given to
  // InData stays valid in pcmCopy_. The previous buffer is now in the local copy and is freed on
  // return, after Start.
  pcmCopy_.swap(copy);
  player_->SetLoop(loop);
  return player_->Start(voice_, voiceChannel_, source);
}

void BaseCall::StopPcm() {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  player_->Stop();
}

bool BaseCall::PcmPlaying() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return player_->Playing();
}

int BaseCall::MediaState() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return state_;
}
int BaseCall::VoiceChannel() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return voiceChannel_;
}
int BaseCall::VideoChannel() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return videoChannel_;
}
bool BaseCall::AudioSend() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return audioSend_;
}
bool BaseCall::CameraOn() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return camera_;
}
voe::CodecInst BaseCall::CurrentAudioCodec() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return audioCodec_;
}
// Copies the values under one lock, so name, size and rate belong together even if an offer
// arrives meanwhile.
BaseCall::VideoParams BaseCall::CurrentVideo() const {
  std::lock_guard<std::recursive_mutex> guard(callLock_);
  return {videoName_, width_, height_, frameRate_, complexity_};
}
unsigned BaseCall::CopyReallocations() const { return copyReallocations_; }

}  // namespace voip
