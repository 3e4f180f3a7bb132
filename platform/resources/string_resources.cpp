/*
 * Looks up interface texts in per-language XML tables read from the package. GetString and
 * GetUidStrings walk the list built by Chain, which gets each table from TableFor, where it is
 * loaded on first use and then kept. The list holds pointers into tables_, so the two must be
 * cleared together; adding tables is harmless because std::map does not move its elements.
 */
#include "platform/resources/string_resources.h"

#include <pugixml.hpp>

#include "platform/resources/locale.h"
#include "platform/resources/package_root.h"

namespace platform::resources {

std::map<std::u16string, String> ParseResw(std::string_view xml) {
  std::map<std::u16string, String> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return out;
  for (auto data : doc.child("root").children("data")) {
    const char* name = data.attribute("name").value();
    if (!*name) continue;
    // A repeated name overwrites the earlier text, and an entry without a value element yields the
    // empty text.
    out[std::u16string(String::FromUtf8(name).View())] = String::FromUtf8(data.child("value").child_value());
  }
  return out;
}

ResourceLoader::ResourceLoader(String language) : language_(std::move(language)) {}

ResourceLoader& ResourceLoader::Default() {
  thread_local ResourceLoader loader;
  return loader;
}

const ResourceLoader::Table& ResourceLoader::TableFor(const String& language) {
  std::u16string key(language.View());
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  Table t;
  try {
    std::u16string uri = u"ms-appx:///Resources/" + key + u"/Resources.resw";
    t = ParseResw(ReadPackageFile(uri));
  } catch (const std::exception&) {
    // No table for this language: counts as empty.
  }
  // An empty table is stored as well, so a language without a file is not tried again until
  // ClearCache.
  return tables_.emplace(key, std::move(t)).first->second;
}

const std::vector<const ResourceLoader::Table*>& ResourceLoader::Chain() {
  String active = language_.IsEmpty() ? PreferredLanguage() : language_;
  if (!chain_.empty() && active == chain_language_) return chain_;
  std::vector<String> langs{active};
  auto bare = [](const String& l) {
    auto v = l.View();
    auto dash = v.find(u'-');
    return dash == std::u16string_view::npos ? String() : String(v.substr(0, dash));
  };
  if (auto b = bare(active); !b.IsEmpty()) langs.push_back(b);
  langs.emplace_back(kDefaultLanguage);
  langs.push_back(bare(String(kDefaultLanguage)));
  std::vector<const Table*> out;
  for (const auto& l : langs) {
    // The tag becomes a folder name in TableFor, so one containing a separator or dot is skipped.
    if (l.View().find_first_of(u"/\\.") != std::u16string_view::npos || l.IsEmpty()) continue;
    out.push_back(&TableFor(l));
  }
  chain_ = std::move(out);
  chain_language_ = std::move(active);
  return chain_;
}

String ResourceLoader::GetString(const String& key) {
  std::u16string k(key.View());
  for (auto& c : k) {
    if (c == u'/') c = u'.';
  }
  for (const Table* t : Chain()) {
    // An entry with empty text still ends the search; fallback happens only when the key is
    // absent.
    if (auto it = t->find(k); it != t->end()) return it->second;
  }
  return {};
}

std::vector<std::pair<String, String>> ResourceLoader::GetUidStrings(const String& uid) {
  std::map<std::u16string, String> found;
  std::u16string prefix = std::u16string(uid.View()) + u".";
  for (const Table* t : Chain()) {
    // Keys are sorted, so entries sharing the prefix are adjacent. Its final dot keeps "Ok" from
    // matching "OkButton.Text".
    for (auto it = t->lower_bound(prefix); it != t->end() && it->first.starts_with(prefix); ++it) {
      found.emplace(it->first.substr(prefix.size()), it->second);  // earlier tables win
    }
  }
  std::vector<std::pair<String, String>> out;
  for (auto& [p, v] : found) out.emplace_back(String(p), v);
  return out;
}

}  // namespace platform::resources
