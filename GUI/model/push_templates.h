// The records the network accounts publish with their push channel: the
// product network's templates (tiles, toasts and badge for messages, calls,
// e-mail and group chats, with the launch text a tapped toast brings back)
// and the second network's push-settings record.
//
// The builders are pure: they take the channel address, the account's
// stored login and the settings and texts they need, and answer a new
// container; the placeholders ("%SENDER_NAME%", "%MESSAGE%",
// "%AVATAR_LARGE%", "%SENDER_ID%", "%MAIL_ID%", and the second network's
// "%number%", "%buddyIcon%", "%friendly%", "%message%", "%aimId%",
// "%silent%") are sent as they stand for the push service to fill.
//
// Texts from outside (the login, the "call_state_incoming" resource text)
// are escaped where they land: XML text in tiles and toasts, JSON strings
// in launch texts, so a quote or an ampersand can never break a template.
//
// PublishPushRecord adds the account's "im_login_data" and "enable_sounds"
// (the EnableSounds setting now) and posts the record to the core's
// SetPushNotificationUrl. UI thread only; nothing here throws for bad text.
#pragma once

#include "core/runtime/containers/value_container.h"
#include "platform/core/string.h"

namespace GUI {

class CBaseIM;

// Settings naming the hosts of the product network's e-mail and group-chat
// toast images (plain web addresses on these hosts, fixed paths).
inline constexpr const char16_t* kVelkinEmailImageHostSetting = u"velkin_email_image_host";
inline constexpr const char16_t* kVelkinConferenceImageHostSetting = u"velkin_conference_image_host";
inline constexpr const char16_t* kVelkinPushImageHostDefault = u"img.velkin.net";

// The sound value of the second network's record.
inline constexpr const char16_t* kPushSoundOn = u"ms-winsoundevent:Notification.IM";
inline constexpr const char16_t* kPushSoundSilent = u"%silent%";

// What the product network's templates are made of.
struct VelkinPushInputs {
  platform::String channel_uri;
  platform::String login;     // the stored login's Login
  platform::String protocol;  // the stored login's protocol name
  platform::String call_incoming_text;  // the "call_state_incoming" text
  bool email_notifications = true;      // the EnableEmailNotifications setting
  platform::String email_image_url;
  platform::String conference_image_url;
};

// The launch text of a product-network toast: a JSON object with "imLogin",
// "imProtocol", "aimId" ("%SENDER_ID%"), "type" and "mailid" ("%MAIL_ID%"),
// in this order; the empty text for an empty launch type.
platform::String BuildVelkinLaunchArguments(const platform::String& login, const platform::String& protocol,
                                            const platform::String& launch_type);
// The product network's published container (14 entries, 10 with e-mail
// notifications off).
platform::Ref<CValueContainer> BuildVelkinPushTemplates(const VelkinPushInputs& in);

// "http://<host>/assets/img/envelope_toast.png" and
// "http://<host>/ru/images/velkin/other/avatar_conf_toast.png", the hosts
// read from the settings above.
platform::String VelkinEmailImageUrl();
platform::String VelkinConferenceImageUrl();

// What the second network's record is made of.
struct TazuPushInputs {
  platform::String channel_uri;
  platform::String login;
  platform::String protocol;
  platform::String call_incoming_text;
  bool sounds = true;  // the EnableSounds setting
};

// The launch text of a second-network toast: {"imLogin":..,"imProtocol":..,
// "aimId":"%aimId%","friendly":"%friendly%","type":..}, one blank before
// "type" when `blank_before_type`; login and protocol as JSON strings.
platform::String BuildTazuLaunchText(const platform::String& login, const platform::String& protocol,
                                     const platform::String& type, bool blank_before_type);
// The second network's record: "im_push_notification_url" and the 32
// entries of "im_push_notification_url_params".
platform::Ref<CValueContainer> BuildTazuPushSettings(const TazuPushInputs& in);

// Text escaped for XML character data (&, <, >).
platform::String EscapeXmlText(const platform::String& text);

// Publishes `record` for `account` (nothing for a null record).
void PublishPushRecord(CBaseIM& account, const platform::Ref<CValueContainer>& record);

}  // namespace GUI
