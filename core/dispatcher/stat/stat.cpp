/*
 * Collects usage values and event records, keeps them in a TLV file and hands them to a reporter.
 * An update goes to the application-wide data when the session is null and otherwise to the
 * account found for that session; updates that reach a record end in MarkChanged. Save uses the
 * flag and the count set there to decide whether to write and whether the file has caught up. The
 * methods nest under m_lock, which works because it is re-entrant: Save calls BuildTlv, and Load
 * calls ReadTlv. Where m_saveLock is needed too, it is taken first.
 */
#include "core/dispatcher/stat/stat.h"

#include <utility>

#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/containers/tlv_object.h"

namespace IMStat {

namespace {

// The process's collector is made through this factory, installed before
// main runs when this object is part of the program.
[[maybe_unused]] const bool g_factoryInstalled = [] {
  // The flag's value is never used; it exists so that its initialiser makes this call during
  // static initialisation.
  InstallStatFactory();
  return true;
}();

}  // namespace

void InstallStatFactory() {
  SetStatFactory([] { return std::make_shared<Stat>(); });
}

StatFileAccess StatFileAccess::ThroughSettingsStore() {
  StatFileAccess files;
  files.save = [](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
    // The store is looked up at each call instead of being captured, so this object can be made
    // before a store exists. Without a store the result is false, which Save takes as a failed
    // write and Load as nothing to merge.
    std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
    return settings && settings->SaveTLVFile(path, record);
  };
  files.load = [](const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) {
    std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
    return settings && settings->LoadTLVFile(path, record);
  };
  return files;
}

Stat::Stat() : Stat(StatFileAccess::ThroughSettingsStore()) {}

Stat::Stat(StatFileAccess files) : m_files(std::move(files)) {}

// Nothing is written here, so changes made since the last successful Save are lost with the
// collector.
Stat::~Stat() = default;

void Stat::MarkChanged() {
  m_changed = true;
  // The flag alone could not show a change made during a write, as it is already true by then; the
  // count can.
  ++m_changeCount;
}

std::shared_ptr<StatIM> Stat::AccountOf(XOBRA_CIM* session) { return GetStatIM(m_accounts, session); }

// ---- values ----

void Stat::IncrementCounter(XOBRA_CIM* session, const XOBRA_CString& name) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr) {
    m_values.Increment(name);
  } else if (std::shared_ptr<StatIM> account = AccountOf(session)) {
    account->Values.Increment(name);
  } else {
    // Leaves before MarkChanged, so an update that reached no record does not cause a file write.
    return;
  }
  MarkChanged();
}

void Stat::IncrementTotal(XOBRA_CIM* session, const XOBRA_CString& name) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr) {
    m_values.IncrementTotal(name);
  } else if (std::shared_ptr<StatIM> account = AccountOf(session)) {
    account->Values.IncrementTotal(name);
  } else {
    return;
  }
  MarkChanged();
}

void Stat::SetInt(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr) {
    m_values.SetInt(name, value);
  } else if (std::shared_ptr<StatIM> account = AccountOf(session)) {
    account->Values.SetInt(name, value);
  } else {
    return;
  }
  MarkChanged();
}

void Stat::SetString(XOBRA_CIM* session, const XOBRA_CString& name, const XOBRA_CString& value) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr) {
    m_values.SetString(name, value);
  } else if (std::shared_ptr<StatIM> account = AccountOf(session)) {
    account->Values.SetString(name, value);
  } else {
    return;
  }
  MarkChanged();
}

// ---- records ----

void Stat::AddTalk(XOBRA_CIM* session, const TalkSuccess& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr) return;
  std::shared_ptr<StatIM> account = AccountOf(session);
  if (!account) return;
  account->AddTalk(record);
  MarkChanged();
}

void Stat::AddError(XOBRA_CIM* session, const std::shared_ptr<QaroError>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (!record) return;
  if (session == nullptr) {
    PushError(m_errors, record);
  } else if (std::shared_ptr<StatIM> account = AccountOf(session)) {
    account->AddError(record);
  } else {
    return;
  }
  MarkChanged();
}

void Stat::AddFileSharing(XOBRA_CIM* session, const std::shared_ptr<FileSharingSuccess>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (session == nullptr || !record) return;
  std::shared_ptr<StatIM> account = AccountOf(session);
  if (!account) return;
  account->AddFileSharing(record);
  MarkChanged();
}

bool Stat::UpdateProtocolUid(XOBRA_CIM* session) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  if (IMStat::UpdateProtocolUid(m_accounts, session)) MarkChanged();
  return true;
}

void Stat::ResetAfterReport() {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  m_values.ResetCounters();
  m_errors.clear();
  ResetStatIMs(m_accounts);
  // The emptied state must reach the file as well; otherwise a restart would load the counters
  // already reported and they would be sent again.
  MarkChanged();
}

// ---- file ----

std::shared_ptr<CTLV_Object> Stat::BuildTlv() const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The children are added as values, accounts, errors, but ReadTlv picks them by tag and does not
  // depend on that order.
  auto root = std::make_shared<CTLV_Object>(Tag::kRoot);
  auto values = std::make_shared<CTLV_Object>(Tag::kValues);
  m_values.WriteTlv(values);
  root->AddChild(values);
  auto accounts = std::make_shared<CTLV_Object>(Tag::kAccounts);
  WriteStatIMsTlv(m_accounts, accounts);
  root->AddChild(accounts);
  auto errors = std::make_shared<CTLV_Object>(Tag::kErrors);
  WriteErrorsTlv(m_errors, errors);
  root->AddChild(errors);
  return root;
}

void Stat::ReadTlv(const std::shared_ptr<CTLV_Object>& root) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The record values handed on below are views into this vector, so it has to outlive the loop.
  const std::vector<std::uint8_t> payload = TakeTlvPayload(root);
  TlvFieldReader records(payload);
  TlvFieldReader::Field record;
  while (records.Next(record)) {
    switch (record.tag) {
      case Tag::kAccounts: ReadStatIMsTlvBytes(m_accounts, record.value); break;
      case Tag::kValues: m_values.ReadTlvBytes(record.value); break;
      case Tag::kErrors: ReadErrorsTlvBytes(m_errors, record.value); break;
      default: break;
    }
  }
}

void Stat::Save() {
  std::lock_guard<std::mutex> saving(m_saveLock);
  std::shared_ptr<CTLV_Object> root;
  std::uint64_t generation = 0;
  {
    XOBRA_CAutoCriticalSection guard(&m_lock);
    if (!m_changed) return;
    // The count and the tree are taken under one hold of the lock, so they describe the same
    // state. A change slipping in between them could be counted as saved without being in the
    // tree.
    generation = m_changeCount;
    root = BuildTlv();
  }
  // The file is written without the lock: raising counters never waits.
  const bool written = m_files.save && m_files.save(XOBRA_CString(kFilePath), root);
  if (!written) return;  // still changed: the next save tries again
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // If the count was 7 when the tree was built and a counter was raised during the write, it is
  // now 8, so the flag stays set and the next Save writes again. If it is still 7, the file
  // matches memory.
  if (m_changeCount == generation) m_changed = false;
}

void Stat::Load() {
  std::lock_guard<std::mutex> saving(m_saveLock);
  // Unlike Save, this holds the lock during the file access too, so updates wait until the loaded
  // data is merged.
  XOBRA_CAutoCriticalSection guard(&m_lock);
  auto root = std::make_shared<CTLV_Object>(Tag::kRoot);
  // The load fills this local root, so a failure part-way leaves the collector's own data
  // untouched.
  if (!m_files.load || !m_files.load(XOBRA_CString(kFilePath), root)) return;
  ReadTlv(root);
}

// ---- report ----

void Stat::SetReporter(std::shared_ptr<IStatReporter> reporter) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  m_reporter = std::move(reporter);
}

namespace {
std::mutex g_defaultReporterLock;
std::shared_ptr<IStatReporter> g_defaultReporter;
}  // namespace

void SetDefaultReporter(std::shared_ptr<IStatReporter> reporter) {
  std::lock_guard<std::mutex> guard(g_defaultReporterLock);
  // The previous reporter may be destroyed inside this assignment while the lock is held. Its
  // destructor must not call these two functions, because std::mutex is not re-entrant.
  g_defaultReporter = std::move(reporter);
}

std::shared_ptr<IStatReporter> GetDefaultReporter() {
  std::lock_guard<std::mutex> guard(g_defaultReporterLock);
  return g_defaultReporter;
}

void Stat::Send(const XOBRA_EVENT& stopEvent) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The collector's own reporter wins over the default one. The local shared_ptr keeps the chosen
  // reporter alive through the call, even if it is replaced meanwhile.
  std::shared_ptr<IStatReporter> reporter = m_reporter ? m_reporter : GetDefaultReporter();
  // Report may call the collector's methods on this thread, as the lock is re-entrant. It must not
  // wait for another thread that needs the collector, since that thread cannot get the lock until
  // Report returns.
  if (reporter) reporter->Report(*this, stopEvent);
}

void Stat::WriteReportXml(const XmlNodeRef& stats) const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (!stats) return;
  WriteErrorsXml(m_errors, stats);
  m_values.WriteXml(stats);
  WriteStatIMsXml(m_accounts, stats);
}

// ---- inspection ----

bool Stat::IsChanged() const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  return m_changed;
}

StatValues Stat::CopyValues() const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The returned copy is made before the guard is released, so it cannot catch a half-finished
  // update.
  return m_values;
}

ErrorList Stat::CopyErrors() const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  return m_errors;
}

std::vector<XOBRA_CString> Stat::GetAccountKeys() const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::vector<XOBRA_CString> keys;
  keys.reserve(m_accounts.size());
  for (const auto& entry : m_accounts) keys.push_back(entry.first);
  return keys;
}

std::shared_ptr<StatIM> Stat::CopyAccount(const XOBRA_CString& key) const {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  auto it = m_accounts.find(key);
  if (it == m_accounts.end()) return nullptr;
  // Handing out the stored pointer would let the caller read the account's values without the lock
  // while updates change them.
  return std::make_shared<StatIM>(*it->second);
}

}  // namespace IMStat
