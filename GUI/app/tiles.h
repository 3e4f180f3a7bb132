// GUI::CTiles: the one owner of the application's live tile, badge and
// local toasts, made by the GUI dispatcher with its event hub and kept for
// the process's life.
//
// The constructor subscribes five handlers to the hub, in this order:
// IncommingMessage (message toast), IncomingCall (call toast),
// TextNotification (text toast), ContactChatActivation (badge, for the
// reasons 1, 5 and 12 only) and IncomingEMail (mail toast). The handlers
// hold the tile object weakly and are never removed.
// - A message, call or mail is announced unless the user already sees the
//   contact: the base test (the main screen's active contact, the window
//   visible, not snapped unless the contact is snap-active) and, for
//   messages, the message test (also the chat tab selected and the root
//   frame shown). Mail also needs the setting EnableEmailNotifications.
// - Badge: the unread counts of every contact of every account are summed
//   afresh (64 bits; a negative count counts 0); 0 clears the badge, any
//   other total shows min(total, 99).
// - ClearAll clears the tile, then the badge; the updaters are made on
//   first use and kept.
// Failures: a failing platform call inside a handler is caught there (the
// notice is lost, the hub's other subscribers still hear the event);
// std::bad_alloc goes on. ClearAll, UpdateBadge and the builders throw the
// platform's failures to their caller.
// Threading: UI thread only, no locks.
//
// CTileBase, CTileMessage, CTileComplex: the short-lived tile descriptions
// that the handlers fill and run once (Update with the tile object).
// CTileMessage::Update changes nothing (the program writes no tile
// content); CTileComplex::Update applies the badge.
#pragma once

#include <cstdint>

#include "GUI/model/event_args.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

class CGUINotificationManager;

namespace platform::data {
class XmlDocument;
}

namespace platform::notifications {
class BadgeUpdater;
class TileUpdater;
}  // namespace platform::notifications

namespace GUI {

class CContact;
class CIMContainer;
class CTiles;

class CTileBase : public platform::Object {
 public:
  CTileBase() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CTileBase"; }
  // Runs the description once with the calling tile object; nothing here.
  virtual void Update(const platform::Ref<CTiles>& tiles) { (void)tiles; }
};

class CTileMessage : public CTileBase {
 public:
  CTileMessage() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CTileMessage"; }
  void Update(const platform::Ref<CTiles>& tiles) override { (void)tiles; }

  platform::WeakRef<CContact> Contact;
  platform::String Text;
  platform::String Sender;
};

class CTileComplex : public CTileBase {
 public:
  CTileComplex() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CTileComplex"; }
  // Sums the unread counts of Contacts and sets or clears the badge through
  // `tiles`; a null vector counts as empty.
  void Update(const platform::Ref<CTiles>& tiles) override;

  // The sum of the contacts' unread counts (a negative count counts 0).
  static std::uint64_t CountUnread(const ContactVector* contacts);
  // The same over every contact of the container's accounts, walked in
  // place (the badge recount: nothing copied or allocated per contact).
  static std::uint64_t CountUnread(CIMContainer& container);
  // Sets the badge to `total` (capped) or clears it when 0.
  static void ShowTotal(const platform::Ref<CTiles>& tiles, std::uint64_t total);

  platform::Ref<ContactVector> Contacts;
};

class CTiles : public platform::Object {
 public:
  static constexpr std::uint32_t kMaxBadge = 99;

  explicit CTiles(const platform::Ref<CGUINotificationManager>& hub);
  ~CTiles() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CTiles"; }

  // Clears the live tile, then the badge.
  void ClearAll();
  platform::Ref<platform::notifications::TileUpdater> GetTileUpdater();
  platform::Ref<platform::notifications::BadgeUpdater> GetBadgeUpdater();
  // Shows min(count, 99) on the badge as <badge value="N"/>.
  void UpdateBadge(std::uint64_t count);

  // The image toast document: picture, title and body on the template
  // "ToastImageAndText02" with the IM sound, silent unless sounds are on
  // and the window is hidden.
  static platform::Ref<platform::data::XmlDocument> ShowMessageToast(const platform::String& body,
                                                                     const platform::String& picture,
                                                                     const platform::String& title);
  // The text toast document on the template "ToastText01".
  static platform::Ref<platform::data::XmlDocument> ShowTextToast(const platform::String& text);
  // Whether the toast's sound is off: not (sounds on and window hidden).
  static bool IsSilent();

  // Whether the user already sees `contact` (the base test), and the
  // message test on top of it.
  static bool IsContactSeen(const platform::Ref<CContact>& contact);
  static bool IsChatSeen(const platform::Ref<CContact>& contact);

  // The hub's handlers.
  void OnIncommingMessage(const platform::Ref<CIncommingMessageEventArgs>& args);
  void OnIncomingCall(const platform::Ref<CIncomingCallArgs>& args);
  void OnTextNotification(const platform::String& text);
  void OnContactChatActivation(const platform::Ref<CContactChatActivationArgs>& args);
  void OnIncomingEMail(const platform::Ref<CIncomingEMailArgs>& args);

  // How many notices the handlers lost to a failing platform call.
  std::uint64_t FailedNotices() const { return failed_notices_; }

 private:
  template <class F>
  void Guarded(F&& work);

  platform::Ref<platform::notifications::TileUpdater> tile_updater_;
  platform::Ref<platform::notifications::BadgeUpdater> badge_updater_;
  std::uint64_t failed_notices_ = 0;
};

}  // namespace GUI
