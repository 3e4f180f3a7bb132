#include "GUI/app/notification_manager.h"

void CGUINotificationManager::RaiseAppbarCommand(std::int32_t command) {
  auto args = platform::make<GUI::CAppbarCommandArgs>();
  args->Command(command);
  Raise(AppbarCommand, args);
}

bool CGUINotificationManager::RaiseKeyboardShowed(bool showing, float occluded_height) {
  auto args = platform::make<GUI::CKeyboardShowedArgs>();
  if (!showing) args->IsShowed(false);
  args->Height(static_cast<double>(occluded_height));
  args->EnsuredFocusedElementInView(true);
  Raise(KeyboardShowed, args);
  return args->EnsuredFocusedElementInView();
}
