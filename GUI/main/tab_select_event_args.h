// GUI::CTabSelectEventArgs: what the tab strip reports when a tab becomes
// active: the new tab's index (its id) and content (its object), and those
// of the tab active before (-1 and null when there was none). The strip
// makes a new one for every report. UI thread only.
#pragma once

#include <cstdint>

#include "platform/core/object.h"

namespace GUI {

class CTabSelectEventArgs : public platform::Object {
 public:
  CTabSelectEventArgs(std::int32_t index, platform::Ref<platform::Object> content, std::int32_t previous_index,
                      platform::Ref<platform::Object> previous_content)
      : index_(index),
        content_(std::move(content)),
        previous_index_(previous_index),
        previous_content_(std::move(previous_content)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CTabSelectEventArgs"; }

  std::int32_t Index() const { return index_; }
  void Index(std::int32_t v) { index_ = v; }
  const platform::Ref<platform::Object>& Content() const { return content_; }
  void Content(platform::Ref<platform::Object> v) { content_ = std::move(v); }
  std::int32_t PreviousIndex() const { return previous_index_; }
  void PreviousIndex(std::int32_t v) { previous_index_ = v; }
  const platform::Ref<platform::Object>& PreviousContent() const { return previous_content_; }
  void PreviousContent(platform::Ref<platform::Object> v) { previous_content_ = std::move(v); }

 private:
  std::int32_t index_;
  platform::Ref<platform::Object> content_;
  std::int32_t previous_index_;
  platform::Ref<platform::Object> previous_content_;
};

}  // namespace GUI
