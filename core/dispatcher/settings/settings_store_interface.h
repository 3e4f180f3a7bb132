// XOBRA_ISettings: what the core's single settings store (XOBRA_CSettings)
// offers to the dispatcher: beyond the data model's XOBRA_IHistorySettings
// (generic values, history records and preview files), the rest of the
// history store, the GUI's settings, record files and the usage
// statistics. Every operation runs under the store's lock, which is
// re-entrant for the thread that holds it.
//
// The core reaches the store through the one process-wide slot of
// settings_values.h (XOBRA_GetSettings answers it as this interface); the
// store fills it when it is created, and tests point it at a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/dispatcher/stat/file_sharing_success.h"
#include "core/model/history_settings.h"
#include "core/model/session_calls.h"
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

class XOBRA_ISettings : public XOBRA_IHistorySettings {
 public:
  // --- history (forwarded to the history store) ---
  // Adds the records before `position` to `list`, oldest first: at most 20
  // when the position is -1 (from the newest record), else at most 50.
  virtual bool LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account, const XOBRA_CString& contact,
                                   XOBRA_CHistoryMessagesList& list) = 0;
  // Deletes the conversation's history file and its preview folder.
  virtual bool DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) = 0;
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
  [[nodiscard]] virtual bool SaveTLVFile(const XOBRA_CString& /*path*/, const std::shared_ptr<CTLV_Object>& /*record*/) {
    return false;
  }
  // Fills the existing, empty record from the file; true when the file was
  // found, read, decompressed and parsed.
  [[nodiscard]] virtual bool LoadTLVFile(const XOBRA_CString& /*path*/, const std::shared_ptr<CTLV_Object>& /*record*/) {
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
  // The data model's file-sharing record becomes the collector's record of
  // the session.
  void AddFileSharingRecord(XOBRA_IIMSessionCalls* session, const IMStat::FileSharingRecord& record) override {
    AddStatRecord(session ? session->GetSessionObject() : nullptr,
                  std::make_shared<IMStat::FileSharingSuccess>(record));
  }
  virtual void ResetStatistics() {}
};

// The process-wide settings store; empty until one is installed (or when the
// one installed is not a whole settings store).
inline std::shared_ptr<XOBRA_ISettings> XOBRA_GetSettings() {
  return std::dynamic_pointer_cast<XOBRA_ISettings>(XOBRA_GetSettingsValues());
}

// Installs the process-wide settings store (empty to remove it) and answers
// the one it replaces.
inline std::shared_ptr<XOBRA_ISettings> XOBRA_SetSettings(std::shared_ptr<XOBRA_ISettings> settings) {
  return std::dynamic_pointer_cast<XOBRA_ISettings>(XOBRA_ExchangeSettingsValues(std::move(settings)));
}
