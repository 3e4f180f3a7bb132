// The GUI's event-argument classes: one small class per kind of GUI
// notification, made and filled by the raiser, read by the subscribers of
// the event hub (CGUINotificationManager) during the raise.
//
// Every class is a plain property bag in namespace GUI: each property has a
// getter and a setter over a plain member, no validation, no change notice,
// no lock. Object members hold a counted reference (null allowed); strings
// keep a copy (null and empty are the same); numbers, flags, GUIDs, sizes
// and date-times are plain values. Constructors leave every object and
// string member null; "stamped" classes also set their Time to the moment of
// construction (platform::Clock), which a raiser may overwrite. Internal
// members (Reason, Contacts, FileData, the list of CUserAccountEventArgs)
// are public fields that the raisers and subscribers that know the class
// read and write. Each class answers "GUI.<class name>" as its runtime class
// name and can be made by that name (RegisterEventArgsTypes).
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "GUI/app/date_time.h"
#include "GUI/calls/call.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/collections.h"
#include "platform/core/guid.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/ui_element.h"

namespace platform::xaml::markup {
class XamlTypeRegistry;
}

#define GUI_ARGS_CLASS_NAME(Literal) \
 public:                            \
  platform::String GetRuntimeClassName() const override { return Literal; }

#define GUI_ARGS_REF(T, Name)                                       \
 public:                                                            \
  platform::Ref<T> Name() const { return m_##Name; }                \
  void Name(platform::Ref<T> value) { m_##Name = std::move(value); } \
                                                                    \
 private:                                                           \
  platform::Ref<T> m_##Name;

#define GUI_ARGS_STRING(Name)                                         \
 public:                                                              \
  platform::String Name() const { return m_##Name; }                  \
  void Name(platform::String value) { m_##Name = std::move(value); }  \
                                                                      \
 private:                                                             \
  platform::String m_##Name;

#define GUI_ARGS_VALUE(T, Name, Init)          \
 public:                                       \
  T Name() const { return m_##Name; }          \
  void Name(T value) { m_##Name = value; }     \
                                               \
 private:                                      \
  T m_##Name = Init;

namespace GUI {

using StringVector = platform::Vector<platform::String>;
using ContactVector = platform::Vector<platform::Ref<CContact>>;

// --- classes carried by the hub's events ---

class CIncommingMessageEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncommingMessageEventArgs")
 public:
  CIncommingMessageEventArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(Rtf)
  GUI_ARGS_STRING(SimpleText)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_STRING(MessageFrom)
};

class CIncommingTypingEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncommingTypingEventArgs")
 public:
  CIncommingTypingEventArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_VALUE(bool, IsTyping, false)
};

class CIncommingAuthMessageEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncommingAuthMessageEventArgs")
 public:
  CIncommingAuthMessageEventArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(SimpleText)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_STRING(Rtf)
  GUI_ARGS_VALUE(bool, NeedAuthorize, false)
};

class CIncommingFileSharingEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncommingFileSharingEventArgs")
 public:
  CIncommingFileSharingEventArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(SimpleText)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_STRING(Rtf)
  GUI_ARGS_STRING(MessageFrom)

 public:
  // The core's file container ("contact_file_sharing_data" or
  // "contact_file_transfer_data").
  platform::Ref<CValueContainer> FileData;
};

class CMyInfoEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CMyInfoEventArgs")
 public:
  CMyInfoEventArgs() = default;
  GUI_ARGS_REF(CBaseIM, IM)
};

class CIncommingMessageMultichatSystemArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncommingMessageMultichatSystemArgs")
 public:
  CIncommingMessageMultichatSystemArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_VALUE(std::int32_t, MessageType, 0)
  GUI_ARGS_STRING(ActionAuthor)
  GUI_ARGS_REF(StringVector, MemberLogins)
};

class CContactChatActivationArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactChatActivationArgs")
 public:
  CContactChatActivationArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(Text)

 public:
  // Why the chat is brought forward (1 incoming message ... 13 mail).
  std::int32_t Reason = 0;
};

// --- contact-list update kinds ---
// What a ContactListUpdate says changed (CContactListUpdateArgs::UpdateType
// carries the number); 5 and 10 are not used.
enum class ContactListUpdateType : std::int32_t {
  ContactLeft = 0,         // Contact (and Group: the open-chats group)
  ContactJoined = 1,       // Contact (and Group: the open-chats group)
  GroupAdded = 2,          // Group
  GroupRemoved = 3,        // Group
  GroupCollapsed = 4,      // Group
  ContactMoved = 6,        // Contact; Group: the group it left
  ContactsChanged = 7,     // Contacts (a batch), or Group (the open-chats group)
  ContactNickChanged = 8,  // Contact
  GroupRenamed = 9,        // Group
  GroupEmptied = 11,       // Group
};

class CContactListUpdateArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactListUpdateArgs")
 public:
  CContactListUpdateArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_REF(CGroup, Group)
  GUI_ARGS_VALUE(std::int32_t, UpdateType, 0)

 public:
  // The changed contacts of a batched update (type 7), in change order.
  platform::Ref<ContactVector> Contacts;
};

class CContactListSizeChangedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactListSizeChangedArgs")
 public:
  CContactListSizeChangedArgs() = default;
  GUI_ARGS_VALUE(std::int32_t, RowCount, 0)
  GUI_ARGS_REF(platform::xaml::SizeChangedEventArgs, SizeArgs)

 public:
  // Rows of 60 units in a list `height` high (single precision, as the
  // platform's size argument carries it), truncated toward zero.
  static std::int32_t RowCountForHeight(float height) {
    return static_cast<std::int32_t>(static_cast<double>(height) / 60.0);
  }
};

class CLoginErrorOccuredArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CLoginErrorOccuredArgs")
 public:
  CLoginErrorOccuredArgs() = default;
  GUI_ARGS_VALUE(std::int32_t, ErrorCode, 0)
  GUI_ARGS_STRING(ErrorText)
};

class CRegistrationErrorOccuredArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CRegistrationErrorOccuredArgs")
 public:
  CRegistrationErrorOccuredArgs() = default;
};

class CSearchQueryChangedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CSearchQueryChangedArgs")
 public:
  CSearchQueryChangedArgs() = default;
  GUI_ARGS_STRING(QueryText)
  GUI_ARGS_STRING(AuxText)
  GUI_ARGS_VALUE(bool, IsSubmitted, false)
};

class CKeyboardShowedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CKeyboardShowedArgs")
 public:
  CKeyboardShowedArgs() = default;
  GUI_ARGS_VALUE(bool, IsShowed, true)
  GUI_ARGS_VALUE(double, Height, 0.0)
  GUI_ARGS_VALUE(bool, EnsuredFocusedElementInView, false)
};

class CCallMessageArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CCallMessageArgs")
 public:
  CCallMessageArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_VALUE(platform::Guid, CallId, {})
  GUI_ARGS_VALUE(bool, IsOutgoing, false)
  GUI_ARGS_STRING(EndReason)
  GUI_ARGS_STRING(StateText)
  GUI_ARGS_STRING(StateText2)
  GUI_ARGS_STRING(StateText3)
  GUI_ARGS_STRING(StateText4)
  GUI_ARGS_VALUE(DateTime, Time, {})
  GUI_ARGS_VALUE(bool, IsAlertingOrTerminated, false)
};

class CIncomingCallArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncomingCallArgs")
 public:
  CIncomingCallArgs() = default;
  GUI_ARGS_REF(CCall, Call)
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(StateText)
};

class CIncomingEMailArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CIncomingEMailArgs")
 public:
  CIncomingEMailArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_STRING(MailId)
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(Subject)
  GUI_ARGS_VALUE(DateTime, Time, {})
};

class CRecentCallsItemsChangedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CRecentCallsItemsChangedArgs")
 public:
  CRecentCallsItemsChangedArgs() = default;
  GUI_ARGS_STRING(ListName)
  GUI_ARGS_VALUE(std::int32_t, ItemCount, 0)
};

class CRemoveContactArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CRemoveContactArgs")
 public:
  CRemoveContactArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
};

class CServiceTextMessageEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CServiceTextMessageEventArgs")
 public:
  CServiceTextMessageEventArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_VALUE(std::int32_t, ServiceType, 0)
  GUI_ARGS_STRING(Rtf)
  GUI_ARGS_STRING(SimpleText)
  GUI_ARGS_VALUE(bool, IsOutgoing, false)
  GUI_ARGS_VALUE(DateTime, Time, {})
};

class CActiveChatGroupEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CActiveChatGroupEventArgs")
 public:
  CActiveChatGroupEventArgs() = default;
  GUI_ARGS_VALUE(std::int32_t, ChatCount, 0)
  GUI_ARGS_VALUE(std::int32_t, UnreadCount, 0)
  GUI_ARGS_VALUE(bool, IsActivation, false)
};

class EnableSoundsArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.EnableSoundsArgs")
 public:
  explicit EnableSoundsArgs(bool enabled) : m_IsEnabled(enabled) {}
  GUI_ARGS_VALUE(bool, IsEnabled, false)
};

class EnableEmailNotificationsArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.EnableEmailNotificationsArgs")
 public:
  explicit EnableEmailNotificationsArgs(bool enabled) : m_IsEnabled(enabled) {}
  GUI_ARGS_VALUE(bool, IsEnabled, false)
};

class CTotalCallsEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CTotalCallsEventArgs")
 public:
  CTotalCallsEventArgs() = default;
  GUI_ARGS_VALUE(std::int32_t, CallCount, 0)
  GUI_ARGS_VALUE(std::int32_t, IncomingOrLaterCallCount, 0)
  GUI_ARGS_VALUE(std::int32_t, AlertingCallCount, 0)
};

class CLastUnreadMessageRequestArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CLastUnreadMessageRequestArgs")
 public:
  CLastUnreadMessageRequestArgs() = default;
};

class CContactsHistoryLoadedEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactsHistoryLoadedEventArgs")
 public:
  CContactsHistoryLoadedEventArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
};

class CAppbarCommandArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CAppbarCommandArgs")
 public:
  CAppbarCommandArgs() = default;
  GUI_ARGS_VALUE(std::int32_t, Command, 0)
};

class CMessageInputSizeChanged : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CMessageInputSizeChanged")
 public:
  CMessageInputSizeChanged() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_VALUE(platform::xaml::Size, NewSize, {})
};

class CMainControlLoadedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CMainControlLoadedArgs")
 public:
  CMainControlLoadedArgs() = default;
};

// --- classes of the family that no event carries ---

class CSearchResultsReceivedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CSearchResultsReceivedArgs")
 public:
  CSearchResultsReceivedArgs() = default;
  GUI_ARGS_REF(platform::Object, Results)
};

class CCallTraceArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CCallTraceArgs")
 public:
  CCallTraceArgs() : m_Time(CurrentDateTime()) {}
  GUI_ARGS_REF(platform::Object, Contact)
  GUI_ARGS_STRING(Text)
  GUI_ARGS_STRING(Text2)
  GUI_ARGS_STRING(Text3)
  GUI_ARGS_VALUE(DateTime, Time, {})
};

class CContactStatusChangedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactStatusChangedArgs")
 public:
  CContactStatusChangedArgs() = default;
  GUI_ARGS_REF(platform::Object, Contact)
};

class CPlaySoundArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CPlaySoundArgs")
 public:
  CPlaySoundArgs() = default;
  GUI_ARGS_REF(platform::Object, Sound)
};

// Its runtime class name begins with the Cyrillic capital letter Es
// (U+0421), not the Latin C; the C++ name is plain ASCII.
class CNewContactAddedArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.\u0421NewContactAddedArgs")
 public:
  CNewContactAddedArgs() = default;
  GUI_ARGS_REF(platform::Object, Contact)
  GUI_ARGS_STRING(Text)
};

class CUserAccountEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CUserAccountEventArgs")
 public:
  CUserAccountEventArgs() : List(platform::make<CObjectsCustomList>()) {}
  platform::Ref<CObjectsCustomList> List;
};

// --- argument classes the screens pass among themselves ---

class CAddContactEventArgs : public platform::xaml::DependencyObject {
  GUI_ARGS_CLASS_NAME(u"GUI.CAddContactEventArgs")
 public:
  CAddContactEventArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_REF(CGroup, Group)
  GUI_ARGS_STRING(AuthMessage)
  GUI_ARGS_STRING(FriendlyName)
};

class CContactSelectionArgs : public platform::xaml::DependencyObject {
  GUI_ARGS_CLASS_NAME(u"GUI.CContactSelectionArgs")
 public:
  CContactSelectionArgs() = default;
  GUI_ARGS_REF(platform::Object, Contact)
};

class CLoadMoreSearchItemsArgs : public platform::xaml::DependencyObject {
  GUI_ARGS_CLASS_NAME(u"GUI.CLoadMoreSearchItemsArgs")
 public:
  CLoadMoreSearchItemsArgs() = default;
  GUI_ARGS_STRING(ErrorText)
  GUI_ARGS_VALUE(bool, IsError, false)
  GUI_ARGS_VALUE(bool, IsFirstPage, false)
};

// --- GUI requests: message input, failed send and phone registration ---

// One event of the message input: a message to send (TextRtf, TextSimple,
// and for an SMS IsSms and PhoneNumber) or a typing report (IsTyping). Time
// is when the event happened. Made empty; the raiser fills it.
class CMessageInputEventArgs : public platform::xaml::DependencyObject {
  GUI_ARGS_CLASS_NAME(u"GUI.CMessageInputEventArgs")
 public:
  CMessageInputEventArgs() = default;
  GUI_ARGS_VALUE(DateTime, Time, DateTime{})
  GUI_ARGS_STRING(TextRtf)
  GUI_ARGS_STRING(TextSimple)
  GUI_ARGS_VALUE(bool, IsTyping, false)
  GUI_ARGS_VALUE(bool, IsSms, false)
  GUI_ARGS_STRING(PhoneNumber)
};

// The argument of a message request's Failed after an error answer: the
// chat's contact and the text to show (null: none).
class CSendMessageEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CSendMessageEventArgs")
 public:
  CSendMessageEventArgs() = default;
  GUI_ARGS_REF(CContact, Contact)
  GUI_ARGS_STRING(ErrorText)
};

class CPhoneRegistrationRequest;

// The outcome of one step of the phone registration: Succeeded, the
// ErrorCode (1 wrong code, 2 no SMS to the number, 3 wrong number, 0 any
// other failure) and, after the SMS step succeeded, the Request of the code
// step. Made with false, 0 and null. (The request's members are defined
// with the request.)
class CPhoneRegistrationEventArgs : public platform::Object {
  GUI_ARGS_CLASS_NAME(u"GUI.CPhoneRegistrationEventArgs")
 public:
  CPhoneRegistrationEventArgs();
  ~CPhoneRegistrationEventArgs() override;
  GUI_ARGS_VALUE(bool, Succeeded, false)
  GUI_ARGS_VALUE(std::int32_t, ErrorCode, 0)

 public:
  platform::Ref<CPhoneRegistrationRequest> Request() const;
  void Request(platform::Ref<CPhoneRegistrationRequest> request);

 private:
  platform::Ref<CPhoneRegistrationRequest> m_Request;
};

// Registers every class above under its runtime class name, creatable with
// its table constructor (the two Enable*Args classes with false).
void RegisterEventArgsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI

#undef GUI_ARGS_CLASS_NAME
#undef GUI_ARGS_REF
#undef GUI_ARGS_STRING
#undef GUI_ARGS_VALUE
