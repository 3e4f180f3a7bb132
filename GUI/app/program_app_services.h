// The application object's services in the program (GUI::AppServices over
// CGUIDispatcher, CRootDispatcher in the core's slot, the core's settings
// store and the resource loader). InstallProgramAppServices makes every
// GUI::App made afterwards use them; the program's entry calls it once.
// UI thread.
#pragma once

#include "GUI/app/app_services.h"

namespace GUI {

void InstallProgramAppServices();

}  // namespace GUI
