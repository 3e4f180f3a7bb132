// The application's lock-screen access (its right to run background tasks
// with real-time connectivity). There is no lock-screen prompt here: the
// status is a setting kept in "background/access.json" under the data root,
// which RequestAccess fills on first use with the configured answer (by
// default AllowedMayUseActiveRealTimeConnectivity), and which the settings
// or tests can set. A status that was decided is kept until RemoveAccess.
#pragma once

#include <cstdint>

#include "platform/core/hresult.h"

namespace platform::background {

enum class BackgroundAccessStatus : std::int32_t {
  Unspecified = 0,
  AllowedWithAlwaysOnRealTimeConnectivity = 1,
  AllowedMayUseActiveRealTimeConnectivity = 2,
  Denied = 3,
};

class BackgroundExecutionManager {
 public:
  // The stored status; the first request stores the configured answer.
  static BackgroundAccessStatus RequestAccess();
  // The stored status (Unspecified before any request).
  static BackgroundAccessStatus GetAccessStatus();
  // Forgets the decision.
  static void RemoveAccess();

  // Sets the stored status (the user's choice in the settings).
  static void SetAccessStatus(BackgroundAccessStatus status);
  // The answer that a first request stores.
  static void SetRequestAnswer(BackgroundAccessStatus status);

  // Tests: GetAccessStatus and RequestAccess throw `hr` until cleared
  // (S_OK clears).
  static void FailAccessStatusForTest(HRESULT hr);
};

}  // namespace platform::background
