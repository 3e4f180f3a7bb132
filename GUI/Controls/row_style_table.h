// GUI::RowStyleTable: the row Styles a templated list or grid knows by name.
// The owner registers every Style its rows name before the rows are shown;
// a later registration under a name replaces the earlier one, and a name
// nobody registered answers null (the container then gets no Style).
// Names compare as exact strings. UI thread only; no failures.
#pragma once

#include <unordered_map>

#include "platform/core/string.h"
#include "platform/xaml/style.h"

namespace GUI {

class RowStyleTable {
 public:
  void Add(const platform::String& name, platform::Ref<platform::xaml::Style> style) {
    styles_[name] = std::move(style);
  }
  platform::Ref<platform::xaml::Style> Find(const platform::String& name) const {
    auto it = styles_.find(name);
    return it == styles_.end() ? nullptr : it->second;
  }
  void Clear() { styles_.clear(); }

 private:
  std::unordered_map<platform::String, platform::Ref<platform::xaml::Style>> styles_;
};

}  // namespace GUI
