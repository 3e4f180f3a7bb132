// The two notices of the main screen: UpdateNotifyControl (a newer version
// is available) and SendFeedBackNotifyControl (the prompt to send
// feedback), which the main screen's view places in its notice panel.
#pragma once

#include "GUI/settings/feedback_prompt.h"
#include "GUI/settings/update_notify_control.h"
