// GUI::CMedia: the GUI's player of short sounds (incoming and sent message,
// call ring, dialing and end). Six packaged sounds are known by id (the
// Sound* constants); each plays on one of two channels, 0 for messages and
// 1 for calls. A new sound on a channel first stops what that channel
// plays; the channels are independent. The ring and dialing sounds loop
// until stopped. With the user's EnableSounds setting off nothing plays
// (and nothing is stopped either). An id outside the table is ignored.
//
// GUI::CMediaChannel: one channel with its two players (one-shot and
// looping), made on first use from platform::media::CreateMediaElement and
// kept for the channel's life. A play finds the packaged file and opens it
// in two steps queued on the UI thread; a stop or a newer play on the
// channel cancels a play still on its way, so a sound stopped while opening
// never starts afterwards. A file that is missing or cannot be opened ends
// that play silently.
//
// One CMedia per process, made on first use and owned by the GUI
// dispatcher. UI thread only. Stopping a player may throw a platform
// exception, which reaches the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/media/media_element.h"

namespace GUI {

inline constexpr std::int32_t SoundIncomingMessage = 0;
inline constexpr std::int32_t SoundMessageSent = 1;
inline constexpr std::int32_t SoundCallRing = 2;
inline constexpr std::int32_t SoundCallDialing = 3;
inline constexpr std::int32_t SoundCallEnd = 4;
inline constexpr std::int32_t SoundCallDisconnect = 5;

class CMediaChannel : public std::enable_shared_from_this<CMediaChannel> {
 public:
  CMediaChannel() = default;
  CMediaChannel(const CMediaChannel&) = delete;
  CMediaChannel& operator=(const CMediaChannel&) = delete;

  // Stops this channel and plays the package file at `uri` with `mimeType`
  // on the looping player when `loop` is set, else on the one-shot player.
  void Play(const platform::String& uri, const platform::String& mimeType, bool loop);
  // Stops both players (those that exist) and cancels a play on its way.
  void Stop();
  // The players, made on first use (audio category BackgroundCapableMedia;
  // the looping one loops).
  platform::Ref<platform::media::MediaElement> GetPlayer();
  platform::Ref<platform::media::MediaElement> GetLoopPlayer();
  // The players as they are (null until first used).
  const platform::Ref<platform::media::MediaElement>& Player() const { return player_; }
  const platform::Ref<platform::media::MediaElement>& LoopPlayer() const { return loop_player_; }

 private:
  void Open(std::uint64_t play, const platform::String& uri, const platform::String& mimeType, bool loop);
  void Start(std::uint64_t play, const std::filesystem::path& file, const platform::String& mimeType, bool loop);

  platform::Ref<platform::media::MediaElement> player_;
  platform::Ref<platform::media::MediaElement> loop_player_;
  // Counts plays and stops: a queued step of an older play sees a newer
  // number and ends.
  std::uint64_t play_ = 0;
};

class CMedia {
 public:
  struct Sound {
    platform::String uri;
    bool loop = false;
    std::int32_t channel = 0;
  };

  CMedia();
  virtual ~CMedia();
  CMedia(const CMedia&) = delete;
  CMedia& operator=(const CMedia&) = delete;

  void Play(std::int32_t id);
  // Stops both players of every channel.
  void StopAll();
  // Stops both players of the call channel (1).
  void StopCallSounds();

  const std::map<std::int32_t, Sound>& Sounds() const { return sounds_; }
  const std::vector<std::shared_ptr<CMediaChannel>>& Channels() const { return channels_; }

 private:
  std::map<std::int32_t, Sound> sounds_;
  std::vector<std::shared_ptr<CMediaChannel>> channels_;
};

}  // namespace GUI
