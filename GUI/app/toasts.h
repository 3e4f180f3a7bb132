// The toast descriptions: short-lived objects that the tile object
// (tiles.h) creates per event, fills and shows once.
//
// - CToastMessage: a message toast. Show resolves the contact (gone: no
//   toast), takes its big avatar when that is a packaged image (a remote
//   address is peer data the desktop would fetch: the contact's default
//   avatar is shown instead), its nick as title and Text as body; a group
//   chat's title is "Nick (Sender)" with the conference toast image. It
//   builds the document, makes the notification, writes the launch text
//   ("message") and hands it to the application's notifier.
// - CToastCall: the same without the group-chat form; launch type "calls".
// - CToastEMail: the sender's packaged big avatar or the envelope image,
//   the nick as title and Subject as body; launch type "email" with MailId.
// - CToastSimpleText: a text toast of Text, no launch text, no sound.
// SetLaunchArguments writes the root's "launch" attribute: a JSON object
// with the string members "imLogin", "imProtocol", "aimId", "type" (and, for
// mail, "mailid"), values escaped as JSON requires, no whitespace except one
// blank after the comma before "type" and before "mailid". It writes nothing
// when the contact is gone, the document or its root is missing, or the
// contact has no account or login record.
// Failures: the platform's failures (XML, notifier) reach the caller.
// Threading: UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "GUI/app/date_time.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::data {
class XmlDocument;
}

namespace GUI {

class CContact;
class CTiles;

class CToastBase : public platform::Object {
 public:
  CToastBase() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CToastBase"; }
  // Builds and shows the toast once; nothing here.
  virtual void Show(const platform::Ref<CTiles>& tiles) { (void)tiles; }
};

class CToastMessage : public CToastBase {
 public:
  CToastMessage() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CToastMessage"; }
  virtual void SetLaunchArguments(const platform::Ref<platform::data::XmlDocument>& document,
                                  const platform::String& type);
  void Show(const platform::Ref<CTiles>& tiles) override;

  platform::WeakRef<CContact> Contact;
  platform::String Text;
  platform::String Sender;

 protected:
  // Builds the image toast and shows it with the launch text of `type`.
  void ShowImageToast(const platform::String& picture, const platform::String& title, const platform::String& body,
                      const platform::String& type);
  // The launch text of the contact's account and login with `type`, plus
  // the mail id when `mail_id` is given; empty when the contact, its account
  // or its login record is missing.
  platform::String LaunchText(const platform::String& type, const platform::String* mail_id) const;
  static void WriteLaunch(const platform::Ref<platform::data::XmlDocument>& document, const platform::String& launch);
};

class CToastCall : public CToastMessage {
 public:
  CToastCall() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CToastCall"; }
  void Show(const platform::Ref<CTiles>& tiles) override;
};

class CToastEMail : public CToastMessage {
 public:
  CToastEMail() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CToastEMail"; }
  void SetLaunchArguments(const platform::Ref<platform::data::XmlDocument>& document,
                          const platform::String& type) override;
  void Show(const platform::Ref<CTiles>& tiles) override;

  platform::String Subject;
  platform::String MailId;
  DateTime Time{};
};

class CToastSimpleText : public CToastBase {
 public:
  CToastSimpleText() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CToastSimpleText"; }
  void Show(const platform::Ref<CTiles>& tiles) override;

  platform::String Text;
};

// The mail toast's image when the sender has none.
inline constexpr char16_t kEnvelopeToastImage[] = u"ms-appx:///Resources/envelope_toast.png";

// The launch text (see the header comment); `mail_id` null for the
// non-mail toasts.
platform::String WriteLaunchArguments(const platform::String& im_login, const platform::String& im_protocol,
                                      const platform::String& aim_id, const platform::String& type,
                                      const platform::String* mail_id);
// True for an image address the toast may hand to the desktop as it is: a
// packaged image ("ms-appx:///", any case).
bool IsPackagedImage(const platform::String& address);

}  // namespace GUI
