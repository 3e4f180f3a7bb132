// IMStat::Stat: the core's usage-statistics collector. It keeps in memory,
// and in the file "stat/stat.tlv" of the local folder, the application-wide
// values, one record per signed-in account (values, talk, error and
// file-sharing records) and the application-wide list of recent web-request
// errors. The settings store creates the one collector of the process, loads
// it at start, saves it from its own thread every 3000 ms and otherwise
// reaches it only through its forwarding operations, which hold the settings
// lock around every call; the collector's lock is always taken second.
//
// Every operation holds the collector's (re-entrant) lock for its whole run;
// Save holds it only while it builds the record tree, so raising counters
// never waits for the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/dispatcher/stat/file_sharing_success.h"
#include "core/dispatcher/stat/stat_format.h"
#include "core/dispatcher/stat/stat_im.h"
#include "core/dispatcher/stat/stat_interface.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/dispatcher/stat/stat_values.h"
#include "core/runtime/concurrency/critical_section.h"
#include "core/runtime/text/xobra_string.h"

class CTLV_Object;
class XOBRA_CIM;

namespace IMStat {

class Stat;

// Builds the report and starts its upload when the collector is asked to
// send (Stat::Send runs it with the collector's lock held). The upload
// installs one with Stat::SetReporter.
class IStatReporter {
 public:
  virtual ~IStatReporter() = default;
  virtual void Report(Stat& stat, const XOBRA_EVENT& stopEvent) = 0;
};

// How the collector writes and reads its record file: by default the
// process's settings store (XOBRA_GetSettings: SaveTLVFile, LoadTLVFile).
struct StatFileAccess {
  using Operation = std::function<bool(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record)>;
  Operation save;
  Operation load;

  static StatFileAccess ThroughSettingsStore();
};

class Stat : public IStat {
 public:
  // The statistics file below the local folder.
  static constexpr const char16_t* kFilePath = u"stat/stat.tlv";

  // Empty, unchanged; the file through the process's settings store.
  Stat();
  explicit Stat(StatFileAccess files);
  ~Stat() override;
  Stat(const Stat&) = delete;
  Stat& operator=(const Stat&) = delete;

  // --- IStat: a null session means the application-wide statistics ---
  // A Counter (+1), a Total (+1), a Set number, a text; always marks changed.
  // A session without an account key (no login record) changes nothing.
  void IncrementCounter(XOBRA_CIM* session, const XOBRA_CString& name) override;
  void IncrementTotal(XOBRA_CIM* session, const XOBRA_CString& name) override;
  void SetInt(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) override;
  void SetString(XOBRA_CIM* session, const XOBRA_CString& name, const XOBRA_CString& value) override;
  // A copy of the record to the account's talk list; nothing (and no change)
  // without a session.
  void AddTalk(XOBRA_CIM* session, const TalkSuccess& record) override;
  // To the account's or the application's error list (each keeps the newest
  // 20); an empty record is ignored.
  void AddError(XOBRA_CIM* session, const std::shared_ptr<QaroError>& record) override;
  // To the account's file-sharing list; nothing without a session or for an
  // empty record.
  void AddFileSharing(XOBRA_CIM* session, const std::shared_ptr<FileSharingSuccess>& record) override;
  // Takes the login record's internal login into the account's record when
  // it is not empty and differs; marks changed only then. Returns true.
  bool UpdateProtocolUid(XOBRA_CIM* session) override;
  // After an accepted report: Counters to 0, the application-wide error list
  // emptied, every account reset (its Counters to 0, its talk, error and
  // file-sharing lists emptied). Totals, Set numbers, texts and the accounts
  // themselves stay. Marks changed.
  void ResetAfterReport() override;
  // When changed: writes the root record 28 with its records 47, 29 and 56.
  // The changed flag is cleared only when the file was written and nothing
  // changed meanwhile, so a failed write is tried again at the next save.
  void Save() override;
  // Merges what the file holds into memory; a missing or unreadable file
  // changes nothing. Does not mark changed.
  void Load() override;
  // Runs the installed reporter with the lock held; nothing without one.
  void Send(const XOBRA_EVENT& stopEvent) override;

  // --- report ---
  // The reporter that Send runs (empty removes it).
  void SetReporter(std::shared_ptr<IStatReporter> reporter);
  // Appends the report's data to `stats`: the application-wide error groups
  // ("g"), the application-wide value lists ("l") and one "a" per account.
  void WriteReportXml(const XmlNodeRef& stats) const;

  // --- the whole tree ---
  // The root record 28 with the records 47, 29 and 56, as Save writes it.
  std::shared_ptr<CTLV_Object> BuildTlv() const;
  // Merges the records 47, 29 and 56 found in the root's payload; other
  // records are skipped.
  void ReadTlv(const std::shared_ptr<CTLV_Object>& root);

  // --- inspection (copies taken under the lock) ---
  bool IsChanged() const;
  StatValues CopyValues() const;
  ErrorList CopyErrors() const;
  std::vector<XOBRA_CString> GetAccountKeys() const;
  // A copy of the account's record (its value set copied, the record lists
  // shared, as records never change once added), or empty.
  std::shared_ptr<StatIM> CopyAccount(const XOBRA_CString& key) const;

 private:
  // Marks data the file does not have yet; called with the lock held.
  void MarkChanged();
  // The account record of the session (created on first use); empty for a
  // session without an account key. Called with the lock held.
  std::shared_ptr<StatIM> AccountOf(XOBRA_CIM* session);

  bool m_changed = false;
  mutable XOBRA_CCriticalSection m_lock;
  StatIMMap m_accounts;
  StatValues m_values;
  ErrorList m_errors;

  // Changes since construction; lets Save tell whether data changed while
  // the file was being written.
  std::uint64_t m_changeCount = 0;
  // Keeps two saves from writing the file at once (taken before m_lock).
  std::mutex m_saveLock;
  StatFileAccess m_files;
  std::shared_ptr<IStatReporter> m_reporter;
};

// The reporter every collector without one of its own runs (the network
// transport installs the statistics upload here at start); empty removes it.
void SetDefaultReporter(std::shared_ptr<IStatReporter> reporter);
std::shared_ptr<IStatReporter> GetDefaultReporter();

// Installs the factory from which the settings store makes its collector
// (a Stat over the settings store's record files). Also done during static
// initialisation when this file's object is linked; calling it makes sure.
void InstallStatFactory();

}  // namespace IMStat
