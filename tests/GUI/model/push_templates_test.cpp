// The push records of both networks, against texts written out by hand.
#include "GUI/model/push_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/box.h"
#include "platform/data/json.h"
#include "tests/support/map_settings.h"
#include "tests/support/scoped_settings.h"

using GUI::BuildTazuLaunchText;
using GUI::BuildTazuPushSettings;
using GUI::BuildVelkinLaunchArguments;
using GUI::BuildVelkinPushTemplates;
using GUI::CValueContainer;
using platform::Ref;
using platform::String;

namespace {

// A missing key or a value of another kind is recorded as a failure that names the key, and the
// empty text returned lets the test go on to the remaining entries.
std::u16string TextValue(const Ref<CValueContainer>& c, const char16_t* key) {
  auto value = platform::try_unbox<String>(c->GetValue(key));
  EXPECT_TRUE(value.has_value()) << String(key).ToUtf8();
  return value ? value->Str() : std::u16string();
}

// The image addresses are given here directly, so the template tests do not depend on the host
// settings, which have a test of their own.
GUI::VelkinPushInputs VelkinInputs(bool email) {
  GUI::VelkinPushInputs in;
  in.channel_uri = u"https://push.example/ch/velkin";
  in.login = u"user";
  in.protocol = u"velkin";
  in.call_incoming_text = u"Incoming call";
  in.email_notifications = email;
  in.email_image_url = u"http://img.example/assets/img/envelope_toast.png";
  in.conference_image_url = u"http://img.example/ru/images/velkin/other/avatar_conf_toast.png";
  return in;
}

// Shared by the message tile and the email tile, which must be identical. The %...% parts are
// placeholders and stay in the text as they are.
const std::u16string kSmallMessageTile =
    u"<tile><visual><binding template=\"TileSquareText02\"><text id=\"1\">%SENDER_NAME%</text>"
    u"<text id=\"2\">%MESSAGE%</text></binding></visual></tile>";

// A wide tile holds two bindings, the wide one and a square one. The image goes into the wide
// binding only, while the second text line goes into both.
std::u16string WideTile(const std::u16string& image, const std::u16string& second) {
  return u"<tile><visual><binding template=\"TileWideSmallImageAndText04\">" + image +
         u"<text id=\"1\">%SENDER_NAME%</text>" + second +
         u"</binding><binding template=\"TileSquareText02\"><text id=\"1\">%SENDER_NAME%</text>" + second +
         u"</binding></visual></tile>";
}

// The message launch text as it must stand inside an XML attribute: each quote of the JSON is
// written as &quot;, because a bare one would end the attribute.
const std::u16string kMessageLaunchAttr =
    u"{&quot;imLogin&quot;:&quot;user&quot;,&quot;imProtocol&quot;:&quot;velkin&quot;,&quot;aimId&quot;:&quot;"
    u"%SENDER_ID%&quot;,&quot;type&quot;:&quot;message&quot;,&quot;mailid&quot;:&quot;%MAIL_ID%&quot;}";

// The arguments are compared as text, so the order of the members counts and not just their
// values.
TEST(VelkinPushTemplatesTest, LaunchArgumentsHaveExactlyTheFiveMembersInOrder) {
  EXPECT_EQ(BuildVelkinLaunchArguments(u"user", u"velkin", u"message").Str(),
            u"{\"imLogin\":\"user\",\"imProtocol\":\"velkin\",\"aimId\":\"%SENDER_ID%\",\"type\":\"message\","
            u"\"mailid\":\"%MAIL_ID%\"}");
  // Without a type there is nothing to launch, so the result is empty and not a JSON object with
  // an empty member.
  EXPECT_TRUE(BuildVelkinLaunchArguments(u"user", u"velkin", u"").IsEmpty());
  EXPECT_TRUE(BuildVelkinLaunchArguments(u"user", u"velkin", String()).IsEmpty());
  // A login with a quote and a backslash reads back equal.
  auto json = platform::data::JsonObject::Parse(BuildVelkinLaunchArguments(u"a\"b\\c", u"velkin", u"calls"));
  // Parsing the result shows that the login was escaped: a"b\c comes back unchanged instead of
  // ending the string early.
  EXPECT_EQ(json->GetNamedString(u"imLogin").Str(), u"a\"b\\c");
  EXPECT_EQ(json->Size(), 5u);
}

TEST(VelkinPushTemplatesTest, FourteenEntriesWithEmailNotificationsOn) {
  // Each entry is compared with a text written out in full, so a change to a builder shows up here
  // even if it alters just one character.
  auto c = BuildVelkinPushTemplates(VelkinInputs(true));
  EXPECT_EQ(c->GetCount(), 14u);
  EXPECT_EQ(TextValue(c, u"im_push_notification_url"), u"https://push.example/ch/velkin");
  EXPECT_EQ(TextValue(c, u"im_tile_template_small"), kSmallMessageTile);
  const std::u16string avatar = u"<image id=\"1\" src=\"%AVATAR_LARGE%\" alt=\"avatar\"/>";
  const std::u16string message = u"<text id=\"2\">%MESSAGE%</text>";
  // The message and the call tile share the same layout and avatar; only the second text line
  // differs.
  EXPECT_EQ(TextValue(c, u"im_tile_template_wide"), WideTile(avatar, message));
  EXPECT_EQ(TextValue(c, u"im_toast_template_with_image"),
            u"<toast launch=\"" + kMessageLaunchAttr +
                u"\"><visual><binding template=\"ToastImageAndText02\"><image id=\"1\" src=\"%AVATAR_LARGE%\" "
                u"alt=\"avatar\"/><text id=\"1\">%SENDER_NAME%</text><text id=\"2\">%MESSAGE%</text></binding>"
                u"</visual></toast>");
  const std::u16string call = u"<text id=\"2\">Incoming call</text>";
  EXPECT_EQ(TextValue(c, u"call_tile_template_small"),
            u"<tile><visual><binding template=\"TileSquareText02\"><text id=\"1\">%SENDER_NAME%</text>" + call +
                u"</binding></visual></tile>");
  EXPECT_EQ(TextValue(c, u"call_tile_template_wide"), WideTile(avatar, call));
  // The call toast is checked here only for its launch type. The type is "calls", and its quotes
  // are escaped for the attribute.
  EXPECT_NE(TextValue(c, u"call_toast_template_with_image").find(u"&quot;type&quot;:&quot;calls&quot;"),
            std::u16string::npos);
  EXPECT_EQ(TextValue(c, u"email_tile_template_small"), kSmallMessageTile);
  EXPECT_EQ(TextValue(c, u"email_tile_template_wide"),
            WideTile(u"<image id=\"1\" src=\"http://img.example/assets/img/envelope_toast.png\" alt=\"email\"/>",
                     message));
  // The email toast differs from the message toast in two places: the launch type is "email", and
  // the image is the envelope with its own alt text.
  EXPECT_EQ(TextValue(c, u"email_toast_template_with_image"),
            u"<toast launch=\"{&quot;imLogin&quot;:&quot;user&quot;,&quot;imProtocol&quot;:&quot;velkin&quot;,"
            u"&quot;aimId&quot;:&quot;%SENDER_ID%&quot;,&quot;type&quot;:&quot;email&quot;,&quot;mailid&quot;:"
            u"&quot;%MAIL_ID%&quot;}\"><visual><binding template=\"ToastImageAndText02\"><image id=\"1\" "
            u"src=\"http://img.example/assets/img/envelope_toast.png\" alt=\"email\"/><text id=\"1\">%SENDER_NAME%"
            u"</text><text id=\"2\">%MESSAGE%</text></binding></visual></toast>");
  EXPECT_EQ(TextValue(c, u"email_badge_template_small"), u"<badge value=\"newMessage\"/>");
  EXPECT_EQ(platform::unbox<bool>(c->GetValue(u"email_toast_notification_enabled")), true);
  const std::u16string conference =
      u"<image id=\"1\" src=\"http://img.example/ru/images/velkin/other/avatar_conf_toast.png\" alt=\"avatar\"/>";
  // Conference entries reuse the message text and the message launch arguments; just the picture
  // is replaced.
  EXPECT_EQ(TextValue(c, u"conference_tile_template_wide"), WideTile(conference, message));
  EXPECT_EQ(TextValue(c, u"conference_toast_template_with_image"),
            u"<toast launch=\"" + kMessageLaunchAttr +
                u"\"><visual><binding template=\"ToastImageAndText02\"><image id=\"1\" "
                u"src=\"http://img.example/ru/images/velkin/other/avatar_conf_toast.png\" alt=\"avatar\"/>"
                u"<text id=\"1\">%SENDER_NAME%</text><text id=\"2\">%MESSAGE%</text></binding></visual></toast>");
}

TEST(VelkinPushTemplatesTest, TenEntriesWithEmailNotificationsOff) {
  auto c = BuildVelkinPushTemplates(VelkinInputs(false));
  // The four email templates are left out, 14 - 4 = 10, but the flag stays.
  EXPECT_EQ(c->GetCount(), 10u);
  for (const char16_t* key : {u"im_push_notification_url", u"im_tile_template_small", u"im_tile_template_wide",
                              u"im_toast_template_with_image", u"call_tile_template_small", u"call_tile_template_wide",
                              u"call_toast_template_with_image", u"email_toast_notification_enabled",
                              u"conference_tile_template_wide", u"conference_toast_template_with_image"}) {
    EXPECT_TRUE(c->GetValue(key)) << String(key).ToUtf8();
  }
  // The flag is sent as false and not omitted, so the receiver is told plainly that email toasts
  // are off.
  EXPECT_EQ(platform::unbox<bool>(c->GetValue(u"email_toast_notification_enabled")), false);
  for (const char16_t* key : {u"email_tile_template_small", u"email_tile_template_wide",
                              u"email_toast_template_with_image", u"email_badge_template_small"}) {
    // The keys must be absent altogether; an entry with an empty text would not do.
    EXPECT_FALSE(c->GetValue(key)) << String(key).ToUtf8();
  }
}

TEST(VelkinPushTemplatesTest, CallTextIsEscapedInAllThreeCallTemplates) {
  auto in = VelkinInputs(true);
  // Contains an ampersand and both angle brackets, any of which would break or change the XML if
  // copied in as it is.
  in.call_incoming_text = u"Call & <ring>";
  auto c = BuildVelkinPushTemplates(in);
  // The ampersand must be escaped once only. Doing it after the brackets would turn &lt; into
  // &amp;lt; and fail this comparison.
  const std::u16string escaped = u"<text id=\"2\">Call &amp; &lt;ring&gt;</text>";
  EXPECT_NE(TextValue(c, u"call_tile_template_small").find(escaped), std::u16string::npos);
  EXPECT_NE(TextValue(c, u"call_tile_template_wide").find(escaped), std::u16string::npos);
  EXPECT_NE(TextValue(c, u"call_toast_template_with_image").find(escaped), std::u16string::npos);
  for (const char16_t* key : {u"call_tile_template_small", u"call_tile_template_wide", u"call_toast_template_with_image"}) {
    // Makes sure no raw copy stands next to the escaped one. In the escaped text "&amp; &lt;" the
    // sequence "& <" cannot occur.
    EXPECT_EQ(TextValue(c, key).find(u"& <"), std::u16string::npos) << String(key).ToUtf8();
  }
}

TEST(VelkinPushTemplatesTest, ImageHostsAreSettingsWithDefaults) {
  // The defaults are read before the test settings are installed, since the two hosts are
  // overridden further down.
  EXPECT_EQ(GUI::VelkinEmailImageUrl().Str(), u"http://img.velkin.net/assets/img/envelope_toast.png");
  EXPECT_EQ(GUI::VelkinConferenceImageUrl().Str(), u"http://img.velkin.net/ru/images/velkin/other/avatar_conf_toast.png");
  auto settings = std::make_shared<velkin_test::MapSettings>();
  // Puts the test's settings in place for the rest of this test; the addresses read below come
  // from them.
  velkin_test::ScopedSettingsSlot slot(settings);
  // The two hosts are separate settings. Each replaces just the host part, with a port if given,
  // and leaves the path alone. The new value counts at the next call, so it is not remembered from
  // the first one.
  settings->SetText(GUI::kVelkinEmailImageHostSetting, "127.0.0.1:8080");
  settings->SetText(GUI::kVelkinConferenceImageHostSetting, "localhost");
  EXPECT_EQ(GUI::VelkinEmailImageUrl().Str(), u"http://127.0.0.1:8080/assets/img/envelope_toast.png");
  EXPECT_EQ(GUI::VelkinConferenceImageUrl().Str(), u"http://localhost/ru/images/velkin/other/avatar_conf_toast.png");
}

// Sounds are part of the inputs here because this network sends the sound names within its push
// parameters.
GUI::TazuPushInputs TazuInputs(bool sounds) {
  GUI::TazuPushInputs in;
  in.channel_uri = u"https://push.example/ch/tazu";
  in.login = u"123";
  in.protocol = u"tazu";
  in.call_incoming_text = u"Incoming call";
  in.sounds = sounds;
  return in;
}

TEST(TazuPushSettingsTest, LaunchTextsForLogin123ByteForByte) {
  // The last argument decides whether a blank stands before "type". The messages are built without
  // it and the calls with it, so the two texts differ in more than their type.
  EXPECT_EQ(BuildTazuLaunchText(u"123", u"tazu", u"message", false).Str(),
            u"{\"imLogin\":\"123\",\"imProtocol\":\"tazu\",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\","
            u"\"type\":\"message\"}");
  EXPECT_EQ(BuildTazuLaunchText(u"123", u"tazu", u"calls", true).Str(),
            u"{\"imLogin\":\"123\",\"imProtocol\":\"tazu\",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\", "
            u"\"type\":\"calls\"}");
}

TEST(TazuPushSettingsTest, LoginWithQuoteStaysOneJsonString) {
  // A quote, a backslash, control characters, and a text that would close both the string and the
  // object. Each must come back as the plain value of imLogin.
  for (const char16_t* login : {u"a\"b", u"back\\slash", u"ctl\x01\n", u"\"}"}) {
    // Both spellings are tried, since the optional blank must not affect the escaping.
    for (bool blank : {false, true}) {
      Ref<platform::data::JsonObject> json;
      ASSERT_TRUE(platform::data::JsonObject::TryParse(BuildTazuLaunchText(login, u"tazu", u"calls", blank), &json));
      EXPECT_EQ(json->GetNamedString(u"imLogin").Str(), std::u16string(login));
      // Still five members: the login has not added or cut off any.
      EXPECT_EQ(json->Size(), 5u);
    }
  }
}

using Params = std::vector<std::pair<std::u16string, std::u16string>>;

// The lists are compared as one text, so the order of the names matters as well.
const std::u16string kToastTemplates = u"ToastText02,ToastImageAndText02";
const std::u16string kTileTemplates = u"TileSquareText02,TileWideText09,TileWideSmallImageAndText04";
// The placeholder stands three times, as many as there are names in kTileTemplates.
const std::u16string kIcons = u"%buddyIcon%, %buddyIcon%, %buddyIcon%";

// The ten entries of one call kind: "<kind>Types" ... "<kind>ToastLaunch".
void AddCallParams(Params& out, const std::u16string& kind, const std::u16string& texts,
                   const std::u16string& sound, const std::u16string& launch) {
  // The kind is the prefix of each key, so "wnsAudioCall" gives "wnsAudioCallTypes" and so on.
  // Toast and tile share one text here, unlike the message entries.
  const Params entries = {
      {kind + u"Types", u"toast,tile,badge"},
      {kind + u"ToastTemplates", kToastTemplates},
      {kind + u"TileTemplates", kTileTemplates},
      {kind + u"Badge", u"%number%"},
      {kind + u"ToastImage", u"%buddyIcon%"},
      {kind + u"TileImages", kIcons},
      {kind + u"ToastTexts", texts},
      {kind + u"TileTexts", texts},
      {kind + u"ToastAudio", sound},
      {kind + u"ToastLaunch", launch},
  };
  out.insert(out.end(), entries.begin(), entries.end());
}

// Writes out the full expected record: 12 entries for messages and the general part, then 10 for
// each of the two call kinds, 32 together.
Params TazuParams(bool sounds) {
  // One sound is used for messages and both kinds of call, so the setting silences them together.
  const std::u16string sound = sounds ? u"ms-winsoundevent:Notification.IM" : u"%silent%";
  // The message and call launch texts are written separately because the call one has a blank
  // before "type". The comparison is byte for byte, so they cannot be merged.
  const std::u16string message =
      u"{\"imLogin\":\"123\",\"imProtocol\":\"tazu\",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\","
      u"\"type\":\"message\"}";
  const std::u16string calls =
      u"{\"imLogin\":\"123\",\"imProtocol\":\"tazu\",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\", "
      u"\"type\":\"calls\"}";
  Params out = {
      {u"notifyMode", u"metroPushNotification"},
      {u"wnsTypes", u"badge,tile,toast"},
      {u"wnsChannelUri", u"https://push.example/ch/tazu"},
      {u"wnsToastTemplates", kToastTemplates},
      {u"wnsTileTemplates", kTileTemplates},
      {u"wnsBadge", u"%number%"},
      {u"wnsToastImage", u"%buddyIcon%"},
      {u"wnsTileImages", kIcons},
      {u"wnsToastTexts", u" %friendly%, %message%"},
      {u"wnsTileTexts", u"%friendly%, %message%"},
      {u"wnsToastAudio", sound},
      {u"wnsToastLaunch", message},
  };
  // The audio call's texts have no blank after the comma; the video call's do.
  AddCallParams(out, u"wnsAudioCall", u" %friendly%,Incoming call", sound, calls);
  // The toast and call texts begin with a blank, but the message tile text does not. These blanks
  // are part of the expected bytes, so tidying them up breaks the test.
  AddCallParams(out, u"wnsVideoCall", u" %friendly%, Incoming call", sound, calls);
  return out;
}

TEST(TazuPushSettingsTest, RecordWithSoundsOnAndOff) {
  for (bool sounds : {true, false}) {
    SCOPED_TRACE(sounds);
    auto c = BuildTazuPushSettings(TazuInputs(sounds));
    // The record has just two entries, the address and the nested parameters. The address appears
    // once more among the parameters as wnsChannelUri.
    EXPECT_EQ(c->GetCount(), 2u);
    EXPECT_EQ(TextValue(c, u"im_push_notification_url"), u"https://push.example/ch/tazu");
    auto params = platform::as<CValueContainer>(c->GetValue(u"im_push_notification_url_params"));
    ASSERT_TRUE(params);
    const auto expected = TazuParams(sounds);
    // Guards the expected list itself, so an entry dropped from the helpers is noticed here.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(params->GetCount(), 32u);
    // Together with the equal counts this means the record holds the expected keys and no others.
    // Each failure names its key.
    for (const auto& [key, value] : expected) EXPECT_EQ(TextValue(params, key.c_str()), value) << String(key).ToUtf8();
  }
}

}  // namespace
