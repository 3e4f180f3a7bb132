#include "GUI/app/tiles.h"

#include <algorithm>
#include <new>
#include <string>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/toasts.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/data/xml_dom.h"
#include "platform/notifications/notifications.h"
#include "platform/notifications/toast_xml.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using platform::data::XmlDocument;
using platform::data::XmlElement;

Ref<XmlElement> AppendElement(const Ref<XmlDocument>& doc, const Ref<platform::data::IXmlNode>& parent,
                              const char16_t* name) {
  auto element = doc->CreateElement(name);
  parent->AppendChild(element);
  return element;
}

// A toast document's skeleton: <toast><visual><binding template="..."/>
// </visual></toast>; answers the binding (the toast element in `toast`).
Ref<XmlElement> NewToast(const Ref<XmlDocument>& doc, const char16_t* binding_template, Ref<XmlElement>& toast) {
  toast = doc->CreateElement(u"toast");
  doc->AppendChild(toast);
  auto visual = AppendElement(doc, toast, u"visual");
  auto binding = AppendElement(doc, visual, u"binding");
  binding->SetAttribute(u"template", binding_template);
  return binding;
}

void AddUnread(std::uint64_t& total, CContact& contact) {
  if (contact.IsDisposed()) return;
  const std::int32_t count = contact.UnreadMessageCount();
  if (count > 0) total += static_cast<std::uint64_t>(count);
}

}  // namespace

void CTileComplex::Update(const Ref<CTiles>& tiles) { ShowTotal(tiles, CountUnread(Contacts.get())); }

void CTileComplex::ShowTotal(const Ref<CTiles>& tiles, std::uint64_t total) {
  if (!tiles) return;
  if (total != 0) {
    tiles->UpdateBadge(total);
  } else {
    tiles->GetBadgeUpdater()->Clear();
  }
}

std::uint64_t CTileComplex::CountUnread(const ContactVector* contacts) {
  std::uint64_t total = 0;
  if (!contacts) return total;
  for (const auto& contact : *contacts) {
    if (contact) AddUnread(total, *contact);
  }
  return total;
}

std::uint64_t CTileComplex::CountUnread(CIMContainer& container) {
  std::uint64_t total = 0;
  container.ForEachContact([&total](CContact& contact) { AddUnread(total, contact); });
  return total;
}

CTiles::CTiles(const Ref<CGUINotificationManager>& hub) {
  if (!hub) return;
  Ref<CTiles> self(this);
  hub->IncommingMessage.add_weak<CTiles>(
      self, [](const Ref<CTiles>& t, const auto&, const Ref<CIncommingMessageEventArgs>& a) { t->OnIncommingMessage(a); });
  hub->IncomingCall.add_weak<CTiles>(
      self, [](const Ref<CTiles>& t, const auto&, const Ref<CIncomingCallArgs>& a) { t->OnIncomingCall(a); });
  hub->TextNotification.add_weak<CTiles>(
      self, [](const Ref<CTiles>& t, const auto&, const String& text) { t->OnTextNotification(text); });
  hub->ContactChatActivation.add_weak<CTiles>(
      self,
      [](const Ref<CTiles>& t, const auto&, const Ref<CContactChatActivationArgs>& a) { t->OnContactChatActivation(a); });
  hub->IncomingEMail.add_weak<CTiles>(
      self, [](const Ref<CTiles>& t, const auto&, const Ref<CIncomingEMailArgs>& a) { t->OnIncomingEMail(a); });
}

CTiles::~CTiles() = default;

void CTiles::ClearAll() {
  GetTileUpdater()->Clear();
  GetBadgeUpdater()->Clear();
}

Ref<platform::notifications::TileUpdater> CTiles::GetTileUpdater() {
  if (!tile_updater_) tile_updater_ = platform::notifications::TileUpdateManager::CreateTileUpdaterForApplication();
  return tile_updater_;
}

Ref<platform::notifications::BadgeUpdater> CTiles::GetBadgeUpdater() {
  if (!badge_updater_) badge_updater_ = platform::notifications::BadgeUpdateManager::CreateBadgeUpdaterForApplication();
  return badge_updater_;
}

void CTiles::UpdateBadge(std::uint64_t count) {
  const std::uint64_t value = std::min<std::uint64_t>(count, kMaxBadge);
  auto doc = platform::make<XmlDocument>();
  auto badge = doc->CreateElement(u"badge");
  doc->AppendChild(badge);
  const std::string digits = std::to_string(value);
  badge->SetAttribute(u"value", String(std::u16string(digits.begin(), digits.end())));
  GetBadgeUpdater()->Update(platform::make<platform::notifications::BadgeNotification>(doc));
}

bool CTiles::IsSilent() {
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return true;
  auto settings = dispatcher->GetSettings();
  const bool sounds = settings && settings->EnableSounds();
  return !(sounds && !dispatcher->IsWindowVisible());
}

Ref<XmlDocument> CTiles::ShowMessageToast(const String& body, const String& picture, const String& title) {
  auto doc = platform::make<XmlDocument>();
  Ref<XmlElement> toast;
  auto binding = NewToast(doc, u"ToastImageAndText02", toast);
  auto image = AppendElement(doc, binding, u"image");
  image->SetAttribute(u"id", u"1");
  image->SetAttribute(u"src", picture);
  image->SetAttribute(u"alt", u"avatar");
  auto title_text = AppendElement(doc, binding, u"text");
  title_text->SetAttribute(u"id", u"1");
  title_text->InnerText(title);
  auto body_text = AppendElement(doc, binding, u"text");
  body_text->SetAttribute(u"id", u"2");
  body_text->InnerText(body);
  auto audio = AppendElement(doc, toast, u"audio");
  audio->SetAttribute(u"src", u"ms-winsoundevent:Notification.IM");
  audio->SetAttribute(u"loop", u"false");
  audio->SetAttribute(u"silent", IsSilent() ? u"true" : u"false");
  return doc;
}

Ref<XmlDocument> CTiles::ShowTextToast(const String& text) {
  return platform::notifications::BuildToastXml(text);
}

bool CTiles::IsContactSeen(const Ref<CContact>& contact) {
  if (!contact) return false;
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return false;
  auto main = dispatcher->GetMainControl();
  if (!main || main->Contact() != contact) return false;
  if (!dispatcher->IsWindowVisible()) return false;
  using platform::ui::viewmanagement::ApplicationView;
  using platform::ui::viewmanagement::ApplicationViewState;
  return ApplicationView::Value() != ApplicationViewState::Snapped || contact->IsSnapActive();
}

bool CTiles::IsChatSeen(const Ref<CContact>& contact) {
  if (!IsContactSeen(contact)) return false;
  auto controls = contact->ActiveControls();
  if (!controls || controls->TabIndex() != 0) return false;
  auto pages = GetGUIDispatcher()->GetActivePages();
  if (!pages) return false;
  auto root = pages->GetRootFrame();
  return root && platform::xaml::Window::Current()->Content() == Ref<platform::xaml::UIElement>(root);
}

template <class F>
void CTiles::Guarded(F&& work) {
  // A notice that cannot be shown is lost, never the event: the hub's
  // later subscribers (chat view, contact list) must still hear of it.
  try {
    work();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    ++failed_notices_;
  }
}

void CTiles::OnIncommingMessage(const Ref<CIncommingMessageEventArgs>& args) {
  if (!args) return;
  Guarded([&] {
    auto contact = args->Contact();
    if (!contact || contact->IsDisposed()) return;
    auto im = contact->IM();
    if (!im) return;
    if (IsChatSeen(contact)) return;
    const String text = im->GetPlainText(args->SimpleText());
    Ref<CTiles> self(this);
    auto toast = platform::make<CToastMessage>();
    toast->Contact = contact;
    toast->Text = text;
    toast->Sender = args->MessageFrom();
    toast->Show(self);
    auto tile = platform::make<CTileMessage>();
    tile->Contact = contact;
    tile->Text = text;
    tile->Sender = args->MessageFrom();
    tile->Update(self);
  });
}

void CTiles::OnIncomingCall(const Ref<CIncomingCallArgs>& args) {
  if (!args) return;
  Guarded([&] {
    auto contact = args->Contact();
    if (!contact || contact->IsDisposed()) return;
    if (IsContactSeen(contact)) return;
    auto toast = platform::make<CToastCall>();
    toast->Text = args->StateText();
    toast->Contact = contact;
    toast->Show(Ref<CTiles>(this));
  });
}

void CTiles::OnTextNotification(const String& text) {
  Guarded([&] {
    auto toast = platform::make<CToastSimpleText>();
    toast->Text = text;
    toast->Show(Ref<CTiles>(this));
  });
}

void CTiles::OnContactChatActivation(const Ref<CContactChatActivationArgs>& args) {
  if (!args) return;
  const auto reason = args->Reason;
  if (reason != 1 && reason != 5 && reason != 12) return;
  Guarded([&] {
    auto dispatcher = GetGUIDispatcher();
    if (!dispatcher) return;
    auto container = dispatcher->GetIMContainer();
    if (!container) return;
    CTileComplex::ShowTotal(Ref<CTiles>(this), CTileComplex::CountUnread(*container));
  });
}

void CTiles::OnIncomingEMail(const Ref<CIncomingEMailArgs>& args) {
  if (!args) return;
  Guarded([&] {
    auto contact = args->Contact();
    if (!contact || contact->IsDisposed()) return;
    if (IsContactSeen(contact)) return;
    auto settings = GetGUISettings();
    if (!settings || !settings->EnableEmailNotifications()) return;
    auto toast = platform::make<CToastEMail>();
    toast->Subject = args->Subject();
    toast->MailId = args->MailId();
    toast->Time = args->Time();
    toast->Contact = contact;
    toast->Show(Ref<CTiles>(this));
  });
}

}  // namespace GUI
