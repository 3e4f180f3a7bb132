/*
 * Gathers the per-library registration functions into one call and runs that call, with the rest
 * of the type set-up, once in the process. The registry is filled first, then the member resolver
 * and the frame's fallback activation are installed.
 */
#include "GUI/main/gui_types.h"

#include <mutex>

#include "GUI/Controls/controls_types.h"
#include "GUI/calls/call_controls_types.h"
#include "GUI/calls/recent_calls_types.h"
#include "GUI/chat/boolean_to_visibility_converter.h"
#include "GUI/contact/contact_details_types.h"
#include "GUI/contactlist/contactlist_types.h"
#include "GUI/files/files_types.h"
#include "GUI/input/input_types.h"
#include "GUI/login/country_data.h"
#include "GUI/login/login_screen_types.h"
#include "GUI/login/web_sign_in_types.h"
#include "GUI/main/main_types.h"
#include "GUI/model/model_types.h"
#include "GUI/search/search_types.h"
#include "GUI/settings/settings_types.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

// Adds to whichever registry the caller passes and has no guard against a repeated call;
// RegisterProgramTypes supplies that guard for the shared one.
void RegisterGUITypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  RegisterModelTypes(registry);
  RegisterControlsTypes(registry);
  RegisterMainTypes(registry);
  RegisterSearchTypes(registry);
  RegisterChatTypes(registry);
  RegisterInputTypes(registry);
  RegisterCountryTypes(registry);
  RegisterLoginScreenTypes(registry);
  RegisterWebSignInTypes(registry);
  RegisterContactListTypes(registry);
  RegisterContactDetailsTypes(registry);
  RegisterSettingsTypes(registry);
  RegisterCallControlsTypes(registry);
  RegisterRecentCallsTypes(registry);
  RegisterFilesTypes(registry);
}

void RegisterProgramTypes() {
  // Later calls return without doing anything, and a concurrent call waits until the first has
  // finished.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterGUITypes(XamlTypes());
    InstallTypeTableMemberResolver();
    // The frame makes the pages it is not told about from the type table.
    platform::xaml::TypeActivator::SetFallback(&ActivateXamlType);
  });
}

}  // namespace GUI
