// IGuiRootDispatcher: the GUI's way into the core, implemented by
// CRootDispatcher. The GUI binds one operation with one GUI::CValueContainer
// and posts the bound call with Post, so every operation but Post, Start and
// Stop runs on the root thread. Operations in slot order; each answers a
// 32-bit integer (0 unless stated).
#pragma once

#include <cstdint>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/concurrency/xobra_message.h"
#include "platform/core/object.h"

class IGuiRootDispatcher {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  virtual std::int32_t SetRootLogins(const Container& container) = 0;
  virtual std::int32_t SendIMMessage(const Container& container) = 0;
  virtual std::int32_t AddContact(const Container& container) = 0;
  virtual std::int32_t SearchUsers(const Container& container) = 0;
  virtual std::int32_t GetHistory(const Container& container) = 0;
  virtual std::int32_t GetRecentCalls(const Container& container) = 0;
  // The GUI request router: one request container in, one target called.
  virtual std::int32_t OnGuiRequest(const Container& container) = 0;
  // Stores the container's first key and value in the settings store.
  virtual std::int32_t SaveSettings(const Container& container) = 0;
  // Gives every key of the container its stored value and answers the GUI
  // with OnSettingsLoaded.
  virtual std::int32_t LoadSettings(const Container& container) = 0;
  virtual std::int32_t RequestAuthorization(const Container& container) = 0;
  virtual std::int32_t ReplyAuthorization(const Container& container) = 0;
  virtual std::int32_t SetStatus(const Container& container) = 0;
  virtual std::int32_t SetMicroblog(const Container& container) = 0;
  virtual std::int32_t Logout(const Container& container) = 0;
  virtual std::int32_t SendTyping(const Container& container) = 0;
  virtual std::int32_t SetPushNotificationUrl(const Container& container) = 0;
  virtual std::int32_t OnAppStateChanged(const Container& container) = 0;
  virtual std::int32_t OnClViewChange(const Container& container) = 0;
  virtual std::int32_t ReportHttpError(const Container& container) = 0;
  virtual std::int32_t OnUpdateNotifyResult(const Container& container) = 0;
  virtual std::int32_t RegisterTaskTriggers(const Container& container) = 0;
  // Queues `call` for the root thread; nonzero when queued, 0 (nothing
  // queued) for an empty function object. Any thread may call it.
  virtual std::int32_t Post(const XOBRA_MessageFunction& call) = 0;
  // Starts the root thread and returns at once.
  virtual std::int32_t Start() = 0;
  // Hangs up every call, sets every session offline, stops the root thread
  // and returns when it has finished.
  virtual std::int32_t Stop() = 0;

  virtual ~IGuiRootDispatcher() = default;
};
