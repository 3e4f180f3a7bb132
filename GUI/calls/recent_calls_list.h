// GUI::RecentCallsList: the account's list of recent calls, made once per
// account by its CIMActiveControls with the account's login as the list's
// name. Only the members that the account model uses so far are declared
// here; the call screens add the rest. It is a user control (the main
// screen shows it beside the call tab and sizes it). Rows: newest first;
// ItemsCount counts them and LastCall is the first (null when empty).
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/calls/recent_call_data_item.h"
#include "platform/xaml/controls/control.h"

#include "platform/core/object.h"

namespace GUI {

class RecentCallsList : public platform::xaml::controls::UserControl {
 public:
  explicit RecentCallsList(platform::String list_name) : list_name_(std::move(list_name)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.RecentCallsList"; }
  const platform::String& ListName() const { return list_name_; }

  // A new latest call (placed first).
  void AddCall(const platform::Ref<CRecentCallDataItem>& row) {
    if (row) rows_.insert(rows_.begin(), row);
  }
  std::int32_t ItemsCount() const { return static_cast<std::int32_t>(rows_.size()); }
  platform::Ref<CRecentCallDataItem> LastCall() const { return rows_.empty() ? nullptr : rows_.front(); }

 private:
  platform::String list_name_;
  std::vector<platform::Ref<CRecentCallDataItem>> rows_;
};

}  // namespace GUI
