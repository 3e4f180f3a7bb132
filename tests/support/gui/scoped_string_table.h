// A package of string tables for one test: writes
// "Resources/<lang>/Resources.resw" under a temporary package root, points
// the package resolver and the process-wide resource loader at it in the
// given language, and puts both back when it goes out of scope.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources/package_root.h"
#include "platform/resources/string_resources.h"
#include "tests/support/temp_folder.h"

namespace velkin_test {

class ScopedStringTable {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;  // key, UTF-8 text

  explicit ScopedStringTable(const std::u16string& language = u"en-US") {
    platform::resources::SetPackageRoot(folder_.Path());
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    SetLanguage(language);
  }
  ~ScopedStringTable() {
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::SetPackageRoot({});
    platform::resources::ResourceLoader::Default().ClearCache();
  }
  ScopedStringTable(const ScopedStringTable&) = delete;
  ScopedStringTable& operator=(const ScopedStringTable&) = delete;

  // Writes (replaces) the table of `language` ("en-US").
  void Write(const std::string& language, const Entries& entries) {
    std::filesystem::create_directories(folder_.Path() / "Resources" / language);
    std::ofstream out(folder_.Path() / "Resources" / language / "Resources.resw");
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>";
    for (const auto& [key, text] : entries) out << "<data name=\"" << key << "\"><value>" << text << "</value></data>";
    out << "</root>";
    platform::resources::ResourceLoader::Default().ClearCache();
  }
  // Copies the program's built package (views, pictures, data files; a
  // few MB) under this table's root, all but the string tables this object
  // writes, for tests that build controls with views. Copies, not links: a
  // package address never leads out of the root.
  void CopyThePackage() {
    platform::resources::SetPackageRoot({});
    const std::filesystem::path package = platform::resources::PackageRoot();
    platform::resources::SetPackageRoot(folder_.Path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package)) {
      const auto relative = std::filesystem::relative(entry.path(), package);
      const auto target = folder_.Path() / relative;
      if (entry.is_directory()) {
        std::filesystem::create_directories(target);
      } else if (relative.filename() != "Resources.resw") {
        std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
      }
    }
  }
  void SetLanguage(const std::u16string& language) {
    platform::resources::ResourceLoader::Default().Language(platform::String(language));
    platform::resources::ResourceLoader::Default().ClearCache();
  }
  const std::filesystem::path& Root() const { return folder_.Path(); }

 private:
  TempFolder folder_;
  platform::String saved_language_;
};

}  // namespace velkin_test
