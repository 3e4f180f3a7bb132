// A fresh data root for one test: made below a private temporary folder,
// installed with SetDataRoot, and removed (with the folder) afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/storage/data_root.h"

namespace velkin_test {

class TempDataRoot {
 public:
  TempDataRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velkin-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    base_ = made ? std::filesystem::path(made) : std::filesystem::path();
    root_ = base_ / "root";
    platform::storage::SetDataRoot(root_);
  }
  ~TempDataRoot() {
    platform::storage::SetDataRoot({});
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The data root.
  const std::filesystem::path& Root() const { return root_; }
  // The folder that holds the root and nothing else: anything else in it
  // escaped the root.
  const std::filesystem::path& Base() const { return base_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
};

}  // namespace velkin_test
