// CallSystemObjects: the one process-wide record that the call library
// needs at creation (the UI thread's dispatcher, handed to voip::VoIP::Create
// as its voip::SystemObjects) and through which a call finds the video
// renders of the call screen (the render provider).
//
// The record is created on first use and kept until the process ends. The
// GUI's call manager sets the dispatcher once on the UI thread before any
// call; a call screen registers its render provider; a call that starts
// media asks for it (empty until a screen registered one).
// Threading: every access is guarded by the record's lock.
#pragma once

#include <memory>

#include "platform/core/object.h"
#include "platform/ui/core_dispatcher.h"
#include "vexa/api/voip.h"

namespace p2p {

class CVideoRender;

class CallSystemObjects {
 public:
  // Stores the UI thread's dispatcher (creates the record when needed).
  static void SetDispatcher(const platform::Ref<platform::ui::CoreDispatcher>& dispatcher);
  // The stored dispatcher, or null.
  static platform::Ref<platform::ui::CoreDispatcher> GetDispatcher();
  // Replaces the render provider (creates the record when needed).
  static void RegisterRenderProvider(std::shared_ptr<CVideoRender> provider);
  // A copy of the render provider; empty when none was registered.
  static std::shared_ptr<CVideoRender> GetRenderProvider();
  // The record as the call library takes it: the dispatcher first.
  static voip::SystemObjects LibraryObjects();
  // Tests: back to an empty record.
  static void ResetForTest();
};

}  // namespace p2p
