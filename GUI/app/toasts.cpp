#include "GUI/app/toasts.h"

#include "GUI/app/tiles.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/data/json.h"
#include "platform/data/xml_dom.h"
#include "platform/notifications/notifications.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using platform::data::XmlDocument;

void AppendMember(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  platform::data::AppendJsonString(out, name);
  out.push_back(u':');
  platform::data::AppendJsonString(out, value);
}

// The picture of a message or call toast: the big avatar when it is a
// packaged image, else the contact's default avatar.
String AvatarPicture(const Ref<CContact>& contact) {
  const String big = contact->AvatarBigUrl();
  return IsPackagedImage(big) ? big : contact->DefaultAvatarUrl();
}

}  // namespace


String WriteLaunchArguments(const String& im_login, const String& im_protocol, const String& aim_id,
                            const String& type, const String* mail_id) {
  std::u16string out;
  out.reserve(64 + im_login.Length() + aim_id.Length() + (mail_id ? mail_id->Length() : 0));
  out.push_back(u'{');
  AppendMember(out, u"imLogin", im_login.View());
  out.push_back(u',');
  AppendMember(out, u"imProtocol", im_protocol.View());
  out.push_back(u',');
  AppendMember(out, u"aimId", aim_id.View());
  out.append(u", ");
  AppendMember(out, u"type", type.View());
  if (mail_id) {
    out.append(u", ");
    AppendMember(out, u"mailid", mail_id->View());
  }
  out.push_back(u'}');
  return String(std::move(out));
}

bool IsPackagedImage(const String& address) {
  constexpr std::u16string_view kScheme = u"ms-appx:///";
  const auto view = address.View();
  if (view.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char16_t c = view[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

String CToastMessage::LaunchText(const String& type, const String* mail_id) const {
  auto contact = Contact.Resolve();
  if (!contact) return {};
  auto im = contact->IM();
  if (!im) return {};
  const auto& login = im->Login();
  if (!login) return {};
  return WriteLaunchArguments(login->Login(), login->GetProtocol(), contact->Login(), type, mail_id);
}

void CToastMessage::WriteLaunch(const Ref<XmlDocument>& document, const String& launch) {
  if (!document || launch.IsEmpty()) return;
  auto root = document->DocumentElement();
  if (!root) return;
  root->SetAttribute(u"launch", launch);
}

void CToastMessage::SetLaunchArguments(const Ref<XmlDocument>& document, const String& type) {
  if (!document || !document->DocumentElement()) return;
  WriteLaunch(document, LaunchText(type, nullptr));
}

void CToastMessage::ShowImageToast(const String& picture, const String& title, const String& body,
                                   const String& type) {
  auto document = CTiles::ShowMessageToast(body, picture, title);
  auto toast = platform::make<platform::notifications::ToastNotification>(document);
  auto notifier = platform::notifications::ToastNotificationManager::CreateToastNotifier();
  SetLaunchArguments(document, type);
  notifier->Show(toast);
}

void CToastMessage::Show(const Ref<CTiles>&) {
  auto contact = Contact.Resolve();
  if (!contact || contact->IsDisposed()) return;
  String picture = AvatarPicture(contact);
  String title = contact->Nick();
  if (contact->IsMultichat()) {
    title = String(title.Str() + u" (" + Sender.Str() + u")");
    picture = CContact::VelkinConferenceToastAvatarUri();
  }
  ShowImageToast(picture, title, Text, u"message");
}

void CToastCall::Show(const Ref<CTiles>&) {
  auto contact = Contact.Resolve();
  if (!contact || contact->IsDisposed()) return;
  ShowImageToast(AvatarPicture(contact), contact->Nick(), Text, u"calls");
}

void CToastEMail::SetLaunchArguments(const Ref<XmlDocument>& document, const String& type) {
  if (!document || !document->DocumentElement()) return;
  WriteLaunch(document, LaunchText(type, &MailId));
}

void CToastEMail::Show(const Ref<CTiles>&) {
  auto contact = Contact.Resolve();
  if (!contact || contact->IsDisposed()) return;
  const String big = contact->AvatarBigUrl();
  const String picture = IsPackagedImage(big) ? big : String(kEnvelopeToastImage);
  ShowImageToast(picture, contact->Nick(), Subject, u"email");
}

void CToastSimpleText::Show(const Ref<CTiles>&) {
  auto notifier = platform::notifications::ToastNotificationManager::CreateToastNotifier();
  auto document = CTiles::ShowTextToast(Text);
  notifier->Show(platform::make<platform::notifications::ToastNotification>(document));
}

}  // namespace GUI
