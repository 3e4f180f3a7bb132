/*
 * Fills a fresh argument object for an event and raises it with the hub as sender. The raise is
 * synchronous, so anything subscribers change in the arguments can be read as soon as it returns.
 * The free function at the end reaches the same hub through the dispatcher.
 */
#include "GUI/app/notification_manager.h"

#include "GUI/app/gui_dispatcher_base.h"

void CGUINotificationManager::RaiseAppbarCommand(std::int32_t command) {
  auto args = platform::make<GUI::CAppbarCommandArgs>();
  args->Command(command);
  Raise(AppbarCommand, args);
}

void CGUINotificationManager::RaiseContactListUpdate(GUI::ContactListUpdateType type,
                                                     const platform::Ref<GUI::CContact>& contact,
                                                     const platform::Ref<GUI::CGroup>& group,
                                                     const platform::Ref<GUI::ContactVector>& contacts) {
  auto args = platform::make<GUI::CContactListUpdateArgs>();
  args->Contact(contact);
  args->Group(group);
  args->UpdateType(static_cast<std::int32_t>(type));
  args->Contacts = contacts;
  Raise(ContactListUpdate, args);
}

bool CGUINotificationManager::RaiseKeyboardShowed(bool showing, float occluded_height) {
  auto args = platform::make<GUI::CKeyboardShowedArgs>();
  // Written only for hiding; a showing pane keeps the value that a new CKeyboardShowedArgs starts
  // with.
  if (!showing) args->IsShowed(false);
  args->Height(static_cast<double>(occluded_height));
  args->EnsuredFocusedElementInView(true);
  Raise(KeyboardShowed, args);
  // Subscribers share one argument object, so the last one to write the flag decides the answer.
  return args->EnsuredFocusedElementInView();
}

namespace GUI {

void RaiseContactListUpdate(ContactListUpdateType type, const platform::Ref<CContact>& contact,
                            const platform::Ref<CGroup>& group, const platform::Ref<ContactVector>& contacts) {
  if (auto hub = GetGUINotificationManager()) hub->RaiseContactListUpdate(type, contact, group, contacts);
}

}  // namespace GUI
