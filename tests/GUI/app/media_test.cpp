// The notification sounds: the table, the two channels, looping, the
// EnableSounds rule and the plays that are cancelled while they open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/app/media.h"
#include "GUI/settings/settings.h"
#include "platform/resources/package_root.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/temp_folder.h"

namespace {

using velkin_test::FakeGuiDispatcher;
using velkin_test::RecordingMediaElement;
using velkin_test::ScopedRecordingMedia;
using Lines = std::vector<std::string>;

// Writes the inherited field directly, so a test can flip the switch in the middle of playback.
class SwitchableSettings : public GUI::CSettings {
 public:
  void SetEnableSounds(bool on) { enable_sounds_ = on; }
};

// Hands out the same settings object on each call, so a change made through the settings member is
// what the next Play reads.
class SoundsDispatcher : public FakeGuiDispatcher {
 public:
  platform::Ref<SwitchableSettings> settings = platform::make<SwitchableSettings>();
  platform::Ref<GUI::CSettings> GetSettings() override { return settings; }
};

class MediaTest : public ::testing::Test {
 protected:
  // Both values are process-wide. The member initializers have already run when this body starts,
  // so dispatcher_ is set although it is declared at the end of the class.
  MediaTest() {
    platform::resources::SetPackageRoot(std::filesystem::path(VELKIN_SOURCE_DIR) / "resources");
    GUI::SetGUIDispatcher(dispatcher_);
  }
  // Puts the globals back so the next test inherits neither this dispatcher nor this folder. The
  // body runs before the members are destroyed, so the dispatcher is unregistered while it still
  // exists.
  ~MediaTest() override {
    GUI::SetGUIDispatcher(nullptr);
    platform::resources::SetPackageRoot({});
  }
  // Play only queues the finding and opening of the file. Without a pump no sound has started,
  // which the cancelling tests make use of.
  void Pump() { dispatcher_->Ui()->RunUntilIdle(); }
  const Lines& Log() const { return media_.Log().lines; }
  // Empties the lines alone; the count of players made is left as it is.
  void ClearLog() { media_.Log().lines.clear(); }
  platform::Ref<RecordingMediaElement> Rec(const platform::Ref<platform::media::MediaElement>& e) {
    return platform::as<RecordingMediaElement>(e);
  }

  ScopedRecordingMedia media_;
  std::shared_ptr<SoundsDispatcher> dispatcher_ = std::make_shared<SoundsDispatcher>();
};

TEST_F(MediaTest, TableNamesFileLoopAndChannelOfEverySound) {
  struct Row {
    std::int32_t id;
    const char* file;
    bool loop;
    // Messages use channel 0 and call sounds channel 1; a new sound replaces what plays on its own
    // channel only.
    std::size_t channel;
  };
  const Row rows[] = {
      {GUI::SoundIncomingMessage, "message.wav", false, 0}, {GUI::SoundMessageSent, "otprav.wav", false, 0},
      {GUI::SoundCallRing, "voip_ring.mp3", true, 1},       {GUI::SoundCallDialing, "voip_dialing.mp3", true, 1},
      {GUI::SoundCallEnd, "voiceend.mp3", false, 1},        {GUI::SoundCallDisconnect, "voip_disconnect.mp3", false, 1},
  };
  for (const auto& row : rows) {
    // A fresh object for each row, so a player left from an earlier row can't satisfy or upset the
    // checks.
    GUI::CMedia media;
    ASSERT_EQ(media.Sounds().at(row.id).uri.ToUtf8(), std::string("ms-appx:///Resources/Sounds/velkin/") + row.file);
    media.Play(row.id);
    Pump();
    const auto& channel = media.Channels().at(row.channel);
    const auto& other = media.Channels().at(1 - row.channel);
    // Each channel has two players, one for looping sounds and one for the rest, and a row may
    // create only the one it needs.
    auto player = row.loop ? channel->LoopPlayer() : channel->Player();
    ASSERT_TRUE(player) << row.file;
    EXPECT_FALSE(row.loop ? channel->Player() : channel->LoopPlayer()) << row.file;
    EXPECT_FALSE(other->Player() || other->LoopPlayer()) << row.file;
    EXPECT_EQ(player->IsLooping(), row.loop) << row.file;
    EXPECT_EQ(player->AudioCategory(), platform::media::AudioCategory::BackgroundCapableMedia);
    EXPECT_EQ(Rec(player)->Source().filename().string(), row.file);
    EXPECT_EQ(player->CurrentState(), platform::media::MediaElementState::Playing);
    // Every sound goes to the player as "audio/mpeg", the WAV files too.
    EXPECT_EQ(media_.Log().With("source").back(),
              "source " + std::to_string(Rec(player)->Number()) + " " + row.file + " audio/mpeg");
  }
}

TEST_F(MediaTest, MessageDuringRingLeavesTheRingAndCallEndStopsItFirst) {
  GUI::CMedia media;
  media.Play(GUI::SoundCallRing);
  Pump();
  // Kept from before the end sound, so its number can be matched against the "stop" line later.
  auto ring = media.Channels()[1]->LoopPlayer();
  ASSERT_TRUE(ring);
  media.Play(GUI::SoundIncomingMessage);
  Pump();
  EXPECT_EQ(ring->CurrentState(), platform::media::MediaElementState::Playing);

  ClearLog();
  media.Play(GUI::SoundCallEnd);
  Pump();
  auto end = media.Channels()[1]->Player();
  ASSERT_TRUE(end);
  const std::string r = std::to_string(Rec(ring)->Number()), e = std::to_string(Rec(end)->Number());
  // The ring stops before the end sound is made and started.
  const Lines expected = {"stop " + r, "new " + e, "category " + e + " 2", "source " + e + " voiceend.mp3 audio/mpeg",
                          "play " + e};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(media.Channels()[0]->Player()->CurrentState(), platform::media::MediaElementState::Playing);
}

TEST_F(MediaTest, SecondMessageStopsTheFirstAndPlaysFromTheStart) {
  GUI::CMedia media;
  media.Play(GUI::SoundIncomingMessage);
  Pump();
  auto player = media.Channels()[0]->Player();
  const std::string n = std::to_string(Rec(player)->Number());
  ClearLog();
  media.Play(GUI::SoundIncomingMessage);
  Pump();
  // No "new" or "category" line: the channel reuses its player. Setting the source again is what
  // takes the sound back to its start.
  const Lines expected = {"stop " + n, "source " + n + " message.wav audio/mpeg", "play " + n};
  EXPECT_EQ(Log(), expected);
}

TEST_F(MediaTest, StopCallSoundsLeavesTheMessageChannelPlaying) {
  GUI::CMedia media;
  media.Play(GUI::SoundIncomingMessage);
  // Both plays are pending at once, yet neither cancels the other because they are on different
  // channels.
  media.Play(GUI::SoundCallDialing);
  Pump();
  media.StopCallSounds();
  EXPECT_EQ(media.Channels()[0]->Player()->CurrentState(), platform::media::MediaElementState::Playing);
  EXPECT_EQ(media.Channels()[1]->LoopPlayer()->CurrentState(), platform::media::MediaElementState::Stopped);
  EXPECT_FALSE(media.Channels()[1]->Player());  // only existing players are stopped
  media.StopAll();
  EXPECT_EQ(media.Channels()[0]->Player()->CurrentState(), platform::media::MediaElementState::Stopped);
}

TEST_F(MediaTest, SoundsOffPlaysNothingAndStopsNothing) {
  GUI::CMedia media;
  media.Play(GUI::SoundCallRing);
  Pump();
  auto ring = media.Channels()[1]->LoopPlayer();
  // Switched off while the ring is playing, so the test can tell ignoring a new sound from
  // silencing a running one.
  dispatcher_->settings->SetEnableSounds(false);
  ClearLog();
  // Ids 0 to 5 are the whole table. They include the call sounds, which would stop the ring if
  // Play did so before looking at the setting.
  for (std::int32_t id = 0; id < 6; ++id) media.Play(id);
  Pump();
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ring->CurrentState(), platform::media::MediaElementState::Playing);
}

TEST_F(MediaTest, IdsOutsideTheTableAreIgnored) {
  GUI::CMedia media;
  // 6 is the first id past the table, -1 lies below it and 1000 far beyond.
  for (std::int32_t id : {6, -1, 1000}) media.Play(id);
  Pump();
  EXPECT_TRUE(Log().empty());
}

TEST_F(MediaTest, StopAllOnAFreshObjectMakesNoPlayer) {
  GUI::CMedia media;
  media.StopAll();
  media.StopCallSounds();
  Pump();
  // Stopping must not create players on demand, so the count stays at 0.
  EXPECT_EQ(media_.Log().made, 0);
  for (const auto& channel : media.Channels()) EXPECT_FALSE(channel->Player() || channel->LoopPlayer());
}

TEST_F(MediaTest, SoundStoppedWhileOpeningNeverStarts) {
  // Stopped before the file was found, and stopped between finding and
  // opening it.
  for (int pumps_before_stop : {0, 1}) {
    GUI::CMedia media;
    ClearLog();
    media.Play(GUI::SoundCallRing);
    // One step of the loop finds the file and leaves the opening queued, so the stop falls between
    // the two. The assertion makes sure there was a step to run.
    if (pumps_before_stop) ASSERT_TRUE(dispatcher_->Ui()->RunOne());
    media.StopCallSounds();
    Pump();
    // The loop value is printed on failure to tell which of the two moments broke.
    EXPECT_TRUE(media_.Log().With("source").empty()) << pumps_before_stop;
    EXPECT_TRUE(media_.Log().With("play").empty()) << pumps_before_stop;
  }
}

TEST_F(MediaTest, OnlyTheNewestOfTwoPendingPlaysOnAChannelStarts) {
  GUI::CMedia media;
  media.Play(GUI::SoundCallRing);
  media.Play(GUI::SoundCallDisconnect);
  Pump();
  EXPECT_EQ(media_.Log().With("source").size(), 1u);
  // The ring was superseded before it got as far as making its player, so not even an idle loop
  // player exists.
  EXPECT_FALSE(media.Channels()[1]->LoopPlayer());
  EXPECT_EQ(Rec(media.Channels()[1]->Player())->Source().filename(), "voip_disconnect.mp3");
}

TEST_F(MediaTest, MissingFileEndsThePlaySilently) {
  velkin_test::TempFolder empty;
  // Replaces the root set by the fixture with an empty folder, so neither sound file can be found;
  // the fixture's destructor resets it.
  platform::resources::SetPackageRoot(empty.Path());
  GUI::CMedia media;
  media.Play(GUI::SoundIncomingMessage);
  // The second play covers the looping player and the call channel, so both kinds of sound meet
  // the missing file.
  media.Play(GUI::SoundCallRing);
  Pump();
  EXPECT_TRUE(media_.Log().With("source").empty());
}

TEST_F(MediaTest, ChannelDestroyedWhilePlayIsPendingDropsIt) {
  {
    // The inner scope destroys the object before the loop has run. The queued work then runs in
    // Pump() without its channel and must end without touching it.
    GUI::CMedia media;
    media.Play(GUI::SoundIncomingMessage);
  }
  Pump();
  EXPECT_TRUE(media_.Log().With("source").empty());
}

}  // namespace
