// The core's two persistent key/value stores: the local settings container,
// which stays on the device, and the roaming container, which the platform
// copies between the user's devices. ISimpleSettings is the small interface
// through which the settings store reaches both.
//
// Local: texts and any boxed value are stored as given. Roaming: only texts,
// each stored compressed as an array of unsigned 8-bit values; SetValue does
// nothing and GetValue answers null there.
//
// Reading never throws: an absent key, a value of another kind, an
// undecodable roaming value or a platform failure reads as the empty text or
// null. Writing lets the platform's failure reach the caller. No class here
// takes a lock: the settings store calls them under its own.
#pragma once

#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/settings_container.h"

class ISimpleSettings {
 public:
  virtual void SetString(const XOBRA_CString& key, const XOBRA_CString& value) = 0;
  virtual XOBRA_CString GetString(const XOBRA_CString& key) = 0;
  virtual void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) = 0;
  virtual platform::Ref<platform::Object> GetValue(const platform::String& key) = 0;
  virtual ~ISimpleSettings() = default;
};

// The local settings container of the current application.
class XOBRA_CWinRTSimpleSettings : public ISimpleSettings {
 public:
  XOBRA_CWinRTSimpleSettings();
  ~XOBRA_CWinRTSimpleSettings() override;

  // Inserts or replaces the key with the text as a string value.
  void SetString(const XOBRA_CString& key, const XOBRA_CString& value) override;
  // The stored string; empty when absent, not a string, or on failure.
  XOBRA_CString GetString(const XOBRA_CString& key) override;
  // Inserts or replaces the key with the value object as given.
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override;
  // The stored value; null when absent or on failure.
  platform::Ref<platform::Object> GetValue(const platform::String& key) override;

 private:
  platform::Ref<platform::storage::ApplicationDataContainer> m_container;
};

// The settings store's local container.
class XOBRA_CSimpleSettings : public XOBRA_CWinRTSimpleSettings {};

// The roaming settings container of the current application.
class XOBRA_CWinRTRoamingSettings : public ISimpleSettings {
 public:
  XOBRA_CWinRTRoamingSettings();
  ~XOBRA_CWinRTRoamingSettings() override;

  // Stores the compressed text as an array of unsigned 8-bit values; the
  // empty text is stored as an empty array. When a non-empty text cannot be
  // compressed, the key keeps its earlier value (an empty array would read
  // back as "nothing stored" and lose it).
  void SetString(const XOBRA_CString& key, const XOBRA_CString& value) override;
  // The decompressed text; empty when absent, not a byte array, not
  // decompressible, or on failure.
  XOBRA_CString GetString(const XOBRA_CString& key) override;
  // Does nothing.
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override;
  // Always null.
  platform::Ref<platform::Object> GetValue(const platform::String& key) override;

 private:
  platform::Ref<platform::storage::ApplicationDataContainer> m_container;
};

// The settings store's roaming container.
class XOBRA_CRoamingSettings : public XOBRA_CWinRTRoamingSettings {};
