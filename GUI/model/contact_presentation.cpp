// What a contact shows (status texts and images, feature images, call
// state) and what it does for the pages (typing, history, profile, rename,
// authorization and group-chat member requests).
#include <utility>

#include "GUI/app/chat_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/multichat_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"

#include "GUI/app/contact_info_requests.h"
#include "GUI/app/contact_group_requests.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::media::ImageSource;
using platform::xaml::media::imaging::BitmapImage;

namespace {

// The Reason that SendTyping puts into the chat activation notice.
constexpr std::int32_t kActivationTyping = 4;

using request_support::SendLater;

// The member pointer selects which core operation receives the container. The outcome of the post
// is dropped, and without a dispatcher nothing is posted, so callers get no sign of either.
void PostContactRequest(std::int32_t (IGuiRootDispatcher::*operation)(const Ref<CValueContainer>&),
                const Ref<CValueContainer>& container) {
  if (auto dispatcher = GetGUIDispatcher()) static_cast<void>(dispatcher->PostToCore(operation, container));
}

// A container with the account's "im_login_data", or null when the account
// is gone (the post is then skipped).
Ref<CValueContainer> AccountContainer(const Ref<CBaseIM>& account) {
  if (!account || account->IsDisposed()) return nullptr;
  // A new container for each call, so callers can add their own keys to it.
  auto container = platform::make<CValueContainer>();
  account->FillLoginData(container);
  return container;
}

}  // namespace

// --- status text and image ---

String CContact::PlainStatusText() const {
  CheckNotDisposed();
  // Both the status and its icon can be missing; either case reads as an empty text.
  if (!status_ || !status_->StatusIcon()) return String();
  return status_->StatusIcon()->Text();
}

Ref<ImageSource> CContact::PlainStatusImage() const {
  CheckNotDisposed();
  if (status_ && status_->StatusIcon()) return status_->StatusIcon()->Icon();
  // Without a status icon the caller gets an image with no source instead of null.
  return platform::make<BitmapImage>();
}

// The first source that has something wins: the active call, the last incoming call, the latest
// microblog record, then the plain status. It isn't const because looking for an incoming call
// also prunes the list.
String CContact::StatusText() {
  CheckNotDisposed();
  // GetStateText gives a resource key, not the text to show.
  if (Ref<CCall> call = active_call_.Resolve()) return LoadResourceString(call->GetStateText());
  if (Ref<CCall> call = PruneIncomingCalls()) return LoadResourceString(call->GetStateText());
  if (microblog_) {
    // An empty record counts as none and falls through to the plain status.
    if (String record = microblog_->LastRecord(); !record.IsEmpty()) return record;
  }
  return PlainStatusText();
}

// Picks the call in the same order as StatusText, so text and image describe the same call. The
// microblog plays no part: with a record but no call, the text is the record and the image is the
// plain status.
Ref<ImageSource> CContact::StatusImage() {
  CheckNotDisposed();
  Ref<CCall> call = active_call_.Resolve();
  if (!call) call = PruneIncomingCalls();
  if (call) return call->Ringer()->GetFrameImage(call->Type(), call->State());
  return PlainStatusImage();
}

Ref<BitmapImage> CContact::FeatureImage() const {
  CheckNotDisposed();
  Ref<CBaseIM> account = im_.Resolve();
  // The image depends on the account as much as on the contact: null is answered while the account
  // is gone, disposed or offline, or while the contact has no status.
  if (!account || account->IsDisposed() || !account->IsOnline() || !status_) return nullptr;
  return status_->DefaultFeatureImage();
}

Ref<BitmapImage> CContact::SelectedFeatureImage() const {
  CheckNotDisposed();
  Ref<CBaseIM> account = im_.Resolve();
  // Same conditions as FeatureImage, so the normal and the selected image are withheld together.
  if (!account || account->IsDisposed() || !account->IsOnline() || !status_) return nullptr;
  return status_->SelectedFeatureImage();
}

bool CContact::IsNotAuthorized() const {
  CheckNotDisposed();
  // A temporary contact never counts as unauthorized, whatever its status says.
  return status_ && status_->IsNotAuthorized() && !is_temporary_;
}

// --- calls ---

Ref<CCall> CContact::PruneIncomingCalls() {
  // The list holds weak handles, so entries whose call is gone are erased before the last one is
  // read; otherwise a dead last entry would hide a live earlier one. Null means no incoming call
  // is left.
  std::erase_if(incoming_calls_, [](const platform::WeakRef<CCall>& w) { return !w.Resolve(); });
  return incoming_calls_.empty() ? nullptr : incoming_calls_.back().Resolve();
}

Ref<CCall> CContact::LastIncomingCall() {
  CheckNotDisposed();
  return PruneIncomingCalls();
}

bool CContact::CanCallVoice() const {
  CheckNotDisposed();
  if (service_ != ContactServiceType::cstTazu && service_ != ContactServiceType::cstVelkin) return false;
  // An offline contact can be called even without the voice feature; one with no status at all
  // can't.
  return status_ && (status_->HasVoiceFeature() || status_->IsOffline());
}

bool CContact::CanCallVideo() const {
  CheckNotDisposed();
  if (service_ != ContactServiceType::cstTazu && service_ != ContactServiceType::cstVelkin) return false;
  // The voice rule with the video feature in its place.
  return status_ && (status_->HasVideoFeature() || status_->IsOffline());
}

bool CContact::CanCall() const { return CanCallVideo() || CanCallVoice(); }

void CContact::OnCallStateChanged(const Ref<CCall>& call, std::int32_t state) {
  CheckNotDisposed();
  if (!call) return;
  Ref<CCall> active = active_call_.Resolve();
  if (state == CCall::kStateTerminated) {
    // Drops the ended call and, in the same pass, entries whose call no longer exists.
    std::erase_if(incoming_calls_, [&](const platform::WeakRef<CCall>& w) {
      Ref<CCall> c = w.Resolve();
      return !c || c == call;
    });
    // With no active call, the ended one may have been the incoming call on show, so the status is
    // announced again. If a different call is active, StatusText still shows that one and nothing
    // is raised.
    if (!active || active == call) {
      active_call_ = nullptr;
      RaiseStatusNames();
    }
    return;
  }
  // Announces only a change of the call that StatusText shows. With A active and B waiting, a new
  // state of B raises nothing; once no call is active, B counts if it is the last incoming one.
  if (active == call || (!active && PruneIncomingCalls() == call)) RaiseStatusNames();
}

Ref<CHistoryMessageHeader> CContact::LastIncomingMessage() {
  CheckNotDisposed();
  Ref<MessageBlockControl> block = ActiveControls()->MessageBlock();
  // Looks only at the contact's message block; without one the answer is null.
  return block ? block->LastIncomingMessage() : nullptr;
}

// --- operations ---

void CContact::SendTyping(bool is_typing) {
  CheckNotDisposed();
  // A null container only means there is nothing to post. The chat activation notice below is
  // still raised when typing starts, so each later use of the container is guarded.
  Ref<CValueContainer> container = AccountContainer(im_.Resolve());
  if (container) container->SetValue(u"contact_login", platform::box(login_));
  if (is_typing) {
    if (container) container->SetValue(u"typing_status", platform::box(String(u"typing_status_started")));
    if (auto hub = GetGUINotificationManager()) {
      auto args = platform::make<CContactChatActivationArgs>();
      args->Contact(Ref<CContact>(this));
      args->Reason = kActivationTyping;
      hub->Raise(hub->ContactChatActivation, args);
    }
  } else if (container) {
    container->SetValue(u"typing_status", platform::box(String(u"typing_status_finished")));
  }
  // Handlers of the notice above may have disposed this contact, hence the second look at
  // disposed_ before posting.
  if (container && !disposed_) PostContactRequest(&IGuiRootDispatcher::SendTyping, container);
}

void CContact::RequestHistory(const Ref<CHistoryMessageDataItem>& item) {
  CheckNotDisposed();
  Ref<CValueContainer> container = AccountContainer(im_.Resolve());
  if (!container) return;
  // Stays -1 when no item is given or the item has no header.
  std::int64_t message_id = -1;
  if (item && item->Header()) message_id = item->Header()->MessageId();
  container->SetValue(u"contact_login", platform::box(login_));
  container->SetValue(u"message_id", platform::box<std::int64_t>(message_id));
  PostContactRequest(&IGuiRootDispatcher::GetHistory, container);
}

void CContact::ClearHistory() {
  CheckNotDisposed();
  SendLater(platform::make<ClearHistoryRequest>(Ref<CContact>(this)));
}

void CContact::RequestInfo() {
  CheckNotDisposed();
  auto request = platform::make<CContactInfoRequest>();
  request->Contact(Ref<CContact>(this));
  SendLater(request);
}

void CContact::WatchRename(const Ref<CGUIBaseRequest>& request, const String& nick) {
  CheckNotDisposed();
  if (!request) return;
  // Read before the handlers are attached, since Started overwrites the nick that Failed has to
  // bring back.
  const String old_nick = Nick();
  // The handlers live as long as the request, so they hold the contact weakly and do nothing once
  // it is gone or disposed.
  const platform::WeakRef<CContact> weak(Ref<CContact>(this));
  auto apply = [weak](const String& value) {
    Ref<CContact> self = weak.Resolve();
    if (!self || self->IsDisposed()) return;
    self->Nick(value);
    RaiseContactListUpdate(ContactListUpdateType::ContactNickChanged, self, nullptr);
  };
  // The new nick shows as soon as the request starts, without waiting for the outcome. Renaming
  // "Ann" to "Bea" shows "Bea" on Started and "Ann" again on Failed; each step also updates the
  // contact list.
  request->Started.add([apply, nick](const auto&, const auto&) { apply(nick); });
  request->Failed.add([apply, old_nick](const auto&, const auto&) { apply(old_nick); });
}

void CContact::Rename(const String& nick) {
  CheckNotDisposed();
  auto request = platform::make<CSetContactAttributeRequest>();
  request->Contact(Ref<CContact>(this));
  request->FriendlyName(nick);
  // Attached before sending, so that Started can't be missed.
  WatchRename(request, nick);
  SendLater(request);
}

void CContact::RequestAuthorization() {
  CheckNotDisposed();
  Ref<CBaseIM> account = im_.Resolve();
  Ref<CValueContainer> request = AccountContainer(account);
  if (!request) return;  // no account to ask through: nothing is claimed either
  const String text = LoadResourceString(u"add_contact_default_text");
  request->SetValue(u"auth_user_target", platform::box(login_));
  request->SetValue(u"auth_user_message", platform::box(text));
  PostContactRequest(&IGuiRootDispatcher::RequestAuthorization, request);

  // Beyond the request itself, the chat gets a service line. It is raised as a notice first and
  // then posted to the core as an outgoing message built from the same args.
  auto args = platform::make<CServiceTextMessageEventArgs>();
  args->Contact(Ref<CContact>(this));
  args->ServiceType(0);
  args->IsOutgoing(true);
  args->SimpleText(text);
  args->Time(CurrentDateTime());
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->ServiceTextMessage, args);

  // The handlers just run may have disposed the contact or its account; the local reference keeps
  // the account object alive but not usable.
  if (disposed_ || account->IsDisposed()) return;
  // The first container has already gone to the core, so the message gets one of its own.
  auto message = platform::make<CValueContainer>();
  account->FillLoginData(message);
  message->SetValue(u"contact_login", platform::box(login_));
  // Read after the notice, so anything a handler put into args is part of what is posted.
  const String rtf = args->Rtf();
  if (rtf.IsEmpty()) {
    message->SetValue(u"rtf", nullptr);  // the service line has no rich text
  } else {
    message->SetValue(u"rtf", platform::box(rtf));
  }
  message->SetValue(u"simple_text", platform::box(args->SimpleText()));
  message->SetValue(u"time", platform::box<std::int64_t>(args->Time().UniversalTime));
  message->SetValue(u"im_message_type", platform::box(String(u"im_message_service")));
  PostContactRequest(&IGuiRootDispatcher::SendIMMessage, message);
}

void CContact::RequestMultichatContacts() {
  CheckNotDisposed();
  // Nothing listens to the request's outcome: the member list comes back
  // through the account's member-list notice.
  auto request = platform::make<MultichatContactsRequest>();
  request->Multichat(Ref<CContact>(this));
  SendLater(request);
}

void CContact::OnHistoryLoaded(const Ref<CValueContainer>& container) {
  CheckNotDisposed();
  // A missing container or list leaves records null, and the steps below still run, so listeners
  // are told that loading ended even when it brought nothing.
  auto records = container ? platform::as<CObjectsCustomList>(container->GetValue(u"history_messages_list")) : nullptr;
  auto history = platform::make<CHistoryMessagesList>();
  history->AddRecords(records, Ref<CContact>(this));
  // The block gets its items before the notice is raised, so a listener that looks at it finds
  // them there.
  if (Ref<MessageBlockControl> block = ActiveControls()->MessageBlock()) block->AddHistoryItems(history);
  if (auto hub = GetGUINotificationManager()) {
    auto args = platform::make<CContactsHistoryLoadedEventArgs>();
    args->Contact(Ref<CContact>(this));
    hub->Raise(hub->ContactsHistoryLoaded, args);
  }
}

void CContact::SetMultichatContacts(Ref<MultichatContactsList> members) {
  CheckNotDisposed();
  // Null is turned into an empty list, so bindings always get a list from here; the store comes
  // before the notice because a binding reads the property again when told.
  multichat_contacts_ = members ? std::move(members) : platform::make<MultichatContactsList>();
  RaisePropertyChanged(u"MultichatContacts");
}

}  // namespace GUI
