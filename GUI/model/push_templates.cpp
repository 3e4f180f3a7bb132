/*
 * Builds the containers that describe how pushed notices look and what a tapped toast passes back,
 * then posts them to the core. Each account's member gathers its inputs (held channel, login, call
 * text, settings) and gives them to a builder that reads nothing else; without a channel it
 * returns null, which PublishPushRecord ignores. The Velkin path writes XML templates per kind of
 * notice, the Tazu path comma-separated lists in a nested container. Tiles are joined as strings
 * and need their variable text escaped first, while toasts take raw text because the XML DOM
 * escapes it when serialising.
 */
#include "GUI/model/push_templates.h"

#include <string>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/settings/settings.h"
#include "core/runtime/helpers/settings_values.h"
#include "platform/core/box.h"
#include "platform/data/json.h"
#include "platform/data/xml_dom.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

using Text = std::u16string;

// The result includes the surrounding quotes: a"b becomes "a\"b". Callers therefore put no quotes
// of their own around it.
Text JsonString(const String& value) {
  return platform::data::JsonValue::CreateStringValue(value)->Stringify().Str();
}

// Small tile: the sender and `second`.
Text SmallTile(const Text& second) {
  // `second` is inserted as markup, so it must be a complete text element with its content already
  // escaped, as kMessageText and CallText give.
  return u"<tile><visual><binding template=\"TileSquareText02\"><text id=\"1\">%SENDER_NAME%</text>" + second +
         u"</binding></visual></tile>";
}

// Wide tile with a small image, then the small tile's binding.
Text WideTile(const Text& image, const Text& second) {
  // Both bindings travel in one payload so that the platform can choose by tile size. The second
  // repeats SmallTile's binding, so a change to one belongs in the other too.
  return u"<tile><visual><binding template=\"TileWideSmallImageAndText04\">" + image +
         u"<text id=\"1\">%SENDER_NAME%</text>" + second +
         u"</binding><binding template=\"TileSquareText02\"><text id=\"1\">%SENDER_NAME%</text>" + second +
         u"</binding></visual></tile>";
}

const Text kMessageText = u"<text id=\"2\">%MESSAGE%</text>";

Text CallText(const String& call_incoming) {
  return u"<text id=\"2\">" + EscapeXmlText(call_incoming).Str() + u"</text>";
}

// Nothing is escaped here: the caller escapes the address, and `alt` must be free of markup
// characters, like the literals "avatar" and "email".
Text Image(const Text& src_escaped, const Text& alt) {
  return u"<image id=\"1\" src=\"" + src_escaped + u"\" alt=\"" + alt + u"\"/>";
}

// Attribute text: XML text escaping plus the quote.
Text EscapeAttribute(const String& value) {
  Text out;
  // The ampersand must be escaped before the quote; in the reverse order the new &quot; would turn
  // into &amp;quot;. For example a"&b becomes a"&amp;b here and a&quot;&amp;b after the loop.
  const String text = EscapeXmlText(value);
  for (char16_t c : text.View()) {
    if (c == u'"') {
      out += u"&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// All arguments are plain text. The launch JSON is full of quotes, which the DOM escapes in
// GetXml; escaping any argument beforehand would escape it twice and show entities to the user.
String Toast(const String& launch, const String& image_src, const String& alt, const String& second) {
  auto doc = platform::make<platform::data::XmlDocument>();
  auto toast = doc->CreateElement(u"toast");
  toast->SetAttribute(u"launch", launch);
  doc->AppendChild(toast);
  auto visual = doc->CreateElement(u"visual");
  toast->AppendChild(visual);
  auto binding = doc->CreateElement(u"binding");
  binding->SetAttribute(u"template", u"ToastImageAndText02");
  visual->AppendChild(binding);
  auto image = doc->CreateElement(u"image");
  image->SetAttribute(u"id", u"1");
  image->SetAttribute(u"src", image_src);
  image->SetAttribute(u"alt", alt);
  binding->AppendChild(image);
  auto text1 = doc->CreateElement(u"text");
  text1->SetAttribute(u"id", u"1");
  text1->InnerText(u"%SENDER_NAME%");
  binding->AppendChild(text1);
  auto text2 = doc->CreateElement(u"text");
  text2->SetAttribute(u"id", u"2");
  text2->InnerText(second);
  binding->AppendChild(text2);
  return doc->GetXml();
}

String SettingHost(const char16_t* key) {
  if (auto settings = XOBRA_GetSettingsValues()) {
    // A missing key, a value that is not a string and an empty string all fall through to the
    // default host.
    if (auto host = platform::try_unbox<String>(settings->GetValue(key)); host && !host->IsEmpty()) return *host;
  }
  return kVelkinPushImageHostDefault;
}

void Put(CValueContainer& c, const char16_t* key, const String& value) { c.SetValue(key, platform::box(value)); }

// One kind of notice's templates: "<kind>_tile_template_small" (unless
// `small_tile` is false), "<kind>_tile_template_wide" with the image, and
// "<kind>_toast_template_with_image" opening `launch`.
void PutTemplates(CValueContainer& c, const Text& kind, const String& launch, const String& image_src,
                  const char16_t* alt, const Text& tile_text, const String& toast_text, bool small_tile = true) {
  if (small_tile) Put(c, (kind + u"_tile_template_small").c_str(), SmallTile(tile_text));
  // The address is escaped for the joined tile but passed raw to the toast. In the same way
  // `tile_text` is finished markup and `toast_text` plain text.
  Put(c, (kind + u"_tile_template_wide").c_str(), WideTile(Image(EscapeAttribute(image_src), alt), tile_text));
  Put(c, (kind + u"_toast_template_with_image").c_str(), Toast(launch, image_src, alt, toast_text));
}

// The held channel's address, or null when the account holds none.
bool HeldChannelUri(const CNetworkIM& account, String* uri) {
  const Ref<CPushChannelUpkeep>& push = account.PushUpkeep();
  // `uri` is left untouched on false. An account may have no upkeep at all, which counts as having
  // no channel.
  if (!push || !push->HeldChannel()) return false;
  *uri = push->HeldChannel()->Uri();
  return true;
}

// The inputs both networks share: the held channel, the stored login and
// the incoming-call text; false (nothing to publish) without a channel.
template <class Inputs>
bool FillAccountInputs(const CNetworkIM& account, Inputs* in) {
  if (!HeldChannelUri(account, &in->channel_uri)) return false;
  // A missing login is not a failure: login and protocol stay empty and the record is still built.
  if (const Ref<CLoginData>& login = account.Login()) {
    in->login = login->Login();
    in->protocol = login->GetProtocol();
  }
  in->call_incoming_text = LoadResourceString(u"call_state_incoming");
  return true;
}

}  // namespace

// One pass over the input, so the ampersand of an inserted entity is never escaped again: a<&
// becomes a&lt;&amp;. Quotes pass through unchanged, which suits element text but not attributes;
// those use EscapeAttribute.
String EscapeXmlText(const String& text) {
  Text out;
  out.reserve(text.View().size());
  for (char16_t c : text.View()) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
  }
  return String(out);
}

String BuildVelkinLaunchArguments(const String& login, const String& protocol, const String& launch_type) {
  if (launch_type.IsEmpty()) return String();
  auto json = platform::make<platform::data::JsonObject>();
  using platform::data::JsonValue;
  // The JSON object quotes and escapes login and protocol, so both are passed as they are stored.
  json->SetNamedValue(u"imLogin", JsonValue::CreateStringValue(login));
  json->SetNamedValue(u"imProtocol", JsonValue::CreateStringValue(protocol));
  json->SetNamedValue(u"aimId", JsonValue::CreateStringValue(u"%SENDER_ID%"));
  json->SetNamedValue(u"type", JsonValue::CreateStringValue(launch_type));
  json->SetNamedValue(u"mailid", JsonValue::CreateStringValue(u"%MAIL_ID%"));
  return json->Stringify();
}

// The entry count follows from the calls: one address, three for "im", three for "call", four for
// e-mail with its badge, one flag and two for "conference" make 14; without the e-mail block 10
// remain.
Ref<CValueContainer> BuildVelkinPushTemplates(const VelkinPushInputs& in) {
  auto c = platform::make<CValueContainer>();
  auto launch = [&](const char16_t* type) { return BuildVelkinLaunchArguments(in.login, in.protocol, type); };

  Put(*c, u"im_push_notification_url", in.channel_uri);
  PutTemplates(*c, u"im", launch(u"message"), u"%AVATAR_LARGE%", u"avatar", kMessageText, u"%MESSAGE%");
  // The same text goes in twice in different forms: CallText escapes and wraps it for the tiles,
  // and the toast takes it plain.
  PutTemplates(*c, u"call", launch(u"calls"), u"%AVATAR_LARGE%", u"avatar", CallText(in.call_incoming_text),
               in.call_incoming_text);
  if (in.email_notifications) {
    PutTemplates(*c, u"email", launch(u"email"), in.email_image_url, u"email", kMessageText, u"%MESSAGE%");
    Put(*c, u"email_badge_template_small", u"<badge value=\"newMessage\"/>");
  }
  // Written in both cases, so a disabled setting arrives as an explicit false and not just as
  // absent e-mail templates.
  c->SetValue(u"email_toast_notification_enabled", platform::box(in.email_notifications));
  // Group chats share the "message" launch type with single chats, and no
  // "conference_tile_template_small" is written.
  PutTemplates(*c, u"conference", launch(u"message"), in.conference_image_url, u"avatar", kMessageText, u"%MESSAGE%",
               /*small_tile=*/false);
  return c;
}

String VelkinEmailImageUrl() {
  // The setting's value is placed between the scheme and the path as it stands, so it must be a
  // bare host name.
  return String(u"http://" + SettingHost(kVelkinEmailImageHostSetting).Str() + u"/assets/img/envelope_toast.png");
}

String VelkinConferenceImageUrl() {
  return String(u"http://" + SettingHost(kVelkinConferenceImageHostSetting).Str() +
                u"/ru/images/velkin/other/avatar_conf_toast.png");
}

String BuildTazuLaunchText(const String& login, const String& protocol, const String& type, bool blank_before_type) {
  // Joining by hand fixes the key order and the optional blank exactly. With type "calls" and the
  // blank, the text ends in "friendly":"%friendly%", "type":"calls"}.
  return String(u"{\"imLogin\":" + JsonString(login) + u",\"imProtocol\":" + JsonString(protocol) +
                u",\"aimId\":\"%aimId%\",\"friendly\":\"%friendly%\"," + (blank_before_type ? u" " : u"") +
                u"\"type\":" + JsonString(type) + u"}");
}

// The inner container gets 12 message entries and 10 for each of the two call kinds, 32 in all.
Ref<CValueContainer> BuildTazuPushSettings(const TazuPushInputs& in) {
  auto params = platform::make<CValueContainer>();
  const String sound = in.sounds ? kPushSoundOn : kPushSoundSilent;
  const String templates_toast = u"ToastText02,ToastImageAndText02";
  const String templates_tile = u"TileSquareText02,TileWideText09,TileWideSmallImageAndText04";
  const String icons = u"%buddyIcon%, %buddyIcon%, %buddyIcon%";
  // The audio and video texts differ by one blank after the comma, so they stay two strings: for
  // "Call" they are " %friendly%,Call" and " %friendly%, Call".
  const String audio_texts(u" %friendly%," + in.call_incoming_text.Str());
  const String video_texts(u" %friendly%, " + in.call_incoming_text.Str());
  const String calls_launch = BuildTazuLaunchText(in.login, in.protocol, u"calls", true);
  CValueContainer& p = *params;
  Put(p, u"notifyMode", u"metroPushNotification");
  Put(p, u"wnsTypes", u"badge,tile,toast");
  Put(p, u"wnsChannelUri", in.channel_uri);
  Put(p, u"wnsToastTemplates", templates_toast);
  Put(p, u"wnsTileTemplates", templates_tile);
  Put(p, u"wnsBadge", u"%number%");
  Put(p, u"wnsToastImage", u"%buddyIcon%");
  Put(p, u"wnsTileImages", icons);
  Put(p, u"wnsToastTexts", u" %friendly%, %message%");
  Put(p, u"wnsTileTexts", u"%friendly%, %message%");
  Put(p, u"wnsToastAudio", sound);
  Put(p, u"wnsToastLaunch", BuildTazuLaunchText(in.login, in.protocol, u"message", false));
  for (const char16_t* kind : {u"wnsAudioCall", u"wnsVideoCall"}) {
    const Text k = kind;
    // `k` is a string object, so this compares characters; comparing `kind` itself would compare
    // pointers.
    const String& texts = (k == u"wnsAudioCall") ? audio_texts : video_texts;
    Put(p, (k + u"Types").c_str(), u"toast,tile,badge");
    Put(p, (k + u"ToastTemplates").c_str(), templates_toast);
    Put(p, (k + u"TileTemplates").c_str(), templates_tile);
    Put(p, (k + u"Badge").c_str(), u"%number%");
    Put(p, (k + u"ToastImage").c_str(), u"%buddyIcon%");
    Put(p, (k + u"TileImages").c_str(), icons);
    Put(p, (k + u"ToastTexts").c_str(), texts);
    Put(p, (k + u"TileTexts").c_str(), texts);
    Put(p, (k + u"ToastAudio").c_str(), sound);
    Put(p, (k + u"ToastLaunch").c_str(), calls_launch);
  }
  auto c = platform::make<CValueContainer>();
  // The address appears at both levels, here and as "wnsChannelUri" inside the parameters; both
  // come from the same input and so agree.
  Put(*c, u"im_push_notification_url", in.channel_uri);
  c->SetValue(u"im_push_notification_url_params", params);
  return c;
}

// --- the accounts' members ---

String CVelkinIM::BuildLaunchArguments(const String& launch_type) {
  CheckNotDisposed();
  const Ref<CLoginData>& login = Login();
  // Without a stored login the text is still built, with empty login and protocol values.
  return BuildVelkinLaunchArguments(login ? login->Login() : String(), login ? login->GetProtocol() : String(),
                                    launch_type);
}

Ref<CValueContainer> CVelkinIM::BuildPushTemplates() {
  CheckNotDisposed();
  VelkinPushInputs in;
  if (!FillAccountInputs(*this, &in)) return nullptr;
  const Ref<CSettings> settings = GetGUISettings();
  // Without a settings object e-mail notices count as enabled, the same default as in
  // VelkinPushInputs.
  in.email_notifications = settings ? settings->EnableEmailNotifications() : true;
  in.email_image_url = VelkinEmailImageUrl();
  in.conference_image_url = VelkinConferenceImageUrl();
  return BuildVelkinPushTemplates(in);
}

Ref<CValueContainer> CTazuIM::BuildPushSettings() {
  CheckNotDisposed();
  TazuPushInputs in;
  if (!FillAccountInputs(*this, &in)) return nullptr;
  const Ref<CSettings> settings = GetGUISettings();
  in.sounds = settings ? settings->EnableSounds() : true;
  return BuildTazuPushSettings(in);
}

void PublishPushRecord(CBaseIM& account, const Ref<CValueContainer>& record) {
  if (!record) return;
  // The caller's container is changed in place, so pass one built for this call. Both additions
  // must come before PostToCore, which hands the record over.
  account.FillLoginData(record);
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return;
  const Ref<CSettings> settings = dispatcher->GetSettings();
  record->SetValue(u"enable_sounds", platform::box(settings ? settings->EnableSounds() : true));
  // The result of the post is dropped on purpose, so the caller does not learn whether the core
  // took the record.
  static_cast<void>(dispatcher->PostToCore(&IGuiRootDispatcher::SetPushNotificationUrl, record));
}

}  // namespace GUI
