// Shared pieces of the history suites: a fresh data root per test, a settings
// store that forwards to a history store under a re-entrant lock (as the real
// one does) and records how it was used, and helpers that spell out stored
// bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/history/history.h"
#include "core/model/history/history_message.h"
#include "platform/storage/random_access_stream.h"
#include "tests/support/null_settings.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/hex_bytes.h"

namespace history_test {

// A fresh data root below a private temporary folder, removed afterwards.
class TempDataRoot : public velkin_test::TempDataRoot {
 public:
  std::filesystem::path HistoryFolder() const { return Local() / "History"; }
};

// The settings store as the history records and the helpers see it: values
// in memory, history calls forwarded to a real XOBRA_CHistory under a
// recursive lock.
class FakeSettings : public velkin_test::NullSettings {
 public:
  FakeSettings() : history(std::make_shared<XOBRA_CHistory>()) {}

  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    Guard g(*this);
    ++setValueCalls;
    values[key.Str()] = value;
  }
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    Guard g(*this);
    ++getValueCalls;
    auto it = values.find(key.Str());
    return it == values.end() ? nullptr : it->second;
  }
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    Guard g(*this);
    history->AddMessage(record);
  }
  bool LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account, const XOBRA_CString& contact,
                           XOBRA_CHistoryMessagesList& list) override {
    Guard g(*this);
    const int count = position == -1 ? XOBRA_CHistory::kFirstPageSize : XOBRA_CHistory::kNextPageSize;
    return history->GetMessages(position, account, contact, count, list);
  }
  bool DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) override {
    Guard g(*this);
    return history->DeleteConversation(account, contact);
  }
  bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& fileName,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    Guard g(*this);
    ++saveFileCalls;
    return history->SavePreview(account, contact, fileName, stream);
  }
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t position, const XOBRA_CString& account,
                                                            const XOBRA_CString& contact) override {
    Guard g(*this);
    XOBRA_CHistoryMessagesList list;
    history->GetMessage(position, account, contact, 1, list);
    return list.size() == 1 ? list.front() : nullptr;
  }
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString& account,
                                                                       const XOBRA_CString& contact,
                                                                       const XOBRA_CString& fileName) override {
    Guard g(*this);
    return history->OpenPreview(account, contact, fileName);
  }
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    Guard g(*this);
    return history->UpdateMessage(record);
  }
  bool SetHistoryMessageStateById(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                  const platform::Guid& operationGuid) override {
    Guard g(*this);
    return history->SetStateByGuid(account, contact, state, operationGuid);
  }
  bool SetHistoryMessageState(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                              std::int64_t position) override {
    Guard g(*this);
    return history->SetStateAt(account, contact, state, position);
  }
  bool UpdateHistoryMessage(const XOBRA_CString& account, const XOBRA_CString& contact,
                            const platform::Ref<GUI::CValueContainer>& values, std::int64_t position) override {
    Guard g(*this);
    return history->UpdateAt(account, contact, values, position);
  }

  std::shared_ptr<XOBRA_CHistory> history;
  std::map<std::u16string, platform::Ref<platform::Object>> values;
  int getValueCalls = 0;
  int setValueCalls = 0;
  int saveFileCalls = 0;
  int depth = 0;
  int maxDepth = 0;  // deepest nesting of the lock seen

 private:
  struct Guard {
    explicit Guard(FakeSettings& s) : s(s), lock(s.mutex) { s.maxDepth = std::max(s.maxDepth, ++s.depth); }
    ~Guard() { --s.depth; }
    FakeSettings& s;
    std::unique_lock<std::recursive_mutex> lock;
  };
  std::recursive_mutex mutex;
};

// Installs a FakeSettings as the process-wide store for one scope.
class ScopedSettings {
 public:
  ScopedSettings() : settings(std::make_shared<FakeSettings>()) { previous_ = XOBRA_SetSettings(settings); }
  ~ScopedSettings() { XOBRA_SetSettings(previous_); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

  std::shared_ptr<FakeSettings> settings;

 private:
  std::shared_ptr<XOBRA_ISettings> previous_;
};

// Byte spelling helpers for expected stored forms (little-endian).
using velkin_test::Bytes;

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline Bytes LE(std::uint64_t value, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
inline Bytes BE32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}
// An LPSW of ASCII or UTF-16 text.
inline Bytes Lpsw(std::u16string_view text) {
  Bytes out = LE(text.size() * 2, 4);
  for (char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}
// A fixed text field of `size` bytes holding a text that fits.
inline Bytes Fixed(std::u16string_view text, int size) {
  Bytes out = LE(static_cast<std::uint32_t>(size), 4);
  Bytes inner = Lpsw(text);
  inner.resize(static_cast<std::size_t>(size), 0);
  Append(out, inner);
  return out;
}

// The bytes a record writes.
inline Bytes Serialize(const XOBRA_CHistoryMessage& record) {
  XOBRA_CReaderWriter rw;
  record.Write(rw);
  const int n = rw.GetWritePosition();
  return n > 0 ? Bytes(rw.DataAt(0), rw.DataAt(0) + n) : Bytes();
}

// A reader-writer holding `bytes`, positioned at the start.
inline std::unique_ptr<XOBRA_CReaderWriter> Reader(const Bytes& bytes) {
  auto rw = std::make_unique<XOBRA_CReaderWriter>();
  if (!bytes.empty()) rw->Write(bytes.data(), static_cast<int>(bytes.size()));
  return rw;
}

// Reads a stored form back the way the history store does: header, class by
// type, body.
inline std::shared_ptr<XOBRA_CHistoryMessage> Parse(const Bytes& bytes) {
  auto rw = Reader(bytes);
  XOBRA_CHistoryMessage::Header header;
  if (!header.Read(*rw)) return nullptr;
  auto record = XOBRA_CHistoryMessage::Create(header.m_type);
  if (!record) return nullptr;
  record->m_header = header;
  if (!record->Read(*rw)) return nullptr;
  return record;
}

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::vector<std::uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::uint8_t buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace history_test
