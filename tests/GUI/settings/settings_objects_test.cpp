// The settings objects on their own (no dispatcher installed): the
// sub-objects' Changed and loads, and what the change handlers raise.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GUI/settings/settings.h"
#include "platform/core/box.h"

namespace {

using GUI::CSettings;
using platform::Ref;
using platform::String;

// Checks the settings object and its proxy and file-sharing sub-objects without a dispatcher, so
// every effect is seen directly after the call. Follow subscribes to SettingsChanged and fills a
// Raised, whose keys and values run in parallel: the value at an index belongs to the key at the
// same index. Tests change a setting or load a container, then compare the properties with what
// was raised.
struct Raised {
  std::vector<std::string> keys;
  std::vector<Ref<platform::Object>> values;
};

// The handler keeps a reference to the caller's object, which must therefore live as long as
// settings can still raise events.
Raised& Follow(CSettings& settings, Raised& raised) {
  settings.SettingsChanged.add([&raised](const auto&, const Ref<GUI::CSettingsChangedEventArgs>& e) {
    raised.keys.push_back(e->Key().ToUtf8());
    raised.values.push_back(e->NewValue());
  });
  return raised;
}

TEST(SettingsObjectsTest, AFreshProxyAndAPortSetToItsOwnValueStillPostsAllSixKeys) {
  auto settings = platform::make<CSettings>();
  auto proxy = settings->ProxySettings();
  EXPECT_EQ(proxy->ProxyType(), 0);
  EXPECT_EQ(proxy->ProxyPort(), 0);
  EXPECT_FALSE(proxy->ProxyAuth());
  EXPECT_TRUE(proxy->ProxyServer().IsEmpty() && proxy->ProxyUser().IsEmpty() && proxy->ProxyPassword().IsEmpty());
  int changed = 0;
  // Changed is a bare signal with null sender and arguments, so a subscriber reads the new state
  // from the proxy itself.
  proxy->Changed.add([&](const auto& sender, const auto& args) {
    EXPECT_FALSE(sender);
    EXPECT_FALSE(args);
    ++changed;
  });
  Raised raised;
  Follow(*settings, raised);
  // Setting 0 over 0 still raises Changed once and posts all six keys.
  proxy->ProxyPort(0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(raised.keys, (std::vector<std::string>{"proxy_type", "proxy_server", "proxy_port", "proxy_auth",
                                                   "proxy_user", "proxy_password"}));
  EXPECT_FALSE(raised.values[1]);  // an empty server is null
  // A port of 0 is posted as a boxed Int32, not as null like the empty server.
  EXPECT_EQ(platform::KindOf(raised.values[2]), platform::PropertyType::Int32);
  EXPECT_EQ(platform::KindOf(raised.values[3]), platform::PropertyType::Boolean);
}

TEST(SettingsObjectsTest, LoadsTakeValuesOfTheirKindOnlyAndRaiseNothing) {
  auto settings = platform::make<CSettings>();
  settings->ProxySettings()->ProxyPort(8080);
  settings->FileSharingSettings()->FileSharingSaveType(1);
  Raised raised;
  // Subscribed after the two setters above, so that their posts are not mistaken for posts of the
  // load.
  Follow(*settings, raised);
  auto answer = platform::make<GUI::CValueContainer>();
  answer->SetValue(u"proxy_type", platform::box(std::int32_t{5}));
  // A null counts as absent, so the port stays 8080. The Int64 save type below likewise leaves 1
  // in place, and the text for EnableSounds leaves it true.
  answer->SetValue(u"proxy_port", nullptr);
  answer->SetValue(u"proxy_auth", platform::box(std::int32_t{1}));  // another kind: absent
  answer->SetValue(u"FileSharingSaveType", platform::box(std::int64_t{0}));
  answer->SetValue(u"FileSharingFolderPath", platform::box(String(u"/data/in")));
  answer->SetValue(u"FileSharingAskWhereToSave", platform::box(true));
  answer->SetValue(u"GeoViewArea", platform::box(std::int32_t{2}));
  answer->SetValue(u"EnableSounds", platform::box(String(u"false")));
  settings->SettingsLoad(answer);
  auto proxy = settings->ProxySettings();
  EXPECT_EQ(proxy->ProxyType(), 5);
  EXPECT_EQ(proxy->ProxyPort(), 8080);
  EXPECT_FALSE(proxy->ProxyAuth());
  auto sharing = settings->FileSharingSettings();
  EXPECT_EQ(sharing->FileSharingSaveType(), 1);
  EXPECT_EQ(sharing->FileSharingFolderPath(), String(u"/data/in"));
  EXPECT_TRUE(sharing->FileSharingAskWhereToSave());
  EXPECT_TRUE(sharing->FileSharingFolder().IsEmpty());
  EXPECT_FALSE(sharing->StorageFolder());  // no token: no fetch
  EXPECT_EQ(settings->GeoViewArea(), GUI::eGeoViewArea::eViewCustom);
  EXPECT_TRUE(settings->EnableSounds());
  EXPECT_TRUE(raised.keys.empty());
}

TEST(SettingsObjectsTest, TheSubObjectsHoldTheSettingsWeakly) {
  // The temporary settings object dies at the end of this statement, because the proxy does not
  // keep it alive.
  auto proxy = platform::make<CSettings>()->ProxySettings();
  proxy->ProxyPort(1);  // the settings object is gone: nothing to post to
  EXPECT_EQ(proxy->ProxyPort(), 1);
}

}  // namespace
