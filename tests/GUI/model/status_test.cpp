// Statuses and status icons: the accounts' icon tables, the Id setter's
// lookup and its fallbacks, the inert status of a released account, the
// connected test, feature flags and images, and the icon map itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/model/status.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::Ref;
using platform::String;
using platform::xaml::media::SolidColorBrush;
using platform::xaml::media::imaging::BitmapImage;

// A null icon reads as "(none)", so a missing icon shows up as a readable mismatch against the
// expected path instead of a null dereference.
String PathOf(const Ref<CStatusIcon>& icon) { return icon ? icon->IconPath() : String(u"(none)"); }

// The image getters hand out a plain Object, so it is cast here. A null image and an object that
// is not a bitmap both read as "(none)", which the tables below use for "no image".
String UriOf(const Ref<platform::Object>& image) {
  auto bitmap = platform::as<BitmapImage>(image);
  return bitmap ? bitmap->UriSource() : String(u"(none)");
}

// A key is written only when its optional holds a value, so a test can tell an absent key from a
// stored zero. The boxed kinds matter: the id goes in as a signed and the flags as an unsigned
// 32-bit integer, and a value of another kind is ignored by UpdateFromContainer.
Ref<CValueContainer> StatusContainer(std::optional<std::int32_t> id, std::optional<std::uint32_t> flags) {
  auto c = platform::make<CValueContainer>();
  if (id) c->SetValue(u"status_id", platform::box<std::int32_t>(*id));
  if (flags) c->SetValue(u"contact_features_flags", platform::box<std::uint32_t>(*flags));
  return c;
}

class StatusTest : public ::testing::Test {
 protected:
  // Runs after strings_ is constructed and before a test body creates an account, so the two texts
  // are in the table by the time the accounts' icons are read. Icons expected with an empty text
  // have no entry here.
  StatusTest() {
    strings_.Write("en-US", {{"tazu_status_online", "Online"}, {"tazu_status_offline", "Offline"}});
  }
  velkin_test::ScopedStringTable strings_;
};

// No setter is called in this test: id 1, the offline icon and the empty blog text must all come
// from construction alone.
TEST_F(StatusTest, AFreshStatusIsOfflineWithItsServicesOfflineIcon) {
  struct Case {
    bool velkin_account;
    ContactServiceType service;
    const char16_t* icon;
    const char* runtime_name;
  } cases[] = {
      {true, ContactServiceType::cstVelkin, u"ms-appx:///Resources/Statuses/velkin/offline.png", "GUI.CVelkinStatus"},
      {true, ContactServiceType::cstTazu, u"ms-appx:///Resources/Statuses/tazu/offline.png", "GUI.CVelkinStatus"},
      {true, ContactServiceType::cstFacebook, u"ms-appx:///Resources/Statuses/facebook/facebook_offline.png",
       "GUI.CVelkinStatus"},
      // The phone service has only its online icon.
      {true, ContactServiceType::cstPhone, u"ms-appx:///../../Resources/Statuses/phone/phone_contact.png",
       "GUI.CVelkinStatus"},
      {false, ContactServiceType::cstTazu, u"ms-appx:///Resources/Statuses/tazu/offline.png", "GUI.CTazuStatus"},
      {false, ContactServiceType::cstPelm, u"ms-appx:///Resources/Statuses/pelm/pelm_offline.png", "GUI.CTazuStatus"},
      {false, ContactServiceType::cstPhone, u"ms-appx:///Resources/Statuses/phone/phone_contact.png",
       "GUI.CTazuStatus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.velkin_account ? "velkin " : "tazu ") + std::to_string(ServiceNumber(c.service)));
    // The local reference keeps the account alive through the checks. A status does not do that
    // itself, and IM() would turn null without it.
    auto account = c.velkin_account ? model_test::VelkinAccount() : model_test::TazuAccount();
    Ref<CStatus> status = platform::make<CVelkinStatus>(account, ServiceNumber(c.service));
    // For the second account kind the status built above is dropped and replaced, so the runtime
    // name differs even where service and icon are the same.
    if (!c.velkin_account) status = platform::make<CTazuStatus>(account, ServiceNumber(c.service));
    EXPECT_EQ(status->GetRuntimeClassName(), String::FromUtf8(c.runtime_name));
    EXPECT_EQ(status->Id(), 1);
    EXPECT_EQ(status->Service(), ServiceNumber(c.service));
    EXPECT_EQ(status->IM(), account);
    EXPECT_EQ(PathOf(status->StatusIcon()), String(c.icon));
    EXPECT_TRUE(status->BlogStatus().IsEmpty());
    EXPECT_TRUE(status->IsOffline());
  }
}

// Checks the status an account makes for itself, then reads the icon tables directly through
// Statuses(), with no status object and no Id setter in between.
TEST_F(StatusTest, TheAccountsOwnStatusAndItsIconTables) {
  auto velkin = model_test::VelkinAccount();
  ASSERT_TRUE(velkin->Status());
  EXPECT_EQ(velkin->Status()->Service(), ServiceNumber(ContactServiceType::cstVelkin));
  EXPECT_EQ(PathOf(velkin->Status()->StatusIcon()), u"ms-appx:///Resources/Statuses/velkin/offline.png");
  EXPECT_EQ(velkin->Status()->StatusIcon()->Text(), u"Offline");
  // FillBrush() returns a general object, so the cast is asserted before the colour is read.
  // FromArgb takes alpha first: 255 is opaque, followed by red 230, green 86 and blue 56.
  auto red = platform::as<SolidColorBrush>(velkin->Status()->StatusIcon()->FillBrush());
  ASSERT_TRUE(red);
  EXPECT_EQ(red->Color(), platform::xaml::Color::FromArgb(255, 230, 86, 56));

  struct Case {
    bool velkin_account;
    ContactServiceType service;
    std::int32_t id;
    const char16_t* icon;
    const char16_t* text;
  } cases[] = {
      {true, ContactServiceType::cstVelkin, 6, u"ms-appx:///../../Resources/Statuses/velkin/online_velkin.png",
       u"Online"},
      {true, ContactServiceType::cstVelkin, 8, u"ms-appx:///Resources/Statuses/velkin/connecting.png", u""},
      {false, ContactServiceType::cstVelkin, 8, u"ms-appx:///Resources/Statuses/velkin/online_velkin.png", u"Online"},
      {false, ContactServiceType::cstTazu, 8, u"ms-appx:///Resources/Statuses/tazu/connecting.png", u""},
      {true, ContactServiceType::cstAim, 3, u"ms-appx:///../../Resources/Statuses/aim/aim_online.png", u"Online"},
      {true, ContactServiceType::cstPhone, 6, u"ms-appx:///../../Resources/Statuses/phone/phone_contact.png", u""},
      {false, ContactServiceType::cstJabber, 1, u"ms-appx:///Resources/Statuses/jabber/jabber_offline.png",
       u"Offline"},
  };
  // The tables belong to the account, not just to the service: cstVelkin with id 8 expects
  // connecting.png under the first account kind and online_velkin.png under the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(ServiceNumber(c.service)) + "/" + std::to_string(c.id));
    auto account = c.velkin_account ? model_test::VelkinAccount() : model_test::TazuAccount();
    Ref<CStatusIcon> icon = account->Statuses()->GetIcon(ServiceNumber(c.service), c.id);
    EXPECT_EQ(PathOf(icon), String(c.icon));
    // A null icon has already failed the path check as "(none)". The guard lets the loop go on to
    // the remaining cases.
    if (icon) {
      EXPECT_EQ(icon->Text(), String(c.text));
    }
  }
}

TEST_F(StatusTest, TheIdSetterLooksTheIconUpOnlyOnAChange) {
  auto account = model_test::VelkinAccount();
  auto status = platform::make<CVelkinStatus>(account, ServiceNumber(ContactServiceType::cstTazu));
  // Attached after construction, so the icon set up by the constructor is not recorded and the
  // first name seen comes from Id(3).
  ChangeRecorder changes(*status);

  // The status starts at id 1, so 3 is a real change: the icon is looked up and replaced. The only
  // notice is for StatusIcon; the id itself raises none.
  status->Id(3);
  EXPECT_EQ(PathOf(status->StatusIcon()), u"ms-appx:///Resources/Statuses/tazu/away.png");
  EXPECT_EQ(changes.Names(), std::vector<std::string>{"StatusIcon"});

  // The same id again: no lookup (a replaced icon is not seen), no notice.
  changes.Clear();
  // Put under the id the status already has. If the setter looked the icon up again, the path
  // would become x.png and a notice would follow.
  auto replacement = platform::make<CStatusIcon>(String(u"ms-appx:///x.png"), String(u"x"), 0xFF000000u);
  account->Statuses()->SetIcon(ServiceNumber(ContactServiceType::cstTazu), 3, replacement);
  status->Id(3);
  EXPECT_EQ(PathOf(status->StatusIcon()), u"ms-appx:///Resources/Statuses/tazu/away.png");
  EXPECT_TRUE(changes.Names().empty());

  // 5 has no icon: the online one.
  status->Id(5);
  EXPECT_EQ(PathOf(status->StatusIcon()), u"ms-appx:///../../Resources/Statuses/tazu/online.png");

  // The same icon object again raises nothing.
  changes.Clear();
  status->StatusIcon(status->StatusIcon());
  EXPECT_TRUE(changes.Names().empty());

  // BlogStatus raises on every set.
  status->BlogStatus(String(u"at work"));
  status->BlogStatus(String(u"at work"));
  EXPECT_EQ(changes.Names(), (std::vector<std::string>{"BlogStatus", "BlogStatus"}));
  EXPECT_EQ(status->BlogStatus(), u"at work");
}

TEST_F(StatusTest, AServiceAbsentFromTheMapGivesNoIcon) {
  auto account = model_test::TazuAccount();
  auto status = platform::make<CTazuStatus>(account, 42);
  EXPECT_EQ(status->Id(), 1);
  EXPECT_FALSE(status->StatusIcon());
  // 6 is the id whose icon other ids fall back on, yet it gives nothing here either, because
  // service 42 has no icons at all. Callers must therefore expect a null StatusIcon.
  status->Id(6);
  EXPECT_FALSE(status->StatusIcon());
}

// A status refers to its account without owning it. Once the account is gone, the id can still be
// stored, but whatever needs the account is skipped.
TEST_F(StatusTest, AReleasedAccountLeavesTheStatusInert) {
  auto account = model_test::VelkinAccount();
  Ref<CStatus> status = account->CreateStatus(6, ServiceNumber(ContactServiceType::cstVelkin));
  // Kept so that the later check compares the icon object itself, not just its path.
  Ref<CStatusIcon> online = status->StatusIcon();
  ASSERT_TRUE(online);
  account = nullptr;  // the last reference
  EXPECT_FALSE(status->IM());

  ChangeRecorder changes(*status);
  status->Id(3);  // stored, but no lookup
  EXPECT_EQ(status->Id(), 3);
  EXPECT_EQ(status->StatusIcon(), online);
  // Both values would take effect with a live account: id 2, and 0x81 with the video bit set.
  // Without one the whole update is dropped, so the id stays 3 and the video feature stays off.
  status->UpdateFromContainer(StatusContainer(2, 0x81));
  EXPECT_EQ(status->Id(), 3);
  EXPECT_FALSE(status->HasVideoFeature());
  // Covers the id change from 6 to 3 as well: with no lookup the icon stays the same, so there is
  // nothing to announce.
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(StatusTest, ADisposedAccountAlsoLeavesItsStatusesWithTheirIcons) {
  auto account = model_test::TazuAccount();
  Ref<CStatus> status = account->CreateStatus(6, ServiceNumber(ContactServiceType::cstTazu));
  Ref<CStatusIcon> online = status->StatusIcon();
  // The account is still referenced here, so what follows comes from Dispose and not from the
  // object being gone. With a working account id 1 would bring the offline icon.
  account->Dispose();
  status->Id(1);
  EXPECT_EQ(status->StatusIcon(), online);
}

// Only 1 and 8 are not connected, only 1 is offline and only 0 is not authorized. So 8 is neither
// connected nor offline, and 0 counts as connected, which means one test cannot stand in for the
// negation of another.
TEST_F(StatusTest, ConnectedOfflineAndNotAuthorizedForEveryId) {
  auto account = model_test::VelkinAccount();
  auto status = platform::make<CVelkinStatus>(account, ServiceNumber(ContactServiceType::cstVelkin));
  struct Case {
    std::int32_t id;
    bool connected, offline, not_authorized;
  } cases[] = {
      {0, true, false, true},  {1, false, true, false}, {2, true, false, false},
      {3, true, false, false}, {4, true, false, false}, {5, true, false, false},
      {6, true, false, false}, {7, true, false, false}, {8, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    status->Id(c.id);
    EXPECT_EQ(status->IsConnected(), c.connected);
    EXPECT_EQ(status->IsOffline(), c.offline);
    EXPECT_EQ(status->IsNotAuthorized(), c.not_authorized);
  }
}

// Bit 0x01 is video and bit 0x80 is voice. 0x7E sets the six bits between them and 0xFFFFFF7E sets
// every bit but those two, so neither value may switch a feature on.
TEST_F(StatusTest, FeatureFlagsFromTheContainer) {
  struct Case {
    std::uint32_t flags;
    bool video, voice;
  } cases[] = {{0x81, true, true}, {0x80, false, true}, {0x01, true, false}, {0x7E, false, false},
               {0xFFFFFF7Eu, false, false}};
  auto account = model_test::TazuAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // A new status for each case starts at id 1, so the change to 6 raises StatusIcon every time.
    auto status = platform::make<CTazuStatus>(account, ServiceNumber(ContactServiceType::cstTazu));
    ChangeRecorder changes(*status);
    status->UpdateFromContainer(StatusContainer(6, c.flags));
    EXPECT_EQ(status->Id(), 6);
    EXPECT_EQ(status->HasVideoFeature(), c.video);
    EXPECT_EQ(status->HasVoiceFeature(), c.voice);
    // The order is fixed: icon, voice, video. Both feature notices come even for 0x7E, where
    // neither feature turns on, so they follow a change of the flags value and not of the two
    // answers.
    EXPECT_EQ(changes.Names(), (std::vector<std::string>{"StatusIcon", "FeatureVoice", "FeatureVideo"}));
    // The same flags (and id) again, and a container without them: nothing.
    changes.Clear();
    status->UpdateFromContainer(StatusContainer(6, c.flags));
    status->UpdateFromContainer(StatusContainer(std::nullopt, std::nullopt));
    EXPECT_TRUE(changes.Names().empty());
    EXPECT_EQ(status->HasVideoFeature(), c.video);
  }
  // A flags value of another kind counts as absent.
  auto status = platform::make<CTazuStatus>(account, 0);
  // Strings are not parsed into numbers: "6" leaves the id at 1 and "0x81" leaves the voice
  // feature off.
  auto odd = platform::make<CValueContainer>();
  odd->SetValue(u"contact_features_flags", platform::box(String(u"0x81")));
  odd->SetValue(u"status_id", platform::box(String(u"6")));
  status->UpdateFromContainer(odd);
  EXPECT_EQ(status->Id(), 1);
  EXPECT_FALSE(status->HasVoiceFeature());
}

// An image needs a connected id and one of the two feature bits, and video wins over voice: 0x81
// has both and gives the video icon. Ids 1 and 8 give none with the same flags, while id 0 counts
// as connected.
TEST_F(StatusTest, FeatureImages) {
  struct Case {
    std::int32_t id;
    std::uint32_t flags;
    const char16_t* grey;
    const char16_t* white;
  } cases[] = {
      {6, 0x81, u"ms-appx:///Resources/Features/video_icon_grey.png",
       u"ms-appx:///Resources/Features/video_icon_white.png"},
      {3, 0x80, u"ms-appx:///Resources/Features/call_icon_grey.png",
       u"ms-appx:///Resources/Features/call_icon_white.png"},
      {0, 0x01, u"ms-appx:///Resources/Features/video_icon_grey.png",
       u"ms-appx:///Resources/Features/video_icon_white.png"},
      {6, 0x7E, u"(none)", u"(none)"},
      {1, 0x81, u"(none)", u"(none)"},
      {8, 0x81, u"(none)", u"(none)"},
  };
  auto account = model_test::VelkinAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.flags));
    auto status = platform::make<CVelkinStatus>(account, ServiceNumber(ContactServiceType::cstVelkin));
    status->UpdateFromContainer(StatusContainer(c.id, c.flags));
    EXPECT_EQ(UriOf(status->DefaultFeatureImage()), String(c.grey));
    EXPECT_EQ(UriOf(status->SelectedFeatureImage()), String(c.white));
    if (status->DefaultFeatureImage()) {
      // Both sides are the same getter. They differ because each read returns a new image object.
      EXPECT_NE(status->DefaultFeatureImage(), status->DefaultFeatureImage());
    }
  }
}

TEST(StatusIconTest, IconFillAndTheMap) {
  // The colour is packed as alpha, red, green, blue: 0xFF57B629 splits into FF = 255, 57 = 87, B6
  // = 182 and 29 = 41, the values expected of the brush below.
  auto icon = platform::make<CStatusIcon>(String(u"ms-appx:///../../Resources/Statuses/tazu/online.png"),
                                          String(u"Online"), 0xFF57B629u);
  // Icon() drops the "../../" from the path, while IconPath() returns it as stored. Holding this
  // first image keeps it alive for the comparison with the second read.
  Ref<platform::Object> image = icon->Icon();
  EXPECT_EQ(UriOf(image), u"ms-appx:///Resources/Statuses/tazu/online.png");
  EXPECT_NE(icon->Icon(), image);  // a new image on every read
  auto brush = platform::as<SolidColorBrush>(icon->FillBrush());
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->Color(), platform::xaml::Color::FromArgb(255, 87, 182, 41));
  icon->IconPath(String());
  EXPECT_FALSE(icon->Icon());

  auto map = platform::make<CStatusIconsMap>();
  auto first = platform::make<CStatusIcon>(String(u"ms-appx:///a.png"), String(u"a"), 0);
  auto second = platform::make<CStatusIcon>(String(u"ms-appx:///b.png"), String(u"b"), 0);
  EXPECT_FALSE(map->GetIcon(1, 6));
  map->SetIcon(1, 3, first);
  EXPECT_FALSE(map->GetIcon(1, 5));  // no online icon to fall back on
  map->SetIcon(1, 3, second);
  EXPECT_EQ(map->GetIcon(1, 3), second);
  // The one reference left is the local variable. A map that kept the replaced icon would make it
  // 2.
  EXPECT_EQ(first->RefCount(), 1);  // the map let the first go
  map->SetIcon(1, 6, first);
  EXPECT_EQ(map->GetIcon(1, 5), first);
  // The fallback stays within a service: service 1 now has an icon for id 6, but service 2 does
  // not borrow it.
  EXPECT_FALSE(map->GetIcon(2, 6));
}

}  // namespace
