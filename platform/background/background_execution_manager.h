// The application's lock-screen access (its right to run background tasks
// with real-time connectivity). There is no lock-screen prompt here: the
// status is a setting kept in "background/access.json" under the data root,
// which RequestAccess fills on first use with the configured answer (by
// default AllowedMayUseActiveRealTimeConnectivity), and which the settings
// or tests can set. A status that was decided is kept until RemoveAccess.
//
// RequestAccessAsync is the asynchronous form: a desktop session has no
// consent step, so it runs RequestAccess on a pool thread and completes
// there with the stored status (the configured answer on first use). Tests
// may hold the requests and complete them later, by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/hresult.h"
#include "platform/threading/async_operation.h"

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
  // RequestAccess on a pool thread; the operation completes there with the
  // status (or fails with the HRESULT RequestAccess threw).
  static Ref<AsyncOperation<BackgroundAccessStatus>> RequestAccessAsync();
  // Forgets the decision.
  static void RemoveAccess();

  // Sets the stored status (the user's choice in the settings).
  static void SetAccessStatus(BackgroundAccessStatus status);
  // The answer that a first request stores.
  static void SetRequestAnswer(BackgroundAccessStatus status);

  // Tests: GetAccessStatus and RequestAccess throw `hr` until cleared
  // (S_OK clears).
  static void FailAccessStatusForTest(HRESULT hr);
  // Tests: while held, RequestAccessAsync starts nothing and keeps the
  // request; CompleteHeldRequestsForTest starts the kept ones on pool
  // threads and answers how many it started. Holding off starts nothing.
  // WaitForCompletedRequestsForTest waits (up to `timeout_ms`) until the
  // work items that CompleteHeldRequestsForTest started have returned,
  // completion handlers included; false on time-out.
  static void HoldRequestsForTest(bool hold);
  static std::size_t HeldRequestCountForTest();
  static std::size_t CompleteHeldRequestsForTest();
  static bool WaitForCompletedRequestsForTest(int timeout_ms);
};

}  // namespace platform::background
