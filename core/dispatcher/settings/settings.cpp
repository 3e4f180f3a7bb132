/*
 * Puts one lock in front of the settings containers, the history store and the statistics
 * collector, and passes each call on to the one that does the work. Calls take m_lock, which is
 * re-entrant, so SaveSettings, LoadSettings and SendStatistics can go through SetValue and
 * GetValue while holding it. The collector is reached through GetStat, whose separate mutex lets
 * the store's own thread save statistics without m_lock. Start loads and counts before it launches
 * that thread, and Stop ends it with a last save. Stop has to come before destruction, because the
 * thread uses the members.
 */
#include "core/dispatcher/settings/settings.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/dispatcher/settings/settings_logins.h"
#include "core/model/history/history.h"
#include "core/model/history/history_message.h"
#include "core/runtime/containers/value_container.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/storage/settings_container.h"
#include "platform/net/connectivity.h"
#include "platform/storage/application_data.h"
#include "platform/storage/storage_folder.h"

namespace {

// The process's store, installed before main runs so that every core
// component finds it in the slot.
[[maybe_unused]] const bool g_globalStoreInstalled = [] {
  // Fills only an empty slot, so a store that another static initialiser put there first stays in
  // place.
  if (!XOBRA_GetSettings()) XOBRA_SetSettings(std::make_shared<XOBRA_CSettings>());
  return true;
}();

// Record files are replaced through hidden temporary files beside them; a save
// killed in the middle leaves its temporary file behind. Those of earlier runs
// are removed when the store opens; one a live writer (another thread or
// process) still holds is kept.
void RemoveStaleRecordFileTemporaries() {
  try {
    platform::storage::ApplicationData::Current()->LocalFolder()->RemoveStaleTemporaryFiles(true);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception: bad_alloc derives from it and
    // would otherwise be swallowed there.
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // No data root: nothing to clean.
  }
}

}  // namespace

// The collector may still be empty after this, because the global store is built during static
// initialisation, possibly before a factory is installed. GetStat then tries again at each call.
XOBRA_CSettings::XOBRA_CSettings(std::shared_ptr<IMStat::IStat> stat, std::uint32_t flushIntervalMs)
    : m_local(std::make_shared<XOBRA_CSimpleSettings>()),
      m_roaming(std::make_shared<XOBRA_CRoamingSettings>()),
      m_history(std::make_shared<XOBRA_CHistory>()),
      m_stat(stat ? std::move(stat) : IMStat::CreateStat()),
      m_flushIntervalMs(flushIntervalMs) {}

// Takes neither m_lock nor m_statPointerLock, so no other thread may still be inside the store
// when this runs.
XOBRA_CSettings::~XOBRA_CSettings() {
  m_systemProxy.reset();
  m_stat.reset();
  m_history.reset();
  m_roaming.reset();
  m_local.reset();
}

// Empty also when the slot holds an XOBRA_ISettings of another class, since the cast then fails.
std::shared_ptr<XOBRA_CSettings> XOBRA_CSettings::Global() {
  return std::dynamic_pointer_cast<XOBRA_CSettings>(XOBRA_GetSettings());
}

std::shared_ptr<IMStat::IStat> XOBRA_CSettings::GetStat() {
  // The mutex covers only the making and copying of the pointer. The caller works on its own copy
  // after the mutex is released, so a long save or send does not block other callers here.
  std::lock_guard<std::mutex> guard(m_statPointerLock);
  if (!m_stat) m_stat = IMStat::CreateStat();
  return m_stat;
}

// ---- lifecycle ----

void XOBRA_CSettings::Start() {
  RemoveStaleRecordFileTemporaries();
  // Loading comes before the two launch counters are raised, so that they are raised on top of the
  // loaded statistics.
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->Load();
  IncrementStatCounter(nullptr, kLaunchCountName);
  IncrementCumulativeStatCounter(nullptr, kLaunchCountIncrementalName);
  // Runs on the caller's thread, so Start does not go on until the send has returned. The thread
  // starts last, so no periodic save falls into the load or this send.
  SendStatistics(XOBRA_CCppThread::GetStopEvent(), false);
  XOBRA_CCppThread::Start();
}

// Waits for the store's thread, so it must not be called from that thread.
void XOBRA_CSettings::Stop() { XOBRA_CCppThread::Stop(); }

std::uint32_t XOBRA_CSettings::Run() {
  // The wait is both the timer and the stop signal. With 3000 ms, saves fall at about 3 s and 6 s;
  // a stop at 7 s ends the wait at once and the last save follows without waiting for 9 s.
  const XOBRA_EVENT stopEvent = XOBRA_CCppThread::GetStopEvent();
  while (XOBRA_WaitForSingleObject(stopEvent, m_flushIntervalMs) == XOBRA_WAIT_TIMEOUT) FlushStatistics();
  // Set stop event, or a failed wait: one last save, and every settings
  // value still waiting for the writer goes into its database.
  FlushStatistics();
  try {
    platform::storage::FlushSettings();
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // Still journaled: the next start replays them.
  }
  return 0;
}

void XOBRA_CSettings::FlushStatistics() {
  // Does not wait for m_lock, which SendStatistics holds through its whole send.
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->Save();
}

// ---- generic values ----

void XOBRA_CSettings::SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CSimpleSettings> local = m_local;
  local->SetValue(key, value);
}

platform::Ref<platform::Object> XOBRA_CSettings::GetValue(const platform::String& key) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // A failed read looks the same to the caller as a missing key: both give null.
  try {
    std::shared_ptr<XOBRA_CSimpleSettings> local = m_local;
    return local->GetValue(key);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}

void XOBRA_CSettings::SaveSettings(const platform::Ref<GUI::CValueContainer>& container) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  try {
    // A null or empty container leaves the store untouched.
    if (!container || container->GetCount() == 0) return;
    platform::Ref<GUI::CValueContainerPair> pair = container->First();
    if (!pair) return;
    // The proxy password is stored only in protected form.
    SetValue(pair->Key(), XOBRA_ProtectSettingValue(pair->Key(), pair->Value()));
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // A value the container refuses is not stored.
  }
}

void XOBRA_CSettings::LoadSettings(const platform::Ref<GUI::CValueContainer>& container) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (!container) return;
  // The keys are collected first, so that the walk with First and Next is over before SetValue
  // changes the same container.
  std::vector<platform::String> keys;
  for (platform::Ref<GUI::CValueContainerPair> pair = container->First(); pair; pair = container->Next())
    keys.push_back(pair->Key());
  // Undoes the protection SaveSettings applied; the key is passed along with the value in both
  // directions.
  for (const platform::String& key : keys) container->SetValue(key, XOBRA_UnprotectSettingValue(key, GetValue(key)));
}

// ---- statistics ----

void XOBRA_CSettings::SendStatistics(const XOBRA_EVENT& abortEvent, bool force) {
  // Held until the send has returned, so other threads' calls that need m_lock wait that long.
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::optional<platform::net::NetworkConnectivityLevel> level =
      platform::net::ConnectivityProbe::InternetConnectivityLevel();
  if (!level) return;
  if (*level != platform::net::NetworkConnectivityLevel::InternetAccess) return;

  if (!force) {
    const std::uint64_t now = static_cast<std::uint64_t>(platform::Clock::NowTicks());
    platform::Ref<platform::Object> stored = GetValue(kStatSendTimeKey);
    // Only a boxed int64 counts as a send time. A value of another type leaves the interval
    // unchecked and the send goes ahead.
    if (platform::is_box_of<std::int64_t>(stored)) {
      // A send 10 minutes ago gives a difference of 6000000000 ticks, below 18000000000, and
      // returns. At exactly 30 minutes the two are equal and the send goes ahead. A stored time
      // one tick ahead wraps to 2^64 - 1.
      const std::uint64_t last = static_cast<std::uint64_t>(platform::unbox<std::int64_t>(stored));
      // Unsigned on purpose: a stored time in the future gives a huge
      // difference and does not hold the send back.
      if (now - last < kStatSendIntervalTicks) return;
    }
  }

  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->Send(abortEvent);
  // The clock is read again, so the next interval counts from the end of the send. A forced send
  // is stamped too and so delays the next unforced one. An exception from Send leaves the old time
  // in place.
  SetValue(kStatSendTimeKey, platform::box(static_cast<std::int64_t>(platform::Clock::NowTicks())));
}

void XOBRA_CSettings::IncrementStatCounter(XOBRA_CIM* session, const XOBRA_CString& name) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // Without a collector the count is dropped, not kept for later. The same holds for the other
  // statistics calls below.
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->IncrementCounter(session, name);
}

void XOBRA_CSettings::IncrementCumulativeStatCounter(XOBRA_CIM* session, const XOBRA_CString& name) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->IncrementTotal(session, name);
}

void XOBRA_CSettings::SetStatValue(XOBRA_CIM* session, const XOBRA_CString& name, std::int32_t value) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->SetInt(session, name, value);
}

void XOBRA_CSettings::AddAccountStatItem(XOBRA_CIM* session, const IMStat::TalkSuccess& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->AddTalk(session, record);
}

void XOBRA_CSettings::AddStatEvent(XOBRA_CIM* session, const std::shared_ptr<IMStat::QaroError>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->AddError(session, record);
}

void XOBRA_CSettings::AddStatRecord(XOBRA_CIM* session, const std::shared_ptr<IMStat::FileSharingSuccess>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->AddFileSharing(session, record);
}

void XOBRA_CSettings::MarkStat(XOBRA_CIM* session) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->UpdateProtocolUid(session);
}

void XOBRA_CSettings::ResetStatistics() {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // SendStatistics does not do this itself; it only records the time.
  if (std::shared_ptr<IMStat::IStat> stat = GetStat()) stat->ResetAfterReport();
}

// ---- history ----

void XOBRA_CSettings::AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  // The local copy keeps the history store alive for the length of the call, here and in the
  // methods below.
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  history->AddMessage(record);
}

bool XOBRA_CSettings::LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account,
                                          const XOBRA_CString& contact, XOBRA_CHistoryMessagesList& list) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  // Position -1 asks for the first page; any other value, 0 included, is passed on as a place to
  // continue from, with the size of a following page.
  const int count = position == -1 ? XOBRA_CHistory::kFirstPageSize : XOBRA_CHistory::kNextPageSize;
  return history->GetMessages(position, account, contact, count, list);
}

bool XOBRA_CSettings::DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  return history->DeleteConversation(account, contact);
}

bool XOBRA_CSettings::SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact,
                                      const XOBRA_CString& fileName,
                                      const platform::Ref<platform::storage::IRandomAccessStream>& stream) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  return history->SavePreview(account, contact, fileName, stream);
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CSettings::GetHistoryMessage(std::int64_t position,
                                                                          const XOBRA_CString& account,
                                                                          const XOBRA_CString& contact) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  XOBRA_CHistoryMessagesList list;
  // The result of the call is not looked at; the size of the list decides. An empty list gives
  // null, so front is reached only with exactly one record.
  history->GetMessage(position, account, contact, 1, list);
  if (list.size() != 1) return nullptr;
  return list.front();
}

platform::Ref<platform::storage::IRandomAccessStream> XOBRA_CSettings::OpenHistoryFile(
    const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& fileName) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  // The lock covers only the opening. The caller reads from the returned stream after it is
  // released.
  return history->OpenPreview(account, contact, fileName);
}

bool XOBRA_CSettings::RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  // No account, contact or position is passed, so the record itself must carry what identifies the
  // stored message.
  return history->UpdateMessage(record);
}

bool XOBRA_CSettings::SetHistoryMessageStateById(const XOBRA_CString& account, const XOBRA_CString& contact,
                                                 std::int32_t state, const platform::Guid& operationGuid) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  // Finds the message by its operation GUID, for callers that do not know its position;
  // SetHistoryMessageState takes the position instead.
  return history->SetStateByGuid(account, contact, state, operationGuid);
}

bool XOBRA_CSettings::SetHistoryMessageState(const XOBRA_CString& account, const XOBRA_CString& contact,
                                             std::int32_t state, std::int64_t position) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  return history->SetStateAt(account, contact, state, position);
}

bool XOBRA_CSettings::UpdateHistoryMessage(const XOBRA_CString& account, const XOBRA_CString& contact,
                                           const platform::Ref<GUI::CValueContainer>& values, std::int64_t position) {
  XOBRA_CAutoCriticalSection guard(&m_lock);
  std::shared_ptr<XOBRA_CHistory> history = m_history;
  // The values go on as given, without the protection step that SaveSettings applies.
  return history->UpdateAt(account, contact, values, position);
}
