// GUI::CRecentCallDataItem: one row of an account's call log: a contact row
// (contact, name, avatar, key, selection) with the kind of the call, its start
// time and a status line.
//  - CreateFromHistoryItem (item, account): a row for a chat-history call
//    entry (CCallMessageDataItem) whose ContactLogin is a contact of the
//    account's contact list; null for anything else, an unknown login, a
//    closed account or an account without a list yet. The status comes from
//    GetStatusText over the entry's tags, length, direction and id; the type
//    from the entry's type tag; the start time from the entry's time; the
//    entry's live call (if any) is followed.
//  - Call set with a call: the row holds it weakly and follows its state
//    through the call manager's CallStateChanged (weakly held; each set adds
//    one registration); null keeps the earlier call. A state change of the
//    row's own call sets the status to the state's text, or for a terminated
//    call to the terminated-call text with the call's type; then
//    "CallTypeImage" and "CallStatusText" are announced. Other calls change
//    nothing.
//  - CallTypeImage: video picture for type 1, else the audio picture; a new
//    image on every read. CallStatusText: the start time formatted as a time
//    when it falls on today's calendar date, else as a date; a blank; the
//    status with its first letter upper-cased.
//  - Style "RecentCallItemStyle".
// UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/date_time.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/model/base_im.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CCall;

class CRecentCallDataItem : public CContactDataItem {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CRecentCallDataItem";
  static constexpr const char16_t* kStyleName = u"RecentCallItemStyle";
  static constexpr const char16_t* kVideoImage = u"ms-appx:///../Resources/Calling/video_small.png";
  static constexpr const char16_t* kAudioImage = u"ms-appx:///../Resources/Calling/audio_small.png";

  CRecentCallDataItem(std::int32_t call_type, platform::String status_text, DateTime start_time);
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static platform::Ref<CRecentCallDataItem> CreateFromHistoryItem(const platform::Ref<platform::Object>& item,
                                                                  const platform::Ref<CBaseIM>& account);

  // The status line of a row: the direction word with the call's length or
  // end reason for an ended call ("call_state_terminated"); for one that
  // has not ended, the state's text while the call manager lists the call,
  // else the direction word with ", 00:00". Null for a listed call without
  // a state key. (GUI/calls/recent_call_status_text.cpp)
  static platform::String GetStatusText(const platform::String& state_key, std::uint32_t seconds,
                                        const platform::String& end_reason_key, bool outgoing,
                                        const platform::Guid& call_id);

  platform::Ref<CCall> Call() const;
  void Call(const platform::Ref<CCall>& call);
  platform::Ref<platform::xaml::media::imaging::BitmapImage> CallTypeImage() const;
  platform::String CallStatusText() const;
  DateTime CallStartTime() const { return start_time_; }
  std::int32_t CallType() const { return call_type_; }
  // The status without date or time.
  const platform::String& StatusText() const { return status_text_; }

  platform::String GetStyleName() override { return kStyleName; }

 private:
  void OnCallStateChanged(const platform::Ref<platform::Object>& sender, const platform::Ref<CCall>& call);

  std::int32_t call_type_;
  platform::String status_text_;
  DateTime start_time_;
  platform::WeakRef<CCall> call_;
};

}  // namespace GUI
