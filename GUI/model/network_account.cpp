// The network accounts' shared parts: selectable statuses, going online,
// the push channel upkeep around status changes, logout and the
// notification settings, and the base bodies of the text operations.
#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/input/smile.h"
#include "GUI/input/smiles_set.h"
#include "GUI/model/base_im.h"
#include "GUI/model/push_channel_upkeep.h"
#include "GUI/model/push_templates.h"
#include "GUI/model/status.h"
#include "GUI/model/text_lex.h"
#include "platform/core/collections.h"

namespace GUI {

using platform::Ref;
using platform::String;

// --- CBaseIM: base bodies of the text operations ---

Ref<CSmilesSet> CBaseIM::GetSmilesSet() { return nullptr; }

// A null smile gives empty text.
String CBaseIM::GetSmileText(const Ref<CSmile>& smile) { return smile ? smile->SmileAlt() : String(); }

CBaseIM::TextLexemes CBaseIM::SplitLinks(const String&) { return {}; }
// Adds nothing to SplitLinks, so with the base body above a message yields no lexemes.
CBaseIM::TextLexemes CBaseIM::ParseMessageText(const String& text) { return SplitLinks(text); }

void CBaseIM::OpenMailbox(const String&, bool) {}

void CBaseIM::DisposeNetworkParts() {}

// --- CNetworkIM ---

CNetworkIM::~CNetworkIM() {
  // Covers an account destroyed without DisposeNetworkParts. After that call the hub reference and
  // push_ are both null, and these steps do nothing.
  LeaveHub();
  if (push_) push_->Dispose();
}

void CNetworkIM::StartPushChannel(bool email) {
  // The account owns push_ and push_ owns this callback, so a strong reference here would form a
  // cycle that keeps both alive.
  platform::WeakRef<CNetworkIM> weak(Ref<CNetworkIM>(this));
  push_ = platform::make<CPushChannelUpkeep>([weak] {
    Ref<CNetworkIM> self = weak.Resolve();
    if (self && !self->IsDisposed()) PublishPushRecord(*self, self->BuildPushRecord());
  });
  if (auto dispatcher = GetGUIDispatcher()) {
    if (Ref<CGUINotificationManager> hub = dispatcher->GetNotificationManager()) {
      // Remembered so that LeaveHub removes the handlers from the very hub they were added to.
      push_hub_ = platform::WeakRef<CGUINotificationManager>(hub);
      sounds_token_ = hub->EnableSounds.add_weak<CNetworkIM>(
          Ref<CNetworkIM>(this),
          [](const Ref<CNetworkIM>& self, const Ref<platform::Object>&, const Ref<EnableSoundsArgs>&) {
            if (!self->IsDisposed()) self->OnPushSettingChanged();
          });
      // The flags record which tokens are real; the email one stays false when `email` is false.
      sounds_subscribed_ = true;
      if (email) {
        email_token_ = hub->EnableEmailNotifications.add_weak<CNetworkIM>(
            Ref<CNetworkIM>(this),
            [](const Ref<CNetworkIM>& self, const Ref<platform::Object>&, const Ref<EnableEmailNotificationsArgs>&) {
              if (!self->IsDisposed()) self->OnPushSettingChanged();
            });
        email_subscribed_ = true;
      }
    }
  }
  // Requested even when no dispatcher or hub was found; only the setting notices are missing then.
  push_->RequestChannel(0);
}

void CNetworkIM::LeaveHub() {
  if (Ref<CGUINotificationManager> hub = push_hub_.Resolve()) {
    if (sounds_subscribed_) hub->EnableSounds.remove(sounds_token_);
    if (email_subscribed_) hub->EnableEmailNotifications.remove(email_token_);
  }
  // Clearing the flags and the hub makes a repeated call harmless.
  sounds_subscribed_ = email_subscribed_ = false;
  push_hub_ = nullptr;
}

void CNetworkIM::DisposeNetworkParts() {
  LeaveHub();
  if (push_) {
    push_->Dispose();
    push_ = nullptr;
  }
}

void CNetworkIM::OnPushSettingChanged() {
  CheckNotDisposed();
  if (push_) push_->OnSettingChanged();
}

Ref<platform::Object> CNetworkIM::GetSelectableStatuses() {
  CheckNotDisposed();
  auto statuses = platform::make<platform::Vector<Ref<CStatus>>>();
  // The order of this list is the order of the result, online first and offline last, not numeric
  // order.
  for (std::int32_t id : {kStatusOnline, 3, 2, 4, kStatusOffline}) {
    statuses->Append(CreateStatus(id, ServiceNumber(own_service_)));
  }
  return statuses;
}

void CNetworkIM::GoOnline() {
  CheckNotDisposed();
  Ref<CStatus> current = Status();
  if (!current) {
    static_cast<void>(SetStatus(CreateOwnStatus(kStatusOnline)));
    return;
  }
  // An attempt is already under way, so no second one is started.
  if (current->Id() == kStatusConnecting) return;
  Ref<CStatus> online = CreateOwnStatus(kStatusOnline);
  // The status is a new object, so its text is carried over from the current one.
  online->BlogStatus(current->BlogStatus());
  static_cast<void>(SetStatus(online));
}

bool CNetworkIM::SetStatus(const Ref<CStatus>& status) {
  if (!CBaseIM::SetStatus(status)) return false;
  // Reached only when the base accepted the status, so a refused change never touches the push
  // channel.
  if (push_) push_->OnStatusChanged(status->Id());
  return true;
}

void CNetworkIM::OnLogout() {
  // Returns quietly where the other operations call CheckNotDisposed.
  if (IsDisposed()) return;
  // Closed, not disposed: push_ and the hub subscriptions stay, so later status and setting
  // changes still reach it.
  if (push_) push_->Close();
}

}  // namespace GUI
