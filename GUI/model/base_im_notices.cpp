// The account's handlers of the core's message and notification notices:
// messages, file offers and transfers, authorization requests, new mail,
// typing, the account's own profile, status and microblog, a contact's
// history, login and registration errors, operation notices and the
// recent-calls list.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/chat/microblog.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/listed_contact.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// Reason codes of the chat activation event. The first is raised by the handlers here, the second
// is the one OnChatActivation waits for.
constexpr std::int32_t kActivationChat = 1;
constexpr std::int32_t kActivationMailbox = 13;
// Values of "operation" that OnOperation passes on; a notice with any other number is dropped.
constexpr std::int32_t kOperationGroupAdded = 0;
constexpr std::int32_t kOperationContactAdded = 100;

// A value that is not a string reads as empty, so callers cannot tell it from an empty text. The
// container itself must not be null.
String TextOrEmpty(const Ref<CValueContainer>& c, const char16_t* key) {
  return platform::try_unbox<String>(c->GetValue(key)).value_or(String());
}

// Gives null when the value is not a container, which the callers take as a reason to drop the
// notice.
Ref<CValueContainer> NestedOf(const Ref<CValueContainer>& c, const char16_t* key) {
  return platform::as<CValueContainer>(c->GetValue(key));
}

// A present value as text: strings as they are, integers in decimal,
// anything else (or nothing) as no value.
std::optional<String> ValueText(const Ref<platform::Object>& value) {
  if (!value) return std::nullopt;
  if (auto s = platform::try_unbox<String>(value)) return *s;
  // Each integer type is tried in turn, so a 32-bit 42 and a 64-bit 42 both come out as "42".
  if (auto v = platform::try_unbox<std::int32_t>(value)) return String::FromUtf8(std::to_string(*v));
  if (auto v = platform::try_unbox<std::int64_t>(value)) return String::FromUtf8(std::to_string(*v));
  if (auto v = platform::try_unbox<std::uint32_t>(value)) return String::FromUtf8(std::to_string(*v));
  if (auto v = platform::try_unbox<std::uint64_t>(value)) return String::FromUtf8(std::to_string(*v));
  return std::nullopt;
}

// Steps 5 and 6 of a message: the chat activation of kind 1 (sender: the
// hub), then the message sound.
void ActivateChatWithSound(const Ref<CContact>& contact) {
  if (auto hub = GetGUINotificationManager()) {
    auto args = platform::make<CContactChatActivationArgs>();
    args->Reason = kActivationChat;
    args->Contact(contact);
    hub->Raise(hub->ContactChatActivation, args);
  }
  // The sound does not depend on the hub: without a notification manager it is still played.
  if (auto dispatcher = GetGUIDispatcher()) {
    if (CMedia* media = dispatcher->GetMedia()) media->Play(SoundIncomingMessage);
  }
}

}  // namespace

// Raises the message event for a listed sender, then activates the chat and plays the sound. A
// message whose login is not found in the contact list is dropped without any of the three.
void CBaseIM::OnIncomingMessage(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  const String login = TextOrEmpty(c, u"contact_login");
  const String rtf = TextOrEmpty(c, u"rtf");
  const String text = TextOrEmpty(c, u"simple_text");
  const auto time = platform::try_unbox<std::int64_t>(c->GetValue(u"time"));
  const String from = TextOrEmpty(c, u"message_from");
  Ref<CContact> contact = FindListedContact(*this, login);
  if (!contact) return;
  auto args = platform::make<CIncommingMessageEventArgs>();
  args->Contact(contact);
  args->SimpleText(text);
  args->Rtf(rtf);
  if (time) args->Time(DateTime{*time});
  args->MessageFrom(from);
  // This event is invoked directly so that the account is its sender; the other events here go
  // through the hub's Raise.
  if (auto hub = GetGUINotificationManager()) hub->IncommingMessage.invoke(Ref<platform::Object>(this), args);
  ActivateChatWithSound(contact);
}

void CBaseIM::OnIncomingFileSharing(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  const String login = TextOrEmpty(c, u"contact_login");
  const String rtf = TextOrEmpty(c, u"rtf");
  const String text = TextOrEmpty(c, u"simple_text");
  const String from = TextOrEmpty(c, u"message_from");
  Ref<CContact> contact = FindListedContact(*this, login);
  if (!contact) return;
  // The file data is required: without it there is no event, no activation and no sound, even if
  // the notice carries text.
  Ref<CValueContainer> data = NestedOf(c, u"contact_file_sharing_data");
  if (!data) return;
  auto args = platform::make<CIncommingFileSharingEventArgs>();
  args->Contact(contact);
  args->SimpleText(text);
  args->Rtf(rtf);
  args->FileData = data;
  args->MessageFrom(from);
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->IncommingFileSharing, args);
  ActivateChatWithSound(contact);
}

// Works like OnIncomingFileSharing and uses the same argument type, but sets no text, RTF or
// author and raises the transfer event instead.
void CBaseIM::OnFileTransfer(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  Ref<CContact> contact = FindListedContact(*this, TextOrEmpty(c, u"contact_login"));
  if (!contact) return;
  Ref<CValueContainer> data = NestedOf(c, u"contact_file_transfer_data");
  if (!data) return;
  auto args = platform::make<CIncommingFileSharingEventArgs>();
  args->Contact(contact);
  args->FileData = data;
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->IncommingFileTransfer, args);
  ActivateChatWithSound(contact);
}

void CBaseIM::OnAuthorizationRequest(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  const String login = TextOrEmpty(c, u"contact_login");
  String rtf = TextOrEmpty(c, u"rtf");
  String text = TextOrEmpty(c, u"simple_text");
  const bool need = platform::try_unbox<bool>(c->GetValue(u"auth_user_need_authorize_value")).value_or(false);
  Ref<CContact> contact = FindListedContact(*this, login);
  if (!contact) return;
  contact->RequestInfo();
  auto args = platform::make<CIncommingAuthMessageEventArgs>();
  args->Contact(contact);
  args->SimpleText(text);
  args->Rtf(rtf);
  args->NeedAuthorize(need);
  // A request without text gets the default one. The arguments were already filled above, so both
  // forms are set again, and an RTF that came with the notice is replaced to keep the two in step.
  // Without a dispatcher the RTF is left empty.
  if (text.IsEmpty()) {
    text = LoadResourceString(u"add_contact_default_text");
    args->SimpleText(text);
    auto dispatcher = GetGUIDispatcher();
    args->Rtf(dispatcher ? dispatcher->TextToRtf(text) : String());
  }
  // Both events need the hub, so without it nothing more is done. The request is raised before the
  // activation, and unlike the message handlers this one plays no sound.
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  hub->Raise(hub->IncommingAuthMessage, args);
  auto activation = platform::make<CContactChatActivationArgs>();
  activation->Reason = kActivationChat;
  activation->Contact(contact);
  hub->Raise(hub->ContactChatActivation, activation);
}

void CBaseIM::OnNewMail(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  const String from = TextOrEmpty(c, u"mailbox_mail_from");
  // Subject and id may arrive as text or as a number. When either is missing its argument is not
  // set at all, which keeps "absent" apart from "empty".
  const auto subject = ValueText(c->GetValue(u"mailbox_mail_subject"));
  const auto mail_id = ValueText(c->GetValue(u"mailbox_mail_id"));
  Ref<CContact> contact = FindListedContact(*this, from);
  if (!contact) {
    contact = CreateContact();  // a stranger: stays out of the contact list
    if (!contact) return;
    // The sender's address serves as both login and name, since nothing else is known about a
    // stranger.
    contact->Login(from);
    contact->Nick(from);
  }
  auto args = platform::make<CIncomingEMailArgs>();
  args->Contact(contact);
  if (subject) args->Subject(*subject);
  if (mail_id) args->MailId(*mail_id);
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->IncomingEMail, args);
}

// Turns the two known status texts into a flag. Any other text ends the handler before the event
// is raised, so an unknown state is not reported as "stopped typing".
void CBaseIM::OnTyping(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  Ref<CContact> contact = FindListedContact(*this, TextOrEmpty(c, u"contact_login"));
  if (!contact) return;
  const String status = TextOrEmpty(c, u"typing_status");
  auto args = platform::make<CIncommingTypingEventArgs>();
  if (String::CompareOrdinal(status, u"typing_status_started") == 0) {
    args->IsTyping(true);
  } else if (String::CompareOrdinal(status, u"typing_status_finished") == 0) {
    args->IsTyping(false);
  } else {
    return;
  }
  args->Contact(contact);
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->IncommingTyping, args);
}

void CBaseIM::OnSelfInfo(const Container& c) {
  CheckNotDisposed();
  auto info = platform::make<CContactInfo>();
  info->ReadFrom(c);
  SelfInfo(info);
  // The login data holds the two avatar addresses as well, so they are refreshed together with the
  // profile. An account without login data keeps just the profile.
  if (const Ref<CLoginData>& login = Login()) {
    login->AvatarUrl(info->AvatarUrl());
    login->AvatarBigUrl(info->BigAvatarUrl());
  }
}

void CBaseIM::OnSelfStatus(const Container& c) {
  CheckNotDisposed();
  // A new status is made for each notice and starts as offline. The notice is applied to it before
  // it is handed over, so the account never shows the offline starting value in between.
  Ref<CStatus> status = CreateOwnStatus(kStatusOffline);
  if (!status) return;
  status->UpdateFromContainer(c);
  Status(status);
}

void CBaseIM::OnSelfMicroblog(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  // Without this nested record the current microblog stays; with it a new one replaces the old one
  // whole.
  Ref<CValueContainer> blog = NestedOf(c, u"contact_microblog");
  if (!blog) return;
  auto microblog = platform::make<CMicroblog>();
  microblog->ReadFromContainer(blog);
  Microblog(microblog);
}

void CBaseIM::OnContactHistoryLoaded(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  if (Ref<CContact> contact = FindListedContact(*this, TextOrEmpty(c, u"contact_login"))) contact->OnHistoryLoaded(c);
}

void CBaseIM::OnLoginError(const Container& c) {
  CheckNotDisposed();
  if (c) {
    // The code is kept in the account, so a notice without one reports the last code again. After
    // a code 2, for example, an empty notice is raised as 2 too.
    if (auto code = platform::try_unbox<std::int32_t>(c->GetValue(u"im_error_code"))) LastErrorCode(*code);
  }
  auto args = platform::make<CLoginErrorOccuredArgs>();
  args->ErrorCode(LastErrorCode());
  // A code without a text of its own is still reported: 7 gives an event with ErrorCode 7 and no
  // ErrorText.
  const char16_t* key = nullptr;
  switch (LastErrorCode()) {
    case 1: key = u"im_error_rate_limit"; break;
    case 2: key = u"im_error_wrong_credentials"; break;
    case 3: key = u"im_error_connection_error"; break;
    default: break;
  }
  if (key) args->ErrorText(LoadResourceString(key));
  if (auto hub = GetGUINotificationManager()) hub->Raise(hub->LoginErrorOccured, args);
}

// The notice's contents are not read; subscribers learn only that the registration failed.
void CBaseIM::OnRegistrationError(const Container&) {
  CheckNotDisposed();
  if (auto hub = GetGUINotificationManager()) {
    hub->Raise(hub->RegistrationErrorOccured, platform::make<CRegistrationErrorOccuredArgs>());
  }
}

void CBaseIM::OnOperation(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  // Kept as an optional because 0 is a real operation, a group added. A default of 0 would turn a
  // notice without the field into that operation.
  const auto operation = platform::try_unbox<std::int32_t>(c->GetValue(u"operation"));
  Ref<CValueContainer> data = NestedOf(c, u"operation_data");
  if (!operation || !data) return;
  if (*operation == kOperationGroupAdded) {
    OnGroupAdded(data);
  } else if (*operation == kOperationContactAdded) {
    OnContactAdded(data);
  }
}

// Returns the list at once, on the first call usually still empty, and OnRecentCalls fills the
// same object later. Callers can therefore hold on to it and watch it change.
Ref<CBaseIM::RecentCallRows> CBaseIM::GetRecentCalls() {
  CheckNotDisposed();
  if (!recent_calls_) {
    // The list's existence is what marks the request as made, so later calls return it without
    // asking the core again.
    recent_calls_ = platform::make<RecentCallRows>();
    auto request = platform::make<CValueContainer>();
    FillLoginData(request);
    PostToCore(&IGuiRootDispatcher::GetRecentCalls, request);
  }
  return recent_calls_;
}

void CBaseIM::OnRecentCalls(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  auto records = platform::as<CObjectsCustomList>(c->GetValue(u"recent_calls"));
  if (!records) return;
  // A notice that comes before the rows were asked for still has somewhere
  // to go (nothing is asked of the core for it).
  if (!recent_calls_) recent_calls_ = platform::make<RecentCallRows>();
  // A temporary history list turns the raw records into message items; only the rows made from
  // them outlive this method.
  auto history = platform::make<CHistoryMessagesList>();
  const Ref<CBaseIM> self(this);
  history->AddHistory(records, self);
  std::vector<Ref<CRecentCallDataItem>> rows;
  rows.reserve(history->Count());
  for (auto item = history->First(); item; item = history->Next()) {
    // Items that give no call row are left out, so there may be fewer rows than records.
    if (auto row = CRecentCallDataItem::CreateFromHistoryItem(item, self)) rows.push_back(std::move(row));
  }
  // One row per contact: the one nearest the end of the core's list, in
  // reverse list order.
  std::vector<Ref<CRecentCallDataItem>> kept;
  kept.reserve(rows.size());
  // Contacts are told apart by object, not by login.
  std::unordered_set<const CContact*> seen;
  // For rows A1, B1, A2 the walk meets A2, then B1, then A1. The set already holds A by then, so
  // the result is A2, B1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (seen.insert((*it)->Contact().get()).second) kept.push_back(*it);
  }
  // Cleared and refilled rather than replaced, because GetRecentCalls has handed this object out.
  // The new rows are complete by now, so the list is empty only for a moment.
  recent_calls_->Clear();
  for (const auto& row : kept) recent_calls_->Append(row);
}

void CBaseIM::OnChatActivation(const Ref<CContactChatActivationArgs>& args) {
  // Returns quietly on a disposed account where the notice handlers throw: this one answers an
  // event that others raise, and an exception would travel back to them.
  if (disposed_ || !args) return;
  if (args->Reason == kActivationMailbox) OpenMailbox(args->Text(), true);
}


}  // namespace GUI
