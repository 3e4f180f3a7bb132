// platform::media::devices::MicrophoneAccess: the audio capture start that a
// call makes before it goes on (the desktop has no permission prompt: access
// is granted when a record device exists).
// InitializeAsync lists the AudioCapture devices through the installed
// device source: completes with true when there is one; fails with
// E_ACCESSDENIED when there is none; a failed or cancelled listing fails
// or is cancelled the same way. Any thread.
#pragma once

#include "platform/core/object.h"
#include "platform/threading/async_operation.h"

namespace platform::media::devices {

class MicrophoneAccess : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.Media.Capture.MediaCapture"; }
  Ref<AsyncOperation<bool>> InitializeAsync();
};

}  // namespace platform::media::devices
