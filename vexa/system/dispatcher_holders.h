// The call library's two process-wide references to the UI thread's
// dispatcher, through which the audio device code and the camera code reach
// the UI thread.
//
// g_coreDispatcher (audio): the first engine offers the dispatcher of its
// system objects and it is kept from then on; later offers answer -1 and
// change nothing, a null one changes nothing.
// g_captureDispatcher (camera): each engine replaces it with its own (a null
// first word clears it), and the engine's teardown clears it.
#pragma once

#include <mutex>

#include "platform/core/object.h"
#include "vexa/api/voip.h"

namespace voip {

class DispatcherHolder {
 public:
  // The held dispatcher (null when none).
  platform::Ref<platform::Object> Get() const;
  // The audio rule: 0 for null objects or a null dispatcher (no change) and
  // when stored; -1 when one is held already (kept).
  int Offer(const SystemObjects* objects);
  // The camera rule: a null `objects` changes nothing; otherwise its
  // dispatcher replaces the held one. Always 0.
  int Replace(const SystemObjects* objects);
  // Tests: forget the held dispatcher.
  void ResetForTest();

 private:
  mutable std::mutex lock_;
  platform::Ref<platform::Object> held_;
};

extern DispatcherHolder g_coreDispatcher;
extern DispatcherHolder g_captureDispatcher;

}  // namespace voip
