/*
 * Two key/value stores over the application's settings containers, each holding the container
 * reference it took in its constructor. The local class boxes a text as a platform string, while
 * the roaming class compresses it and boxes the bytes, so each GetString accepts only the kind its
 * own SetString writes. Reads turn a std::exception other than std::bad_alloc into an empty text
 * or null, whereas writes have no handler and let it pass to the caller.
 */
#include "core/dispatcher/settings/simple_settings.h"

#include <exception>
#include <new>
#include <vector>

#include "core/dispatcher/settings/settings_compression.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"

// ---- XOBRA_CWinRTSimpleSettings ----

XOBRA_CWinRTSimpleSettings::XOBRA_CWinRTSimpleSettings()
    : m_container(platform::storage::ApplicationData::Current()->LocalSettings()) {}

XOBRA_CWinRTSimpleSettings::~XOBRA_CWinRTSimpleSettings() = default;

void XOBRA_CWinRTSimpleSettings::SetString(const XOBRA_CString& key, const XOBRA_CString& value) {
  m_container->Values()->Insert(key.ToPlatformString(), platform::box(value.ToPlatformString()));
}

XOBRA_CString XOBRA_CWinRTSimpleSettings::GetString(const XOBRA_CString& key) {
  // std::bad_alloc derives from std::exception, so its handler has to come first; in the other
  // order, running out of memory would read as an absent text.
  try {
    platform::Ref<platform::Object> value = m_container->Values()->Lookup(key.ToPlatformString());
    // SetValue can put any boxed kind under the same key, so the kind is tested before unboxing.
    if (!platform::is_box_of<platform::String>(value)) return XOBRA_CString();
    return XOBRA_CString(platform::unbox<platform::String>(value).View());
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return XOBRA_CString();
  }
}

void XOBRA_CWinRTSimpleSettings::SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) {
  m_container->Values()->Insert(key, value);
}

platform::Ref<platform::Object> XOBRA_CWinRTSimpleSettings::GetValue(const platform::String& key) {
  try {
    // The kind is not checked here, so the caller has to test the box before unboxing it.
    return m_container->Values()->Lookup(key);
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ---- XOBRA_CWinRTRoamingSettings ----

XOBRA_CWinRTRoamingSettings::XOBRA_CWinRTRoamingSettings()
    : m_container(platform::storage::ApplicationData::Current()->RoamingSettings()) {}

XOBRA_CWinRTRoamingSettings::~XOBRA_CWinRTRoamingSettings() = default;

void XOBRA_CWinRTRoamingSettings::SetString(const XOBRA_CString& key, const XOBRA_CString& value) {
  std::optional<XOBRA_ByteArray> compressed = XOBRA_CompressString(value);
  if (!compressed) {
    // No result for an empty text is not a failure: emplace() then makes a zero-length array, and
    // the insert below still replaces an older text.
    if (!value.IsEmpty()) return;  // the compressor failed: keep what is stored
    compressed.emplace();
  }
  m_container->Values()->Insert(key.ToPlatformString(), platform::box(std::move(*compressed)));
}

XOBRA_CString XOBRA_CWinRTRoamingSettings::GetString(const XOBRA_CString& key) {
  try {
    platform::Ref<platform::Object> value = m_container->Values()->Lookup(key.ToPlatformString());
    if (!platform::is_box_of<XOBRA_ByteArray>(value)) return XOBRA_CString();
    const XOBRA_ByteArray& bytes = platform::unbox<XOBRA_ByteArray>(value);
    XOBRA_CString text;
    // A failed decompression answers with a fresh empty string instead of `text`, so partial
    // output cannot reach the caller.
    if (!XOBRA_DecompressString(bytes, text) || text.IsEmpty()) return XOBRA_CString();
    return text;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    return XOBRA_CString();
  }
}

void XOBRA_CWinRTRoamingSettings::SetValue(const platform::String&, const platform::Ref<platform::Object>&) {}

platform::Ref<platform::Object> XOBRA_CWinRTRoamingSettings::GetValue(const platform::String&) { return nullptr; }
