// The one way the core makes call-library objects: the engine
// (voip::VoIP::Create) and the panel renderer (voip::IVoIP_VideoRender::Create).
// Each goes through a creator function that is the library's export by
// default; tests install their fakes and put the previous creator back.
//
// Threading: the creators are guarded; creating is safe from any thread
// (the library's own rules about its threads still hold).
#pragma once

#include <functional>

#include "platform/core/object.h"
#include "vexa/api/voip.h"

namespace p2p {

using VoipCreator = std::function<voip::VoIP*(voip::SystemObjects*, voip::VoIP::CreatePrms*)>;
using VideoRenderCreator = std::function<voip::IVoIP_VideoRender*(const platform::Ref<platform::Object>&)>;

// A new library engine, or null.
voip::VoIP* CreateVoip(voip::SystemObjects* objects, voip::VoIP::CreatePrms* prms);
// Installs `creator` (empty: the library's export); answers the previous one.
VoipCreator SetVoipCreator(VoipCreator creator);

// A new renderer on `panel`, or null.
voip::IVoIP_VideoRender* CreateVideoRender(const platform::Ref<platform::Object>& panel);
// Installs `creator` (empty: the library's export); answers the previous one.
VideoRenderCreator SetVideoRenderCreator(VideoRenderCreator creator);

}  // namespace p2p
