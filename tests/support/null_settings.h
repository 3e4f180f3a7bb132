// A settings store that keeps nothing: every value reads back null, every
// history operation does nothing and answers false, null or empty. Test
// fakes derive from it and override only the operations their test looks at.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/settings/settings_store_interface.h"
#include "platform/storage/random_access_stream.h"

namespace velkin_test {

// Lets code that needs a settings store run with no memory or disk behind it. There are no fields,
// so what goes in through one method can't be seen through another, whatever the order of calls.
// MapSettings builds on this by replacing SetValue and GetValue, and inherits the history methods
// as they are.
class NullSettings : public XOBRA_ISettings {
 public:
  void SetValue(const platform::String&, const platform::Ref<platform::Object>&) override {}
  // The same answer MapSettings gives for a key never written, here even right after a SetValue of
  // that key.
  platform::Ref<platform::Object> GetValue(const platform::String&) override { return nullptr; }

  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>&) override {}
  // The list is left as the caller passed it, neither filled nor cleared, so entries already in it
  // survive the false result.
  bool LoadHistoryMessages(std::int64_t, const XOBRA_CString&, const XOBRA_CString&,
                           XOBRA_CHistoryMessagesList&) override {
    return false;
  }
  bool DeleteHistory(const XOBRA_CString&, const XOBRA_CString&) override { return false; }
  bool SaveHistoryFile(const XOBRA_CString&, const XOBRA_CString&, const XOBRA_CString&,
                       const platform::Ref<platform::storage::IRandomAccessStream>&) override {
    return false;
  }
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t, const XOBRA_CString&,
                                                            const XOBRA_CString&) override {
    return nullptr;
  }
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString&, const XOBRA_CString&,
                                                                       const XOBRA_CString&) override {
    return nullptr;
  }
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>&) override { return false; }
  // Differs from SetHistoryMessageState in its last parameter, a Guid here and a 64-bit integer
  // there; neither calls the other, so a fake has to override the one its test reaches.
  bool SetHistoryMessageStateById(const XOBRA_CString&, const XOBRA_CString&, std::int32_t,
                                  const platform::Guid&) override {
    return false;
  }
  bool SetHistoryMessageState(const XOBRA_CString&, const XOBRA_CString&, std::int32_t, std::int64_t) override {
    return false;
  }
  bool UpdateHistoryMessage(const XOBRA_CString&, const XOBRA_CString&, const platform::Ref<GUI::CValueContainer>&,
                            std::int64_t) override {
    return false;
  }
};

}  // namespace velkin_test
