/*
 * Builds and updates one row of the recent calls list. CreateFromHistoryItem turns a chat history
 * entry into a row with contact, status text and start time, and links it to the entry's call if
 * there is one. From then on the call manager's CallStateChanged rewrites the status, and the two
 * property notices make the view read the image and text again. The displayed text is composed on
 * each read, not stored.
 */
#include "GUI/calls/recent_call_data_item.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/model/contacts_tree.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/text_functions.h"
#include "platform/resources/calendar.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::media::imaging::BitmapImage;

namespace {

constexpr std::int32_t kStateTerminated = 5;

// The two formatters every row shares, made on first use.
platform::resources::DateTimeFormatter& TimeFormatter() {
  static platform::resources::DateTimeFormatter formatter(String(u"shorttime"));
  return formatter;
}

platform::resources::DateTimeFormatter& DateFormatter() {
  static platform::resources::DateTimeFormatter formatter(String(u"day month.abbreviated year"));
  return formatter;
}

Ref<CCallManager> RecentCallManager() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetCallManager() : nullptr;
}

}  // namespace

CRecentCallDataItem::CRecentCallDataItem(std::int32_t call_type, String status_text, DateTime start_time)
    : call_type_(call_type), status_text_(std::move(status_text)), start_time_(start_time) {}

Ref<CRecentCallDataItem> CRecentCallDataItem::CreateFromHistoryItem(const Ref<platform::Object>& item,
                                                                    const Ref<CBaseIM>& account) {
  auto entry = platform::as<CCallMessageDataItem>(item);
  // HasContactsTree is asked before GetContacts is used below. A wrong item type, an unusable
  // account or an unknown contact all yield null, so callers must expect no row.
  if (!entry || !account || account->IsDisposed() || !account->HasContactsTree()) return nullptr;
  Ref<CContact> contact = account->GetContacts()->FindContact(entry->ContactLogin());
  if (!contact) return nullptr;
  String status = GetStatusText(entry->StatusTag(), entry->Duration(), entry->ReasonTag(), entry->Initiator(),
                                entry->CallID());
  auto row = platform::make<CRecentCallDataItem>(CallTypeFromString(entry->TypeTag()), status, entry->Time());
  row->Contact(contact);
  row->Call(entry->Call());
  return row;
}

Ref<CCall> CRecentCallDataItem::Call() const { return call_.Resolve(); }

void CRecentCallDataItem::Call(const Ref<CCall>& call) {
  // Null is ignored and does not clear an earlier link; a row made from an entry without a call
  // keeps its history text.
  if (!call) return;
  call_ = platform::WeakRef<CCall>(call);
  if (Ref<CCallManager> manager = RecentCallManager()) {
    manager->CallStateChanged.add_weak<CRecentCallDataItem>(
        Ref<CRecentCallDataItem>(this),
        [](const Ref<CRecentCallDataItem>& row, const Ref<platform::Object>& sender, const Ref<CCall>& c) {
          row->OnCallStateChanged(sender, c);
        });
  }
}

void CRecentCallDataItem::OnCallStateChanged(const Ref<platform::Object>&, const Ref<CCall>& call) {
  Ref<CCall> own = call_.Resolve();
  // The manager announces changes of all its calls, so each row must pick out its own; a call that
  // is already gone matches nothing.
  if (!own || own != call) return;
  if (own->State() != kStateTerminated) {
    status_text_ = LoadResourceString(own->GetStateText());
  } else {
    // An ended call gets its text from the same function as a history entry, which takes texts, so
    // state and reason are converted first. Negative seconds become 0, since -1 cast to unsigned
    // would read as 4294967295.
    status_text_ = GetStatusText(CallStateToString(own->State()).ToPlatformString(),
                                 static_cast<std::uint32_t>(own->Seconds() < 0 ? 0 : own->Seconds()),
                                 CallEndReasonToString(own->EndReason()).ToPlatformString(), own->IsOutgoing(),
                                 own->CallId());
    call_type_ = own->Type();
  }
  // Raised after the fields are set, because the getters compute their values from them.
  OnPropertyChanged(String(u"CallTypeImage"));
  OnPropertyChanged(String(u"CallStatusText"));
}

Ref<BitmapImage> CRecentCallDataItem::CallTypeImage() const {
  // Only type 1 gets the video image; voice (0) and phone (2) calls share the audio one.
  return platform::make<BitmapImage>(String(call_type_ == 1 ? kVideoImage : kAudioImage));
}

String CRecentCallDataItem::CallStatusText() const {
  platform::resources::Calendar now;
  now.SetToNow();
  platform::resources::Calendar start;
  start.SetDateTime(start_time_.UniversalTime);
  // Compares calendar days, not elapsed hours: a call begun at 23:50 and read at 00:10 already
  // shows its date instead of its time.
  const bool today = now.Year() == start.Year() && now.Month() == start.Month() && now.Day() == start.Day();
  std::u16string text((today ? TimeFormatter() : DateFormatter()).Format(start_time_.UniversalTime).Str());
  text.push_back(u' ');
  text += XOBRA_CapitalizeFirst(XOBRA_CString(std::u16string_view(status_text_.Str()))).ToPlatformString().Str();
  return String(std::move(text));
}

}  // namespace GUI
