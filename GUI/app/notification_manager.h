// CGUINotificationManager: the GUI's event hub. One object, held by the GUI
// dispatcher for the life of the process, carries every GUI-wide
// notification from the component that detects it to the pages and view
// models that react; raisers and subscribers reach it only through the
// dispatcher and never know each other. It keeps no state besides its
// handler lists: a late subscriber learns nothing of earlier raises.
//
// Each event is a GUI::TypedEvent (add -> token, remove(token), invoke(sender,
// args)) with the raise rule of typed_event.h: the handlers present when the
// raise starts all run, in subscription order, inside the raiser's call; a
// handler whose target is gone is dropped; any other failure reaches the
// raiser. The sender is the hub itself, except for IncommingMessage, whose
// sender is the account that received the message. Some events are raised
// with a null argument (ContactListLoaded always; ContactListUpdate for a
// whole-list refresh).
// Threading: raises and handlers run on the UI thread; add and remove are
// guarded.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "GUI/model/event_args.h"
#include "platform/xaml/dependency_object.h"

class CGUINotificationManager : public platform::xaml::DependencyObject {
 public:
  template <class A>
  using Event = GUI::TypedEvent<platform::Ref<A>>;

  CGUINotificationManager() = default;
  ~CGUINotificationManager() override = default;
  platform::String GetRuntimeClassName() const override { return u"CGUINotificationManager"; }

  // The 34 events, in declaration order.
  Event<GUI::CContactListUpdateArgs> ContactListLoaded;
  Event<GUI::CContactListUpdateArgs> ContactListUpdate;
  Event<GUI::CIncommingMessageEventArgs> IncommingMessage;
  Event<GUI::CIncommingFileSharingEventArgs> IncommingFileSharing;
  Event<GUI::CIncommingFileSharingEventArgs> IncommingFileTransfer;
  Event<GUI::CIncommingTypingEventArgs> IncommingTyping;
  Event<GUI::CIncommingAuthMessageEventArgs> IncommingAuthMessage;
  Event<GUI::CMyInfoEventArgs> MyInfoChanged;
  Event<GUI::CSearchResultsReceivedArgs> SearchResultsReceived;
  Event<GUI::CContactChatActivationArgs> ContactChatActivation;
  Event<GUI::CContactListSizeChangedArgs> ContactListSizeChanged;
  Event<GUI::CLoginErrorOccuredArgs> LoginErrorOccured;
  Event<GUI::CRegistrationErrorOccuredArgs> RegistrationErrorOccured;
  Event<GUI::CSearchQueryChangedArgs> SearchQueryChanged;
  Event<GUI::CKeyboardShowedArgs> KeyboardShowed;
  Event<GUI::CCallMessageArgs> CallMessage;
  Event<GUI::CIncomingCallArgs> IncomingCall;
  Event<GUI::CCallTraceArgs> CallTrace;
  GUI::TypedEvent<platform::String> TextNotification;
  Event<GUI::CRemoveContactArgs> RemoveContact;
  Event<GUI::CServiceTextMessageEventArgs> ServiceTextMessage;
  Event<GUI::CRemoveContactArgs> RemoveContactConfirmed;
  Event<GUI::CActiveChatGroupEventArgs> ActiveChatGroup;
  Event<GUI::EnableSoundsArgs> EnableSounds;
  Event<GUI::EnableEmailNotificationsArgs> EnableEmailNotifications;
  Event<GUI::CTotalCallsEventArgs> TotalCalls;
  Event<GUI::CRecentCallsItemsChangedArgs> RecentCallsItemsChanged;
  Event<GUI::CLastUnreadMessageRequestArgs> LastUnreadMessageRequest;
  Event<GUI::CContactsHistoryLoadedEventArgs> ContactsHistoryLoaded;
  Event<GUI::CAppbarCommandArgs> AppbarCommand;
  Event<GUI::CMessageInputSizeChanged> MessageInputSizeChanged;
  Event<GUI::CIncommingMessageMultichatSystemArgs> IncommingMessageMultichatSystem;
  Event<GUI::CIncomingEMailArgs> IncomingEMail;
  Event<GUI::CMainControlLoadedArgs> MainControlLoaded;

  // Raises `event` with the hub as sender.
  template <class Args>
  void Raise(GUI::TypedEvent<Args>& event, const Args& args) {
    event.invoke(platform::Ref<platform::Object>(this), args);
  }

  // A new CAppbarCommandArgs with `command`, raised on AppbarCommand.
  void RaiseAppbarCommand(std::int32_t command);

  // A new CContactListUpdateArgs of `type` with `contact`, `group` and, for a
  // batch, `contacts` (each may be null), raised on ContactListUpdate.
  void RaiseContactListUpdate(GUI::ContactListUpdateType type, const platform::Ref<GUI::CContact>& contact,
                              const platform::Ref<GUI::CGroup>& group,
                              const platform::Ref<GUI::ContactVector>& contacts = nullptr);

  // The input pane's Showing (`showing` true) or Hiding event: raises
  // KeyboardShowed with IsShowed, the pane's occluded height and
  // EnsuredFocusedElementInView set to true, and answers that flag as the
  // subscribers left it, for the platform argument's property of the same
  // name (true: the application keeps the focused element in view).
  bool RaiseKeyboardShowed(bool showing, float occluded_height);
};

namespace GUI {

// CGUINotificationManager::RaiseContactListUpdate on the hub of the
// installed GUI dispatcher; nothing without one.
void RaiseContactListUpdate(ContactListUpdateType type, const platform::Ref<CContact>& contact,
                            const platform::Ref<CGroup>& group, const platform::Ref<ContactVector>& contacts = nullptr);

}  // namespace GUI
