// Short-sound output: MediaElement, the player that the GUI's sound channels
// create by code (never placed in a visual tree), and MediaControl, the
// system's transport-control events.
//
// A MediaElement plays one file at a time: SetSource gives it a file (a path
// the caller has already opened and checked) with its MIME type and, as
// AutoPlay is on, starts it; Stop stops it (the source is kept). IsLooping
// makes it start again at the end. New elements come from the process-wide
// factory (SetMediaElementFactory): by default the system's audio output
// through GStreamer's playbin, which is silent where GStreamer, its plugins
// or an audio device are missing (nothing is reported: a sound is never
// worth a failure). Tests install a recording element instead.
// Threading: elements are made and used on the UI thread; the system element
// loops from GStreamer's streaming thread under its own lock.
// Failures: none raised; a file that cannot be played leaves the element
// stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/core/event.h"
#include "platform/core/object.h"

namespace platform::media {

// How the system treats the element's audio (numbered as the platform does).
enum class AudioCategory : std::int32_t {
  Other = 0,
  ForegroundOnlyMedia = 1,
  BackgroundCapableMedia = 2,
  Communications = 3,
  Alerts = 4,
  SoundEffects = 5,
  GameEffects = 6,
  GameMedia = 7,
};

enum class MediaElementState : std::int32_t { Closed = 0, Opening = 1, Buffering = 2, Playing = 3, Paused = 4, Stopped = 5 };

class MediaElement : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.MediaElement"; }

  media::AudioCategory AudioCategory() const { return category_; }
  virtual void AudioCategory(media::AudioCategory category) { category_ = category; }
  bool IsLooping() const { return looping_; }
  virtual void IsLooping(bool looping) { looping_ = looping; }
  bool AutoPlay() const { return auto_play_; }
  void AutoPlay(bool on) { auto_play_ = on; }
  MediaElementState CurrentState() const { return state_; }

  // Takes `file` (of `mimeType`) as the source; plays it when AutoPlay is on.
  virtual void SetSource(const std::filesystem::path& file, const String& mimeType) = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;

 protected:
  void State(MediaElementState state) { state_ = state; }

 private:
  media::AudioCategory category_ = media::AudioCategory::Other;
  bool looping_ = false;
  bool auto_play_ = true;
  MediaElementState state_ = MediaElementState::Closed;
};

using MediaElementFactory = std::function<Ref<MediaElement>()>;

// A new element from the process-wide factory.
Ref<MediaElement> CreateMediaElement();
// Installs `factory` (empty: back to the system output) and answers the one
// it replaces.
MediaElementFactory SetMediaElementFactory(MediaElementFactory factory);

// An element playing through the system's audio output; `audioSink` names
// the GStreamer sink element (empty: the automatic one). Silent when
// GStreamer cannot make a player.
Ref<MediaElement> CreateSystemMediaElement(const std::string& audioSink = {});
// Whether this build and machine can play through GStreamer at all.
bool SystemAudioAvailable();

// The system's transport controls (play, pause, stop keys). Raised by the
// system only; the GUI attaches handlers that do nothing so that its sounds
// are not taken for media the keys should control.
class MediaControl {
 public:
  static Event<Ref<Object>, Ref<Object>>& PlayPressed();
  static Event<Ref<Object>, Ref<Object>>& PausePressed();
  static Event<Ref<Object>, Ref<Object>>& PlayPauseTogglePressed();
  static Event<Ref<Object>, Ref<Object>>& StopPressed();
};

}  // namespace platform::media
