/*
 * Looks up user-visible texts and turns a failed lookup into empty text.
 */
#include "GUI/app/resource_texts.h"

#include <exception>
#include <new>

#include "platform/resources/string_resources.h"

platform::String LoadResourceString(const platform::String& key) {
  if (key.IsEmpty()) return {};
  try {
    return platform::resources::ResourceLoader::Default().GetString(key);
  } catch (const std::bad_alloc&) {
    // Must stay ahead of the next handler: bad_alloc derives from std::exception and would
    // otherwise end up as empty text.
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

XOBRA_CString LoadResourceCString(const XOBRA_CString& key) {
  const char16_t* text = key.GetString();
  if (text == nullptr) return XOBRA_CString();
  platform::String value = LoadResourceString(platform::String(text));
  return XOBRA_CString(value.View());
}
