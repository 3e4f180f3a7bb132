// XOBRA_IHistorySettings: what the data model asks of the core's settings
// store: its generic values, storing a history record and a record's
// preview file, and counting a file offer in the usage statistics. The
// store (XOBRA_CSettings, dispatcher) implements it through the wider
// XOBRA_ISettings; tests install fakes. Every operation runs under the
// store's lock, which is re-entrant for the thread that holds it (storing a
// file-transfer record calls back into the store to keep its preview).
#pragma once

#include <memory>

#include "core/model/file_sharing_record.h"
#include "core/runtime/helpers/settings_values.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CHistoryMessage;
class XOBRA_IIMSessionCalls;
namespace platform::storage {
class IRandomAccessStream;
}

class XOBRA_IHistorySettings : public XOBRA_ISettingsValues {
 public:
  // Appends the record to its conversation (the record names account and
  // contact) and sets its message id.
  virtual void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) = 0;
  // Writes the whole stream into the named preview file of the conversation;
  // false when it could not be written.
  [[nodiscard]] virtual bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact,
                               const XOBRA_CString& fileName,
                               const platform::Ref<platform::storage::IRandomAccessStream>& stream) = 0;
  // Adds the file-sharing record of `session`'s account to the usage
  // statistics.
  virtual void AddFileSharingRecord(XOBRA_IIMSessionCalls* session, const IMStat::FileSharingRecord& record) = 0;
};

// The process-wide settings store as the data model sees it; empty when none
// is installed or the one installed is not a history store.
inline std::shared_ptr<XOBRA_IHistorySettings> XOBRA_GetHistorySettings() {
  return std::dynamic_pointer_cast<XOBRA_IHistorySettings>(XOBRA_GetSettingsValues());
}
