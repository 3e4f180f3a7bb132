// IMStat::IStat: the usage-statistics collector as the settings store sees
// it. The collector (IMStat::Stat) implements it; the settings store holds
// the one collector of the process and reaches it only through its own
// forwarding operations, which hold the settings lock around every call (the
// collector's own lock is always taken second).
//
// A session argument names the account whose statistics are meant; null
// means the application-wide statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIM;

namespace IMStat {

class TalkSuccess;
class QaroError;
class FileSharingSuccess;

class IStat {
 public:
  virtual ~IStat() = default;

  // Adds 1 to a counter that each report sets back to 0.
  virtual void IncrementCounter(XOBRA_CIM* session, const XOBRA_CString& name) = 0;
  // Adds 1 to a counter that reports leave alone.
  virtual void IncrementTotal(XOBRA_CIM* session, const XOBRA_CString& name) = 0;
  virtual void SetInt(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) = 0;
  virtual void SetString(XOBRA_CIM* session, const XOBRA_CString& name, const XOBRA_CString& value) = 0;
  // A copy of the call record goes to the account's list; nothing without a
  // session.
  virtual void AddTalk(XOBRA_CIM* session, const TalkSuccess& record) = 0;
  // The account's or the application's recent errors; an empty record is
  // ignored.
  virtual void AddError(XOBRA_CIM* session, const std::shared_ptr<QaroError>& record) = 0;
  // Nothing without a session or for an empty record.
  virtual void AddFileSharing(XOBRA_CIM* session, const std::shared_ptr<FileSharingSuccess>& record) = 0;
  // Copies the account identifier of the session's login record; true.
  virtual bool UpdateProtocolUid(XOBRA_CIM* session) = 0;
  // After an accepted report: counters back to 0, records cleared.
  virtual void ResetAfterReport() = 0;
  // Writes "stat/stat.tlv" when something changed since the last save.
  virtual void Save() = 0;
  // Adds what "stat/stat.tlv" holds to memory.
  virtual void Load() = 0;
  // Builds the report and starts its upload; `stopEvent` ends the upload.
  virtual void Send(const XOBRA_EVENT& stopEvent) = 0;
};

// The factory of the process's collector, installed by the collector's own
// code; the settings store calls it once, on its first use of statistics.
using StatFactory = std::function<std::shared_ptr<IStat>()>;

namespace detail {
struct StatFactorySlot {
  std::mutex lock;
  StatFactory factory;
};
inline StatFactorySlot& GetStatFactorySlot() {
  static StatFactorySlot slot;
  return slot;
}
}  // namespace detail

inline void SetStatFactory(StatFactory factory) {
  auto& slot = detail::GetStatFactorySlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.factory = std::move(factory);
}

// A new collector from the installed factory; empty when none is installed.
inline std::shared_ptr<IStat> CreateStat() {
  StatFactory factory;
  {
    auto& slot = detail::GetStatFactorySlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    factory = slot.factory;
  }
  return factory ? factory() : nullptr;
}

}  // namespace IMStat
