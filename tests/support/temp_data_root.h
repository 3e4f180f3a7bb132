// A fresh data root for one test: made below a private temporary folder,
// installed with SetDataRoot, and removed (with the folder) afterwards.
#pragma once

#include <filesystem>

#include "platform/storage/data_root.h"
#include "tests/support/temp_folder.h"

namespace velkin_test {

class TempDataRoot {
 public:
  TempDataRoot() : root_(base_.Path() / "root") { platform::storage::SetDataRoot(root_); }
  ~TempDataRoot() { platform::storage::SetDataRoot({}); }
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The data root.
  const std::filesystem::path& Root() const { return root_; }
  // The local folder of the data root.
  std::filesystem::path Local() const { return root_ / "local"; }
  // The folder that holds the root and nothing else: anything else in it
  // escaped the root.
  const std::filesystem::path& Base() const { return base_.Path(); }

 private:
  TempFolder base_;
  std::filesystem::path root_;
};

}  // namespace velkin_test
