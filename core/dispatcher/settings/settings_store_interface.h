// XOBRA_ISettings: what the core's single settings store (XOBRA_CSettings)
// offers to the code below it: the generic values of the local settings
// container and the operations it forwards to the history store. Every
// operation runs under the store's lock, which is re-entrant for the thread
// that holds it: storing a history record of a file transfer calls back into
// the store (SaveHistoryFile) to keep the record's preview image.
//
// The core reaches the store through one process-wide slot
// (XOBRA_GetSettings); the store fills it when it is created, and tests point
// it at a fake. The declarations need nothing of the data model but its
// names, so lower layers may call the store without linking the dispatcher.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

class CTLV_Object;
class XOBRA_CIM;
class XOBRA_CHistoryMessage;
class XOBRA_CHistoryMessagesList;
namespace GUI {
class CValueContainer;
}
namespace platform::storage {
class IRandomAccessStream;
}
namespace IMStat {
class TalkSuccess;
class QaroError;
class FileSharingSuccess;
}  // namespace IMStat

class XOBRA_ISettings {
 public:
  virtual ~XOBRA_ISettings() = default;

  // --- generic values of the local settings container ---
  // Stores `value` under `key`, replacing an earlier value.
  virtual void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) = 0;
  // The value stored under `key`; null when absent (never throws).
  virtual platform::Ref<platform::Object> GetValue(const platform::String& key) = 0;

  // --- history (forwarded to the history store) ---
  // Appends the record to its conversation (the record names account and
  // contact) and sets its message id.
  virtual void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) = 0;
  // Adds the records before `position` to `list`, oldest first: at most 20
  // when the position is -1 (from the newest record), else at most 50.
  virtual bool LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account, const XOBRA_CString& contact,
                                   XOBRA_CHistoryMessagesList& list) = 0;
  // Deletes the conversation's history file and its preview folder.
  virtual bool DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) = 0;
  // Writes the whole stream into the named preview file of the conversation.
  virtual bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact,
                               const XOBRA_CString& fileName,
                               const platform::Ref<platform::storage::IRandomAccessStream>& stream) = 0;
  // The record stored at `position`, or empty.
  virtual std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t position, const XOBRA_CString& account,
                                                                    const XOBRA_CString& contact) = 0;
  // The named preview file of the conversation opened for reading, or null.
  virtual platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString& account,
                                                                               const XOBRA_CString& contact,
                                                                               const XOBRA_CString& fileName) = 0;
  // Rewrites the stored record in place when its stored form keeps its length.
  virtual bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) = 0;
  // Newest record with the operation GUID takes the state.
  virtual bool SetHistoryMessageStateById(const XOBRA_CString& account, const XOBRA_CString& contact,
                                          std::int32_t state, const platform::Guid& operationGuid) = 0;
  // The record at `position` takes the state.
  virtual bool SetHistoryMessageState(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                      std::int64_t position) = 0;
  // The record at `position` updates itself from the values.
  virtual bool UpdateHistoryMessage(const XOBRA_CString& account, const XOBRA_CString& contact,
                                    const platform::Ref<GUI::CValueContainer>& values, std::int64_t position) = 0;

  // The operations below have bodies that do nothing (or answer false), so
  // that a fake needs to define only what its test uses.

  // --- lifecycle (the root dispatcher's root thread) ---
  // Loads the statistics, counts the launch, sends the statistics when due
  // and starts the store's own thread.
  virtual void Start() {}
  // Stops the store's thread after its last statistics save.
  virtual void Stop() {}

  // --- the GUI's settings ---
  // Stores the value of the container's first pair under its key.
  virtual void SaveSettings(const platform::Ref<GUI::CValueContainer>& /*container*/) {}
  // Replaces the value of every pair by the stored one (null when none).
  virtual void LoadSettings(const platform::Ref<GUI::CValueContainer>& /*container*/) {}

  // --- record files of the local folder (no settings lock) ---
  // Writes the compressed record tree to the relative path; true when the
  // file was written with at least one byte.
  virtual bool SaveTLVFile(const XOBRA_CString& /*path*/, const std::shared_ptr<CTLV_Object>& /*record*/) {
    return false;
  }
  // Fills the existing, empty record from the file; true when the file was
  // found, read, decompressed and parsed.
  virtual bool LoadTLVFile(const XOBRA_CString& /*path*/, const std::shared_ptr<CTLV_Object>& /*record*/) {
    return false;
  }

  // --- usage statistics (forwarded to the collector; a null session means
  // the application-wide statistics) ---
  // Sends the statistics when there is internet access and, unless forced,
  // the last send is at least 30 minutes old.
  virtual void SendStatistics(const XOBRA_EVENT& /*abortEvent*/, bool /*force*/) {}
  virtual void IncrementStatCounter(XOBRA_CIM* /*session*/, const XOBRA_CString& /*name*/) {}
  virtual void IncrementCumulativeStatCounter(XOBRA_CIM* /*session*/, const XOBRA_CString& /*name*/) {}
  virtual void SetStatValue(XOBRA_CIM* /*session*/, const XOBRA_CString& /*name*/, std::int32_t /*value*/) {}
  virtual void AddAccountStatItem(XOBRA_CIM* /*session*/, const IMStat::TalkSuccess& /*record*/) {}
  virtual void AddStatEvent(XOBRA_CIM* /*session*/, const std::shared_ptr<IMStat::QaroError>& /*record*/) {}
  virtual void AddStatRecord(XOBRA_CIM* /*session*/,
                             const std::shared_ptr<IMStat::FileSharingSuccess>& /*record*/) {}
  virtual void MarkStat(XOBRA_CIM* /*session*/) {}
  virtual void ResetStatistics() {}
};

namespace xobra_settings_detail {
struct Slot {
  std::mutex lock;
  std::shared_ptr<XOBRA_ISettings> settings;
};
inline Slot& GetSlot() {
  static Slot slot;
  return slot;
}
}  // namespace xobra_settings_detail

// The process-wide settings store; empty until one is installed.
inline std::shared_ptr<XOBRA_ISettings> XOBRA_GetSettings() {
  auto& slot = xobra_settings_detail::GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.settings;
}

// Installs the process-wide settings store (empty to remove it) and answers
// the one it replaces.
inline std::shared_ptr<XOBRA_ISettings> XOBRA_SetSettings(std::shared_ptr<XOBRA_ISettings> settings) {
  auto& slot = xobra_settings_detail::GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return std::exchange(slot.settings, std::move(settings));
}
