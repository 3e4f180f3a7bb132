// String resources of the package: one ".resw"-shaped XML table per language
// at "Resources/<lang>/Resources.resw" under the package root
// (<root><data name="key"><value>text</value></data>...</root>).
//
// ResourceLoader looks a key up in the active language's table, then in the
// default language's ("en-US"); a language tag also tries its bare language
// ("ru-RU" -> "ru"). The active language is the user's first preferred
// language (platform/resources/locale.h) unless set. A key that no table
// holds answers the empty string (the GUI shows nothing rather than
// failing). Keys of markup texts are "Uid.Property" in the table and are
// asked as "Uid/Property" or "Uid.Property".
// Tables are read once per loader and language, bounded in size; a missing
// or malformed table counts as empty. Threading: one loader per thread (the
// UI thread); no locks. Failures: none thrown.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/string.h"

namespace platform::resources {

inline constexpr std::u16string_view kDefaultLanguage = u"en-US";

class ResourceLoader {
 public:
  // `language` empty: the user's preferred language.
  explicit ResourceLoader(String language = {});
  // A copy or a moved-to loader builds its own look-up chain (the chain
  // points into the tables of the loader that built it).
  ResourceLoader(const ResourceLoader& other) : language_(other.language_), tables_(other.tables_) {}
  ResourceLoader(ResourceLoader&& other) noexcept
      : language_(std::move(other.language_)), tables_(std::move(other.tables_)) {
    other.ClearCache();
  }
  ResourceLoader& operator=(const ResourceLoader& other) {
    if (this != &other) {
      ClearCache();
      language_ = other.language_;
      tables_ = other.tables_;
    }
    return *this;
  }
  ResourceLoader& operator=(ResourceLoader&& other) noexcept {
    if (this != &other) {
      ClearCache();
      language_ = std::move(other.language_);
      tables_ = std::move(other.tables_);
      other.ClearCache();
    }
    return *this;
  }
  const String& Language() const { return language_; }
  void Language(String language) { language_ = std::move(language); }

  String GetString(const String& key);
  // Every "Uid.Property" entry of `uid` as (Property, text), active language
  // first, fallbacks filling the properties it lacks.
  std::vector<std::pair<String, String>> GetUidStrings(const String& uid);

  // The loader of the process's UI (its language follows the environment).
  static ResourceLoader& Default();
  // Forgets the tables read so far (they are read again on the next
  // lookup): after the package root moved, or in tests.
  void ClearCache() {
    chain_.clear();
    chain_language_ = String();
    tables_.clear();
  }

 private:
  using Table = std::map<std::u16string, String>;
  const Table& TableFor(const String& language);
  // The tables a look-up goes through, active language first; kept while
  // the active language stays the same.
  const std::vector<const Table*>& Chain();

  String language_;
  std::map<std::u16string, Table> tables_;
  String chain_language_;
  std::vector<const Table*> chain_;
};

// Parses one table (for tests and the fuzzer); malformed input gives what
// was read before the fault, never a throw.
std::map<std::u16string, String> ParseResw(std::string_view xml);

}  // namespace platform::resources
