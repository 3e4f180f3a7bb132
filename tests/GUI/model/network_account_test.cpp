// The network accounts: icon tables, status fallbacks and choices, going
// online, the push channel end to end through the fake GUI dispatcher, the
// settings triggers, logout, disposal, texts and the add-contact forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/input/smile.h"
#include "GUI/input/smiles_set.h"
#include "GUI/model/text_lex.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/collections.h"
#include "platform/data/json.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Clock;
using platform::Ref;
using platform::String;
using platform::xaml::media::SolidColorBrush;
using platform::xaml::media::imaging::BitmapImage;

using model_test::kHour;
using model_test::kStart;
using model_test::TextAt;

// Each test gets a fresh fixture: a pinned clock, an en-US string table, a fake GUI and fake push
// channels. An account talks to the outside in two steps, both driven by the test. Pump runs the
// dispatcher work that carries a channel answer to the account, and Published runs the posted core
// calls before reading them. Without the matching step a test sees the state before the work was
// done.
class NetworkAccountTest : public ::testing::Test {
 protected:
  NetworkAccountTest() {
    // These texts feed the expected values below. The status names come back as icon texts, and
    // "Incoming call" must turn up inside the call tile template.
    strings_.Write("en-US", {{"tazu_status_online", "Online"},
                             {"tazu_status_offline", "Offline"},
                             {"tazu_status_away", "Away"},
                             {"tazu_status_invisible", "Invisible"},
                             {"tazu_status_busy", "Busy"},
                             {"tazu_status_not_authorized", "Not authorized"},
                             {"tazu_status_connecting", "Connecting"},
                             {"call_state_incoming", "Incoming call"}});
  }

  CGUINotificationManager& Hub() { return *gui_->GetNotificationManager(); }
  CSettings& Settings() { return *gui_->GetSettings(); }
  void Pump() { gui_->Ui()->RunUntilIdle(); }
  // The containers that reached the core's SetPushNotificationUrl so far.
  std::vector<Ref<CValueContainer>> Published() {
    // Calls to the core are posted, so they are run before the record is read. The list keeps
    // growing during a test, which is why the tests compare total counts and index the newest
    // entries.
    gui_->root.RunPosted();
    return gui_->root.Of("SetPushNotificationUrl");
  }
  // Gives the account's waiting channel request a channel.
  CPushChannelUpkeep::Channel GiveChannel(const char16_t* uri = u"https://push.example/ch") {
    // The answer is queued, so the account holds the channel only after Pump. It expires one hour
    // after the pinned start, and none of these tests moves the clock that far.
    auto channel = push_->CompleteNext(uri, kStart + kHour);
    Pump();
    return channel;
  }

  // Members are built in this order and destroyed in reverse, so the clock is pinned before the
  // GUI and the push fake exist and is released after them.
  platform::ScopedTestClock clock_{kStart};
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  velkin_test::ScopedFakePushChannels push_;
};

// A missing icon becomes "(none)", so a comparison fails with a readable text instead of
// dereferencing null.
std::u16string IconPathOf(const Ref<CStatusIcon>& icon) { return icon ? icon->IconPath().Str() : u"(none)"; }

// One expected icon, looked up by service and status id. The ids are the numbers CreateStatus and
// CreateOwnStatus take: for example 6 is online, 1 offline and 8 connecting.
struct IconRow {
  ContactServiceType service;
  std::int32_t id;
  const char16_t* text;
  const char16_t* resolved;  // below ms-appx:///Resources/Statuses/
  // Packed with alpha in the top byte, then red, green and blue.
  std::uint32_t argb;
  // Set on the rows with id 6 only. It affects the written path, not the address the image ends up
  // with.
  bool up_prefix;  // written "ms-appx:///../../..." by the product network's account
};

constexpr std::uint32_t kGreen = 0xFF57B629u, kRed = 0xFFE65638u, kAmber = 0xFFFFB912u;
using Service = ContactServiceType;

// Both accounts are checked against this one table of 29 rows: seven each for cstTazu and
// cstVelkin, online and offline for seven further services, and a single phone row with an empty
// text.
const IconRow kVelkinRows[] = {
    {Service::cstTazu, 6, u"Online", u"tazu/online.png", kGreen, true},
    {Service::cstTazu, 1, u"Offline", u"tazu/offline.png", kRed, false},
    {Service::cstTazu, 3, u"Away", u"tazu/away.png", kGreen, false},
    {Service::cstTazu, 4, u"Invisible", u"tazu/invisible.png", kGreen, false},
    {Service::cstTazu, 2, u"Busy", u"tazu/busy.png", kGreen, false},
    {Service::cstTazu, 0, u"Not authorized", u"tazu/not_authorized.png", kGreen, false},
    {Service::cstTazu, 8, u"Connecting", u"tazu/connecting.png", kAmber, false},
    {Service::cstVelkin, 6, u"Online", u"velkin/online_velkin.png", kGreen, true},
    {Service::cstVelkin, 1, u"Offline", u"velkin/offline.png", kRed, false},
    {Service::cstVelkin, 3, u"Away", u"velkin/away.png", kGreen, false},
    {Service::cstVelkin, 4, u"Invisible", u"velkin/invisible.png", kGreen, false},
    {Service::cstVelkin, 2, u"Busy", u"velkin/busy.png", kGreen, false},
    {Service::cstVelkin, 0, u"Not authorized", u"velkin/not_authorized.png", kGreen, false},
    {Service::cstVelkin, 8, u"Connecting", u"velkin/connecting.png", kAmber, false},
    {Service::cstAim, 6, u"Online", u"aim/aim_online.png", kGreen, true},
    {Service::cstAim, 1, u"Offline", u"aim/aim_offline.png", kRed, false},
    {Service::cstFacebook, 6, u"Online", u"facebook/facebook_online.png", kGreen, true},
    {Service::cstFacebook, 1, u"Offline", u"facebook/facebook_offline.png", kRed, false},
    {Service::cstGoogle, 6, u"Online", u"google/gtalk_online.png", kGreen, true},
    {Service::cstGoogle, 1, u"Offline", u"google/gtalk_offline.png", kRed, false},
    {Service::cstJabber, 6, u"Online", u"jabber/jabber_online.png", kGreen, true},
    {Service::cstJabber, 1, u"Offline", u"jabber/jabber_offline.png", kRed, false},
    {Service::cstBrelloc, 6, u"Online", u"brelloc/brelloc_online.png", kGreen, true},
    {Service::cstBrelloc, 1, u"Offline", u"brelloc/brelloc_offline.png", kRed, false},
    {Service::cstSorvani, 6, u"Online", u"sorvani/sorvani_online.png", kGreen, true},
    {Service::cstSorvani, 1, u"Offline", u"sorvani/sorvani_offline.png", kRed, false},
    {Service::cstPelm, 6, u"Online", u"pelm/pelm_online.png", kGreen, true},
    {Service::cstPelm, 1, u"Offline", u"pelm/pelm_offline.png", kRed, false},
    {Service::cstPhone, 6, u"", u"phone/phone_contact.png", kGreen, true},
};

// Looks up each row on the account and compares path, image address, text and colour. The ASSERT
// macros return from this helper only, so a caller that runs it twice still makes its second call
// after a fatal failure in the first.
void ExpectIconTable(const Ref<CBaseIM>& account, bool velkin) {
  int rows = 0;
  for (const IconRow& row : kVelkinRows) {
    // The other network's account has no connecting icon for cstVelkin. That is the one row where
    // the two accounts differ in content and not just in the spelling of the path.
    const bool absent = !velkin && row.service == Service::cstVelkin && row.id == 8;
    const std::int32_t service = ServiceNumber(row.service);
    // Names the row in a failure message, since the checks below are the same lines for every row.
    SCOPED_TRACE(std::to_string(service) + "/" + std::to_string(row.id));
    Ref<CStatusIcon> icon = account->Statuses()->GetIcon(service, row.id);
    ASSERT_TRUE(icon);
    if (absent) {  // the map's fallback: the online icon of the service
      EXPECT_EQ(IconPathOf(icon), u"ms-appx:///Resources/Statuses/velkin/online_velkin.png");
      continue;
    }
    ++rows;
    // Only the velkin account spells its id 6 rows with "../../"; the other account uses the plain
    // path for the same icons.
    const std::u16string prefix = (velkin && row.up_prefix) ? u"ms-appx:///../../Resources/Statuses/"
                                                            : u"ms-appx:///Resources/Statuses/";
    EXPECT_EQ(IconPathOf(icon), prefix + row.resolved);
    auto image = platform::as<BitmapImage>(icon->Icon());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->UriSource().Str(), u"ms-appx:///Resources/Statuses/" + std::u16string(row.resolved));
    EXPECT_EQ(icon->Text().Str(), std::u16string(row.text));
    auto brush = platform::as<SolidColorBrush>(icon->FillBrush());
    ASSERT_TRUE(brush);
    // Takes the packed value apart byte by byte: 0xFF57B629 gives alpha 255, red 87, green 182 and
    // blue 41.
    EXPECT_EQ(brush->Color(), platform::xaml::Color::FromArgb(row.argb >> 24, (row.argb >> 16) & 0xFF,
                                                              (row.argb >> 8) & 0xFF, row.argb & 0xFF));
  }
  // Counts the rows that were compared in full, so adding or removing a row has to be done
  // knowingly. The second network has 28 because its fallback row is skipped before the count.
  EXPECT_EQ(rows, velkin ? 29 : 28);
}

TEST_F(NetworkAccountTest, IconTablesOfBothNetworks) {
  ExpectIconTable(model_test::VelkinAccount(), true);
  ExpectIconTable(model_test::TazuAccount(), false);
}

TEST_F(NetworkAccountTest, StatusFallbacks) {
  auto velkin = model_test::VelkinAccount();
  // The phone service has an icon for id 6 only, so id 1 gets that one. The status itself keeps id
  // 1: the fallback picks a picture and does not change the state.
  auto phone = velkin->CreateStatus(1, ServiceNumber(Service::cstPhone));
  EXPECT_EQ(IconPathOf(phone->StatusIcon()), u"ms-appx:///../../Resources/Statuses/phone/phone_contact.png");
  EXPECT_TRUE(phone->StatusIcon()->Text().IsEmpty());
  EXPECT_EQ(phone->Id(), 1);
  EXPECT_TRUE(phone->BlogStatus().IsEmpty());
  // The fallback needs an icon of the same service. For service number 10 there is none, so the
  // status exists but its icon is null, and callers must expect that.
  EXPECT_FALSE(velkin->CreateStatus(6, 10)->StatusIcon());
  // An own status takes no service argument; the account fills in its own network.
  EXPECT_EQ(velkin->CreateOwnStatus(3)->Service(), ServiceNumber(Service::cstVelkin));

  auto tazu = model_test::TazuAccount();
  // The same missing pair as in the icon table, reached this time through CreateStatus.
  EXPECT_EQ(IconPathOf(tazu->CreateStatus(8, ServiceNumber(Service::cstVelkin))->StatusIcon()),
            u"ms-appx:///Resources/Statuses/velkin/online_velkin.png");
  // Id 8 has its own icon here because the own status belongs to cstTazu, and that service does
  // have a connecting row.
  auto own = tazu->CreateOwnStatus(8);
  EXPECT_EQ(own->Service(), ServiceNumber(Service::cstTazu));
  EXPECT_EQ(IconPathOf(own->StatusIcon()), u"ms-appx:///Resources/Statuses/tazu/connecting.png");
}

TEST_F(NetworkAccountTest, SelectableStatusesComeInTheirOrder) {
  for (bool velkin : {true, false}) {
    auto account = velkin ? model_test::VelkinAccount() : model_test::TazuAccount();
    // The method returns a more general type, so the list is cast back to the concrete vector to
    // read its size and items.
    auto statuses = platform::as<platform::Vector<Ref<CStatus>>>(account->GetSelectableStatuses());
    ASSERT_TRUE(statuses);
    std::vector<std::int32_t> ids;
    for (std::uint32_t i = 0; i < statuses->Size(); ++i) {
      ids.push_back(statuses->GetAt(i)->Id());
      EXPECT_EQ(statuses->GetAt(i)->Service(), ServiceNumber(velkin ? Service::cstVelkin : Service::cstTazu));
    }
    // The order is online, away, busy, invisible, offline, and it is part of the contract. Ids 0
    // (not authorized) and 8 (connecting) are left out, as neither may be offered as a choice.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{6, 3, 2, 4, 1}));
  }
}

TEST_F(NetworkAccountTest, GoOnlineKeepsTheBlogTextAndDoesNothingWhileConnecting) {
  for (bool velkin : {true, false}) {
    SCOPED_TRACE(velkin);
    // Both rounds share one GUI, so the record is emptied to keep the first account's calls out of
    // the second round's counts.
    gui_->root.calls.clear();
    auto account = velkin ? model_test::VelkinAccount() : model_test::TazuAccount();
    ASSERT_TRUE(account->SetStatus(account->CreateOwnStatus(8)));
    gui_->root.RunPosted();
    // Taken after the connecting status has been posted, so later differences count only what
    // follows it.
    const std::size_t posted = gui_->root.Of("SetStatus").size();
    account->GoOnline();
    gui_->root.RunPosted();
    // GoOnline during connecting must neither post a second SetStatus nor touch the current
    // status.
    EXPECT_EQ(gui_->root.Of("SetStatus").size(), posted);
    EXPECT_EQ(account->Status()->Id(), 8);

    // Going online replaces the status object, so the text must be carried over: away with "at
    // lunch" becomes online with "at lunch".
    auto away = account->CreateOwnStatus(3);
    away->BlogStatus(u"at lunch");
    ASSERT_TRUE(account->SetStatus(away));
    account->GoOnline();
    EXPECT_EQ(account->Status()->Id(), 6);
    EXPECT_EQ(account->Status()->BlogStatus(), u"at lunch");
    gui_->root.RunPosted();
    // One call for the change to away and one for going online, both on top of the count taken
    // while connecting.
    EXPECT_EQ(gui_->root.Of("SetStatus").size(), posted + 2);
  }
}

TEST_F(NetworkAccountTest, PublishedContainersReachTheCoreEndToEnd) {
  auto velkin = model_test::VelkinAccount(u"user");
  EXPECT_EQ(push_->RequestCount(), 1u);  // the constructor asks
  // Having asked for a channel is not enough. Nothing is published until an address has arrived.
  EXPECT_TRUE(Published().empty());
  GiveChannel(u"https://push.example/velkin");
  auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  const auto& c = published[0];
  // The fixture starts with email notifications on; with them off the templates have four entries
  // fewer, and the container would have 12.
  EXPECT_EQ(c->GetCount(), 16u);  // 14 entries, "im_login_data", "enable_sounds"
  EXPECT_EQ(TextAt(c, u"im_push_notification_url"), u"https://push.example/velkin");
  // The login data is a container nested in the published one, telling the core which account the
  // address belongs to.
  auto login = platform::as<CValueContainer>(c->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->GetCount(), 2u);
  EXPECT_EQ(TextAt(login, u"login"), u"user");
  EXPECT_EQ(TextAt(login, u"protocol"), u"velkin");
  EXPECT_EQ(platform::unbox<bool>(c->GetValue(u"enable_sounds")), true);
  // Shows that the localized text travels from the string table through the account into the
  // finished template.
  EXPECT_NE(TextAt(c, u"call_tile_template_small").Str().find(u"Incoming call"), std::u16string::npos);

  // The first account's request has been answered already, so the channel given next goes to this
  // one. Its container is then the second in the record.
  auto tazu = model_test::TazuAccount(u"123");
  GiveChannel(u"https://push.example/tazu");
  published = Published();
  ASSERT_EQ(published.size(), 2u);
  const auto& t = published[1];
  // The address, its parameters, "im_login_data" and "enable_sounds". The templates of the other
  // network have no place here.
  EXPECT_EQ(t->GetCount(), 4u);
  auto params = platform::as<CValueContainer>(t->GetValue(u"im_push_notification_url_params"));
  ASSERT_TRUE(params);
  // The launch text carries this account's login and protocol, while the %...% placeholders go out
  // unreplaced.
  EXPECT_EQ(TextAt(params, u"wnsToastLaunch"),
            u"{\"imLogin\":\"123\",\"imProtocol\":\"tazu\",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\","
            u"\"type\":\"message\"}");
  EXPECT_EQ(TextAt(platform::as<CValueContainer>(t->GetValue(u"im_login_data")), u"protocol"), u"tazu");
}

TEST_F(NetworkAccountTest, EnableSoundsRepublishesTheSecondNetworkIgnoresEmailNotifications) {
  auto velkin = model_test::VelkinAccount(u"user");
  GiveChannel(u"https://push.example/velkin");
  auto tazu = model_test::TazuAccount(u"123");
  GiveChannel(u"https://push.example/tazu");
  // Both accounts need a channel first. Without one a setting change would ask for a channel
  // instead of publishing again.
  ASSERT_EQ(Published().size(), 2u);

  Settings().EnableSounds(false);  // raises the hub's event
  auto published = Published();
  // Each account publishes once more, so entries 2 and 3 are new: 2 + 2 = 4.
  ASSERT_EQ(published.size(), 4u);
  for (std::size_t i : {2u, 3u}) EXPECT_EQ(platform::unbox<bool>(published[i]->GetValue(u"enable_sounds")), false);
  auto params = platform::as<CValueContainer>(published[3]->GetValue(u"im_push_notification_url_params"));
  ASSERT_TRUE(params);
  // Sounds off has to reach the audio entry of messages, audio calls and video calls alike. A key
  // left out would keep its sound.
  for (const char16_t* key : {u"wnsToastAudio", u"wnsAudioCallToastAudio", u"wnsVideoCallToastAudio"}) {
    EXPECT_EQ(TextAt(params, key), u"%silent%");
  }

  Settings().EnableEmailNotifications(false);  // raises the hub's event
  published = Published();
  ASSERT_EQ(published.size(), 5u);  // the product network's account only
  EXPECT_EQ(TextAt(platform::as<CValueContainer>(published[4]->GetValue(u"im_login_data")), u"protocol"), u"velkin");
  // Ten template entries remain with email notifications off, and "im_login_data" and
  // "enable_sounds" make 12.
  EXPECT_EQ(published[4]->GetCount(), 12u);
}

TEST_F(NetworkAccountTest, ASettingChangeWithoutAChannelRequestsOne) {
  auto tazu = model_test::TazuAccount();
  // Failing the constructor's request leaves the account without a channel. The clock stands
  // still, so the pending retry cannot add a request of its own to the counts below.
  ASSERT_TRUE(push_->FailNext());
  Pump();
  EXPECT_EQ(push_->RequestCount(), 1u);
  // The event is raised directly, so the test does not depend on whether the stored setting really
  // changes.
  Hub().Raise(Hub().EnableSounds, platform::make<EnableSoundsArgs>(true));
  EXPECT_EQ(push_->RequestCount(), 2u);
  Hub().Raise(Hub().EnableEmailNotifications, platform::make<EnableEmailNotificationsArgs>(true));
  // The second network does not listen to this event, so even an account without a channel makes
  // no request.
  EXPECT_EQ(push_->RequestCount(), 2u);
}

TEST_F(NetworkAccountTest, StatusChangesDriveTheChannel) {
  auto account = model_test::VelkinAccount();
  auto first = GiveChannel(u"https://push.example/1");
  ASSERT_EQ(Published().size(), 1u);
  // Online with a channel that is still valid publishes the same address again and asks for
  // nothing new.
  ASSERT_TRUE(account->SetStatus(account->CreateOwnStatus(6)));
  EXPECT_EQ(Published().size(), 2u);  // republished, same channel
  ASSERT_TRUE(account->SetStatus(account->CreateOwnStatus(1)));
  // Going offline lets go of the channel, so the next status that needs one has to ask afresh.
  EXPECT_FALSE(platform::as<CNetworkIM>(account)->PushUpkeep()->HeldChannel());
  // SetStatus compares ids, not objects: a newly made status with the current id is refused and
  // triggers nothing.
  EXPECT_FALSE(account->SetStatus(account->CreateOwnStatus(1)));  // same id: nothing
  ASSERT_TRUE(account->SetStatus(account->CreateOwnStatus(3)));
  EXPECT_EQ(push_->RequestCount(), 2u);
  // The request for the new channel is out, but the count stays at 2: publishing waits for the new
  // address.
  EXPECT_EQ(Published().size(), 2u);
  GiveChannel(u"https://push.example/2");
  auto published = Published();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(TextAt(published[2], u"im_push_notification_url"), u"https://push.example/2");
}

TEST_F(NetworkAccountTest, LogoutClosesThePushesAreCancelledDisposalLetsGo) {
  // The handler and timer counts are compared with their values before the accounts existed, so
  // whatever else uses the hub or the timers does not matter.
  const std::size_t sounds_before = Hub().EnableSounds.size();
  const std::size_t email_before = Hub().EnableEmailNotifications.size();
  const std::size_t timers_before = platform::xaml::UiTimePump::RunningTimerCount();
  auto account = model_test::VelkinAccount();
  EXPECT_EQ(Hub().EnableSounds.size(), sounds_before + 1);
  EXPECT_EQ(Hub().EnableEmailNotifications.size(), email_before + 1);
  auto channel = GiveChannel();
  // The channel hands a push to the account's handler, which must mark it as cancelled. The pump
  // comes before the check so that the handler has had its turn.
  auto push = channel->Deliver(platform::notifications::PushNotificationType::Badge, u"<badge value=\"1\"/>");
  Pump();
  EXPECT_TRUE(push->Cancel());
  account->OnLogout();
  EXPECT_TRUE(channel->IsClosed());
  // Logout closes the channel itself, unlike going offline, which merely releases it.
  ASSERT_EQ(push_->Closed().size(), 1u);

  // A failing request leaves a retry timer; closing the account stops it and
  // leaves the hub.
  auto tazu = model_test::TazuAccount();
  // Each account listens for sounds, but only the velkin one listens for email notifications. So
  // the first count rises again and the second stays.
  EXPECT_EQ(Hub().EnableSounds.size(), sounds_before + 2);
  EXPECT_EQ(Hub().EnableEmailNotifications.size(), email_before + 1);
  ASSERT_TRUE(push_->FailNext());
  Pump();
  // This timer is the pending retry. It must be running here, or the checks after the disposal
  // would prove nothing.
  EXPECT_GT(platform::xaml::UiTimePump::RunningTimerCount(), timers_before);
  tazu->Dispose();
  account->Dispose();
  EXPECT_EQ(push_->Closed().size(), 1u);  // disposal closes nothing more
  EXPECT_EQ(Hub().EnableSounds.size(), sounds_before);
  EXPECT_EQ(Hub().EnableEmailNotifications.size(), email_before);
  // Thirty seconds is well past the ten-second retry delay, so a timer that survived the disposal
  // would fire now and raise the request count above the two made by the constructors.
  Clock::AdvanceForTest(30 * Clock::kTicksPerSecond);
  platform::xaml::UiTimePump::Pump();
  EXPECT_EQ(push_->RequestCount(), 2u);
  // The one publication came from the first account's channel; the second account did not get an
  // address.
  EXPECT_EQ(Published().size(), 1u);
}

TEST_F(NetworkAccountTest, ADroppedAccountLeavesNoTimerNorHandler) {
  const std::size_t sounds_before = Hub().EnableSounds.size();
  const std::size_t timers_before = platform::xaml::UiTimePump::RunningTimerCount();
  {
    // Nobody calls Dispose here. The end of the block drops the last reference, and that alone
    // must stop the retry timer and remove the handler. If the timer or the hub held a strong
    // reference to the account, it would live on and both checks would fail.
    auto account = model_test::TazuAccount();
    ASSERT_TRUE(push_->FailNext());
    Pump();
  }
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before);
  EXPECT_EQ(Hub().EnableSounds.size(), sounds_before);
}

TEST_F(NetworkAccountTest, TextsAndTheAddContactForms) {
  auto velkin = model_test::VelkinAccount();
  auto tazu = model_test::TazuAccount();
  auto smile = platform::make<CSmile>(u"ms-appx:///a.gif", u"ms-appx:///a.gif", u"smile", u"12", true);
  // The velkin text is markup built from the smile's id and its text, 12 and "smile" here. The
  // other network sends the bare text.
  EXPECT_EQ(velkin->GetSmileText(smile), u"<SMILE>id=12 alt=':smile:'</SMILE>");
  EXPECT_EQ(tazu->GetSmileText(smile), u"smile");
  EXPECT_TRUE(velkin->GetSmilesSet());
  // The same object comes back on each call, so the set is made once and shared.
  EXPECT_EQ(velkin->GetSmilesSet().get(), velkin->GetSmilesSet().get());
  EXPECT_TRUE(tazu->GetSmilesSet());
  // Text without markup must pass through unchanged, links included, and empty input gives empty
  // output.
  EXPECT_EQ(velkin->GetPlainText(u""), u"");
  EXPECT_EQ(velkin->GetPlainText(u"see https://example.org now"), u"see https://example.org now");
  EXPECT_EQ(tazu->GetPlainText(u"as is"), u"as is");
  // Empty text gives no pieces at all, not one empty piece; any other text without a link gives
  // one.
  EXPECT_TRUE(velkin->SplitLinks(u"").empty());
  EXPECT_EQ(tazu->SplitLinks(u"x").size(), 1u);

  // A new contact has no preselected group, so callers must cope with null.
  EXPECT_FALSE(velkin->GetGroupForNewContact());
  // The add-contact forms load their packaged views: the search screens'
  // suite checks them (tests/GUI/search/add_contact_forms_test.cpp).
}

TEST_F(NetworkAccountTest, StoredLoginsMakeANewAccountEachTime) {
  // The stored login is a factory: it makes separate accounts that share this one login object, so
  // a change to the login is seen by both.
  for (auto login : {model_test::VelkinLogin(u"a"), model_test::TazuLogin(u"b")}) {
    auto one = login->CreateIM();
    auto two = login->CreateIM();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.get(), two.get());
    EXPECT_EQ(one->Login().get(), login.get());
    EXPECT_EQ(two->Login().get(), login.get());
  }
  // A login that has not been read from storage must answer with an empty text and not fail.
  auto empty = platform::make<CVelkinLoginData>();
  EXPECT_TRUE(empty->GetNetworkLogin().IsEmpty());
}

TEST_F(NetworkAccountTest, TheSecondNetworksInternalLogin) {
  auto login = platform::make<CTazuLoginData>();
  // Builds a stored record in one of three shapes: with an internal login, with the key present
  // but null, or without the key. The plain login is the same in each, so only the internal one
  // decides the outcome.
  auto record = [](const char16_t* internal, bool present) {
    auto c = platform::make<CValueContainer>();
    c->SetValue(u"login", platform::box(String(u"ann@mail.example")));
    if (present) c->SetValue(u"internal_login", internal ? platform::box(String(internal)) : nullptr);
    return c;
  };
  // One login object reads every record in turn, so each step starts from what the step before
  // left. The order of the reads matters.
  login->ReadFrom(record(u"734112", true));
  EXPECT_EQ(login->GetNetworkLogin(), u"734112");
  login->ReadFrom(record(nullptr, false));  // absent: kept
  EXPECT_EQ(login->GetNetworkLogin(), u"734112");
  auto foreign = record(nullptr, false);
  foreign->SetValue(u"internal_login", platform::box<std::int32_t>(5));  // another kind: as absent
  login->ReadFrom(foreign);
  EXPECT_EQ(login->GetNetworkLogin(), u"734112");
  // A null value under an existing key clears the internal login, whereas an absent key keeps it.
  // After that the network login falls back to the plain one.
  login->ReadFrom(record(nullptr, true));  // present and empty: Login answers
  EXPECT_EQ(login->GetNetworkLogin(), u"ann@mail.example");
}

TEST_F(NetworkAccountTest, FederatedTokensComeBothOrNeither) {
  // The fields the base class needs for success. Each case puts its token fields next to them, and
  // the last case leaves them out.
  const std::u16string base =
      u"\"ServiceId\":\"fb\",\"ScreenName\":\"ann\",\"DisplayId\":\"1\",\"DisplayName\":\"Ann\",\"Password\":\"p\"";
  // Holds one server answer, the expected return value, and the token and key the login must have
  // afterwards.
  struct Case {
    std::u16string json;
    bool ok;
    const char16_t* token;
    const char16_t* key;
  } cases[] = {
      {u"{" + base + u",\"AuthToken\":\"t1\",\"SessionKey\":\"k1\"}", true, u"t1", u"k1"},
      {u"{" + base + u",\"AuthToken\":\"t2\"}", true, u"t0", u"k0"},           // half: nothing taken
      {u"{" + base + u",\"AuthToken\":\"t3\",\"SessionKey\":7}", true, u"t0", u"k0"},  // wrong kind
      {u"{\"AuthToken\":\"t4\",\"SessionKey\":\"k4\"}", false, u"t0", u"k0"},   // base refuses
  };
  for (const Case& c : cases) {
    auto login = platform::make<CTazuLoginData>();
    // Start values that differ from every token in the cases, so "nothing taken" shows as t0 and
    // k0. A half-taken pair such as t2 with k0 would fail.
    login->AuthToken(u"t0");
    login->SessionKey(u"k0");
    // Declared outside the macro so that the result can be assigned inside it and still be checked
    // after it.
    bool ok = false;
    // A key of the wrong kind, like the number 7, must be treated as missing and not end in an
    // exception. The call still succeeds, because the tokens are optional.
    EXPECT_NO_THROW(ok = login->ReadFederatedResult(platform::data::JsonObject::Parse(String(c.json))));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(login->AuthToken(), c.token);
    EXPECT_EQ(login->SessionKey(), c.key);
  }
}

}  // namespace
