// The sound table, the channels and their two-step play.
#include "GUI/app/media.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/settings/settings.h"
#include "platform/core/exception.h"
#include "platform/resources/package_root.h"
#include "platform/ui/core_dispatcher.h"

namespace GUI {

namespace {

using platform::media::AudioCategory;
using platform::media::MediaElement;

constexpr char16_t kMimeType[] = u"audio/mpeg";

// Runs `step` on the UI thread after the work queued before it (at once
// when the thread has no dispatcher).
void Queue(std::function<void()> step) {
  if (auto ui = platform::ui::CoreDispatcher::GetForCurrentThread()) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, std::move(step));
  } else {
    step();
  }
}

// Only a settings object that says no turns sounds off. With no GUI dispatcher, or a dispatcher
// without settings, the answer is true.
bool SoundsEnabled() {
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return true;
  auto settings = dispatcher->GetSettings();
  return !settings || settings->EnableSounds();
}

// The channel makes its players lazily, so a stop may find either of them still null.
void StopIfMade(const platform::Ref<MediaElement>& player) {
  if (player) player->Stop();
}

}  // namespace

// ---- CMediaChannel ----

platform::Ref<MediaElement> CMediaChannel::GetPlayer() {
  if (!player_) {
    player_ = platform::media::CreateMediaElement();
    player_->AudioCategory(AudioCategory::BackgroundCapableMedia);
  }
  return player_;
}

platform::Ref<MediaElement> CMediaChannel::GetLoopPlayer() {
  if (!loop_player_) {
    loop_player_ = platform::media::CreateMediaElement();
    loop_player_->AudioCategory(AudioCategory::BackgroundCapableMedia);
    // Set once, when the player is made. One-shot sounds go to the other player, so this flag
    // never has to be switched back between plays.
    loop_player_->IsLooping(true);
  }
  return loop_player_;
}

void CMediaChannel::Stop() {
  // The count goes up before the players are touched, so the queued steps of the old play are
  // already out of date even if a player's Stop throws.
  ++play_;
  StopIfMade(player_);
  StopIfMade(loop_player_);
}

void CMediaChannel::Play(const platform::String& uri, const platform::String& mimeType, bool loop) {
  Stop();
  // Read after Stop() has raised the count, so it is this play's own number. If play_ was 4, this
  // play carries 5; a further Play or Stop makes it 6, and both steps still holding 5 return
  // without effect.
  const std::uint64_t play = play_;
  // A queued step must not keep the channel alive, so it holds a weak pointer and does nothing
  // once the channel is gone. This needs a channel owned by a shared_ptr, as the CMedia
  // constructor makes them.
  std::weak_ptr<CMediaChannel> weak = weak_from_this();
  // Step 1: find the packaged file.
  Queue([weak, play, uri, mimeType, loop] {
    if (auto self = weak.lock()) self->Open(play, uri, mimeType, loop);
  });
}

void CMediaChannel::Open(std::uint64_t play, const platform::String& uri, const platform::String& mimeType,
                         bool loop) {
  if (play != play_) return;
  std::filesystem::path file;
  try {
    file = platform::resources::ResolvePackageUri(uri.Str());
  } catch (const platform::Exception&) {
    return;  // not a package address: nothing plays
  }
  std::error_code error;
  // The overload with an error code reports failure as false instead of throwing, so a missing
  // file or a directory just ends the play.
  if (!std::filesystem::is_regular_file(file, error)) return;
  std::weak_ptr<CMediaChannel> weak = weak_from_this();
  // Step 2: open it for reading.
  Queue([weak, play, file, mimeType, loop] {
    if (auto self = weak.lock()) self->Start(play, file, mimeType, loop);
  });
}

void CMediaChannel::Start(std::uint64_t play, const std::filesystem::path& file, const platform::String& mimeType,
                          bool loop) {
  if (play != play_) return;  // stopped, or a newer sound, while opening
  // The stream only proves that the file can be opened. It closes on return, and the player is
  // given the path.
  std::ifstream stream(file, std::ios::binary);
  if (!stream.good()) return;
  // Chosen after the checks, so a play that fails earlier creates no player.
  auto player = loop ? GetLoopPlayer() : GetPlayer();
  player->SetSource(file, mimeType);
}

// ---- CMedia ----

CMedia::CMedia() {
  using platform::media::MediaControl;
  auto ignore = [](platform::Ref<platform::Object>, platform::Ref<platform::Object>) {};
  MediaControl::PlayPressed().add(ignore);
  MediaControl::PausePressed().add(ignore);
  MediaControl::PlayPauseTogglePressed().add(ignore);
  MediaControl::StopPressed().add(ignore);

  const platform::String base = u"ms-appx:///Resources/Sounds/velkin/";
  // The fields are address, loop flag and channel number. The end and disconnect sounds share
  // channel 1 with the looping ring and dialing sounds, so playing one of them cuts the loop.
  sounds_[SoundIncomingMessage] = {platform::String(base.Str() + u"message.wav"), false, 0};
  sounds_[SoundMessageSent] = {platform::String(base.Str() + u"otprav.wav"), false, 0};
  sounds_[SoundCallRing] = {platform::String(base.Str() + u"voip_ring.mp3"), true, 1};
  sounds_[SoundCallDialing] = {platform::String(base.Str() + u"voip_dialing.mp3"), true, 1};
  sounds_[SoundCallEnd] = {platform::String(base.Str() + u"voiceend.mp3"), false, 1};
  sounds_[SoundCallDisconnect] = {platform::String(base.Str() + u"voip_disconnect.mp3"), false, 1};

  // The position in this vector is the channel number used in the table, so the table's 0 and 1
  // need exactly these two entries.
  channels_.push_back(std::make_shared<CMediaChannel>());
  channels_.push_back(std::make_shared<CMediaChannel>());
}

CMedia::~CMedia() = default;

void CMedia::Play(std::int32_t id) {
  if (!SoundsEnabled()) return;
  auto it = sounds_.find(id);
  if (it == sounds_.end()) return;
  const Sound& sound = it->second;
  // The vector's operator[] does no range check, so a table entry with a channel outside it is
  // dropped here.
  if (sound.channel < 0 || static_cast<std::size_t>(sound.channel) >= channels_.size()) return;
  channels_[static_cast<std::size_t>(sound.channel)]->Play(sound.uri, platform::String(kMimeType), sound.loop);
}

void CMedia::StopAll() {
  for (const auto& channel : channels_) channel->Stop();
}

void CMedia::StopCallSounds() {
  if (channels_.size() < 2) return;
  channels_[1]->Stop();
}

}  // namespace GUI
