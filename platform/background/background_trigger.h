// What starts a background task and what must hold for it to run: system
// triggers, time and maintenance triggers, the push-notification trigger, and
// system conditions, numbered as the platform numbers them (the numbers are
// stored in the registration file).
#pragma once

#include <cstdint>

#include "platform/core/box.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::background {

enum class SystemTriggerType : std::int32_t {
  Invalid = 0,
  SmsReceived = 1,
  UserPresent = 2,
  UserAway = 3,
  NetworkStateChange = 4,
  ControlChannelReset = 5,
  InternetAvailable = 6,
  SessionConnected = 7,
  ServicingComplete = 8,
  LockScreenApplicationAdded = 9,
  LockScreenApplicationRemoved = 10,
  TimeZoneChange = 11,
  OnlineIdConnectedStateChange = 12,
  BackgroundWorkCostChange = 13,
  PowerStateChange = 14,
  DefaultSignInAccountChange = 15,
};

enum class SystemConditionType : std::int32_t {
  Invalid = 0,
  UserPresent = 1,
  UserNotPresent = 2,
  InternetAvailable = 3,
  InternetNotAvailable = 4,
  SessionConnected = 5,
  SessionDisconnected = 6,
  FreeNetworkAvailable = 7,
  BackgroundWorkCostNotHigh = 8,
};

// The kinds of trigger this layer knows (our own numbering).
enum class TriggerKind : std::int32_t { System = 0, Time = 1, Maintenance = 2, PushNotification = 3 };

// Shortest period of a time or maintenance trigger, in minutes.
constexpr std::uint32_t kMinimumFreshnessMinutes = 15;

class IBackgroundTrigger : public Object {
 public:
  virtual TriggerKind Kind() const = 0;
};

class SystemTrigger final : public IBackgroundTrigger {
 public:
  SystemTrigger(SystemTriggerType triggerType, bool oneShot) : type_(triggerType), one_shot_(oneShot) {}
  SystemTriggerType TriggerType() const { return type_; }
  bool OneShot() const { return one_shot_; }
  TriggerKind Kind() const override { return TriggerKind::System; }
  String GetRuntimeClassName() const override { return String(u"Windows.ApplicationModel.Background.SystemTrigger"); }

 private:
  SystemTriggerType type_;
  bool one_shot_;
};

// Runs every `freshnessTime` minutes (at least 15: Register refuses less).
class TimeTrigger final : public IBackgroundTrigger {
 public:
  TimeTrigger(std::uint32_t freshnessTime, bool oneShot) : minutes_(freshnessTime), one_shot_(oneShot) {}
  std::uint32_t FreshnessTime() const { return minutes_; }
  bool OneShot() const { return one_shot_; }
  TriggerKind Kind() const override { return TriggerKind::Time; }
  String GetRuntimeClassName() const override { return String(u"Windows.ApplicationModel.Background.TimeTrigger"); }

 private:
  std::uint32_t minutes_;
  bool one_shot_;
};

// Like a time trigger, but only while the device is on mains power.
class MaintenanceTrigger final : public IBackgroundTrigger {
 public:
  MaintenanceTrigger(std::uint32_t freshnessTime, bool oneShot) : minutes_(freshnessTime), one_shot_(oneShot) {}
  std::uint32_t FreshnessTime() const { return minutes_; }
  bool OneShot() const { return one_shot_; }
  TriggerKind Kind() const override { return TriggerKind::Maintenance; }
  String GetRuntimeClassName() const override {
    return String(u"Windows.ApplicationModel.Background.MaintenanceTrigger");
  }

 private:
  std::uint32_t minutes_;
  bool one_shot_;
};

// Fires when a raw push notification arrives for the application.
class PushNotificationTrigger final : public IBackgroundTrigger {
 public:
  PushNotificationTrigger() = default;
  explicit PushNotificationTrigger(const String& targetAppId) : target_(targetAppId) {}
  String TargetAppId() const { return target_; }
  TriggerKind Kind() const override { return TriggerKind::PushNotification; }
  String GetRuntimeClassName() const override {
    return String(u"Windows.ApplicationModel.Background.PushNotificationTrigger");
  }

 private:
  String target_;
};

class IBackgroundCondition : public Object {};

class SystemCondition final : public IBackgroundCondition {
 public:
  explicit SystemCondition(SystemConditionType conditionType) : type_(conditionType) {}
  SystemConditionType ConditionType() const { return type_; }
  String GetRuntimeClassName() const override { return String(u"Windows.ApplicationModel.Background.SystemCondition"); }

 private:
  SystemConditionType type_;
};

}  // namespace platform::background
