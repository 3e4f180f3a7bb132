// XOBRA_CSettings: the core's single settings store. It owns the local and
// roaming settings containers, the history store and the usage-statistics
// collector, and serialises every access to them under one re-entrant lock
// (the settings lock; the collector's own lock is always taken after it).
// It is also a thread of its own, whose only work is to save the statistics
// every 3000 ms (the collector writes its file only when something changed)
// and once more when the store stops.
//
// One store serves the process: it is installed in the process-wide slot
// (XOBRA_GetSettings) during static initialisation, and every core component
// calls it there. Tests build their own store over a fresh data root and
// install it in the slot for the length of the test.
//
// The background-task host builds its own store over the same containers and
// files; the containers are safe for both processes at once, nothing else is
// coordinated between them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/settings/simple_settings.h"
#include "core/dispatcher/stat/stat_interface.h"
#include "core/runtime/concurrency/cpp_thread.h"
#include "core/runtime/concurrency/critical_section.h"

class XOBRA_CHistory;

class XOBRA_CSettings : public XOBRA_CCppThread, public XOBRA_ISettings {
 public:
  // Period of the statistics save.
  static constexpr std::uint32_t kFlushIntervalMs = 3000;
  // The statistics are sent at most once in this many 100-ns ticks (30 min).
  static constexpr std::uint64_t kStatSendIntervalTicks = 18000000000ULL;
  // Local key of the time of the last statistics send (int64 ticks).
  static constexpr const char16_t* kStatSendTimeKey = u"stat_send_time";
  // Path of the statistics file below the local folder.
  static constexpr const char16_t* kStatFilePath = u"stat/stat.tlv";
  // Counters raised at every start.
  static constexpr const char16_t* kLaunchCountName = u"LaunchCount";
  static constexpr const char16_t* kLaunchCountIncrementalName = u"LaunchCountIncremental";

  // `stat`: the collector; when empty, the collector comes from the
  // installed factory (IMStat::CreateStat) on first use, and statistics
  // calls do nothing while there is none. `flushIntervalMs`: the period of
  // the statistics save.
  explicit XOBRA_CSettings(std::shared_ptr<IMStat::IStat> stat = nullptr,
                           std::uint32_t flushIntervalMs = kFlushIntervalMs);
  // Releases the fields in reverse order; does not wait for a store that was
  // never stopped.
  ~XOBRA_CSettings() override;

  // The process's store (as installed in the slot), or empty.
  static std::shared_ptr<XOBRA_CSettings> Global();

  // --- lifecycle ---
  // Removes the temporary files that saves killed in the middle left in the
  // local folder (never one a live writer holds), then loads the statistics,
  // raises "LaunchCount" and "LaunchCountIncremental",
  // sends the statistics when due (not forced, with the store thread's stop
  // event) and starts the store's thread. Called once, on the root thread.
  void Start() override;
  // Sets the stop event and waits without limit until the thread has made
  // its last save and ended.
  void Stop() override;

  // --- generic values of the local container (settings lock) ---
  // A platform failure of the write reaches the caller.
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override;
  // Null when absent or on any failure.
  platform::Ref<platform::Object> GetValue(const platform::String& key) override;
  // Stores the value of the container's first pair (the one First answers)
  // under its key; further pairs are ignored; failures are swallowed.
  void SaveSettings(const platform::Ref<GUI::CValueContainer>& container) override;
  // Gives every key of the container its stored value, null when none.
  void LoadSettings(const platform::Ref<GUI::CValueContainer>& container) override;

  // --- record files (no settings lock; callers keep one path to one thread) ---
  // Writes the compressed record tree to the relative path below the local
  // folder, creating its folders. The new content goes to a temporary file
  // that is renamed into place, so a failed save (nothing to write, a
  // compressor or disk failure) leaves the earlier file as it was. True when
  // the file was written with at least one byte. A path ending in a
  // separator or naming "." or ".." is refused.
  bool SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override;
  // Fills the existing, empty record from the file; false when the record is
  // empty, a folder or the file is missing (nothing is created), or the
  // content does not decompress or parse (the record may then hold what was
  // parsed before the failure).
  bool LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override;

  // --- statistics ---
  // Under the settings lock: nothing without an internet connection profile
  // of the level InternetAccess; unless forced, nothing while the last send
  // ("stat_send_time") is less than 30 minutes old (a stored time in the
  // future does not hold the send back); otherwise the collector's send with
  // `abortEvent`, then "stat_send_time" = now, whatever the send's outcome.
  void SendStatistics(const XOBRA_EVENT& abortEvent, bool force) override;
  // The collector's save (no settings lock).
  void FlushStatistics();

  // --- forwarded to the history store (settings lock) ---
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override;
  bool LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account, const XOBRA_CString& contact,
                           XOBRA_CHistoryMessagesList& list) override;
  bool DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) override;
  bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& fileName,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override;
  // The record read forward from `position` when exactly one was read.
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t position, const XOBRA_CString& account,
                                                            const XOBRA_CString& contact) override;
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString& account,
                                                                       const XOBRA_CString& contact,
                                                                       const XOBRA_CString& fileName) override;
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override;
  bool SetHistoryMessageStateById(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                  const platform::Guid& operationGuid) override;
  bool SetHistoryMessageState(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                              std::int64_t position) override;
  bool UpdateHistoryMessage(const XOBRA_CString& account, const XOBRA_CString& contact,
                            const platform::Ref<GUI::CValueContainer>& values, std::int64_t position) override;

  // --- forwarded to the statistics collector (settings lock, then its own) ---
  void IncrementStatCounter(XOBRA_CIM* session, const XOBRA_CString& name) override;
  void IncrementCumulativeStatCounter(XOBRA_CIM* session, const XOBRA_CString& name) override;
  void SetStatValue(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) override;
  void AddAccountStatItem(XOBRA_CIM* session, const IMStat::TalkSuccess& record) override;
  void AddStatEvent(XOBRA_CIM* session, const std::shared_ptr<IMStat::QaroError>& record) override;
  void AddStatRecord(XOBRA_CIM* session, const std::shared_ptr<IMStat::FileSharingSuccess>& record) override;
  void MarkStat(XOBRA_CIM* session) override;
  void ResetStatistics() override;

  // The two containers, for the stored logins and the proxy settings.
  std::shared_ptr<XOBRA_CSimpleSettings> GetLocalSettings() const { return m_local; }
  std::shared_ptr<XOBRA_CRoamingSettings> GetRoamingSettings() const { return m_roaming; }
  // The settings lock, for operations of the store defined elsewhere.
  XOBRA_CCriticalSection& GetLock() { return m_lock; }

 protected:
  std::uint32_t Run() override;

 private:
  // The collector, made from the installed factory on first use.
  std::shared_ptr<IMStat::IStat> GetStat();

  XOBRA_CCriticalSection m_lock;
  std::shared_ptr<XOBRA_CSimpleSettings> m_local;
  std::shared_ptr<XOBRA_CRoamingSettings> m_roaming;
  std::shared_ptr<XOBRA_CHistory> m_history;
  std::mutex m_statPointerLock;  // guards m_stat itself (the settings thread reads it without the settings lock)
  std::shared_ptr<IMStat::IStat> m_stat;
  std::unique_ptr<XOBRA_CString> m_systemProxy;  // the system proxy, cached by the proxy query
  const std::uint32_t m_flushIntervalMs;
};
