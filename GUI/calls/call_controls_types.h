// The XAML type entries of the call controls: "GUI.CallIndicator",
// "GUI.MicButton" (Enabled), "GUI.VideoButton" (Call, Enabled),
// "GUI.VideoPaddingButton" (CropEnabled, read-only), "GUI.VolumeBar"
// (Volume, IsActive), "GUI.SettingsButton" and "GUI.SettingsPageAV"
// (Tracing, TraceSignaling, VideoMode, and the read-only
// TraceCallsVisibility and TraceSignalingDataVisibility). The program's type
// table calls RegisterCallControlsTypes once at start-up.
// Threading: start-up only. Failures: none.
#pragma once

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

void RegisterCallControlsTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
