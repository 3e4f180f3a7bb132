// GUI::CSmilesGroup and GUI::CSmilesSet: the smiley groups of one network as
// the picker shows them. A group is one picker page: its smileys in picker
// order and the size of one cell of its grid (48 x 48 unless set). A set is
// every group of a network, in picker order. Each text compiler fills one
// set when it builds its table; the picker, the message input and the
// lexemes only read it. The lists start as new empty observable vectors.
// Bindable (type table, GUI/input/input_types.cpp). UI thread only.
#pragma once

#include <cstdint>

#include "GUI/input/smile.h"
#include "platform/core/collections.h"

namespace GUI {

class CSmilesGroup : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSmilesGroup";
  using SmileList = platform::Vector<platform::Ref<CSmile>>;

  CSmilesGroup() : list_(platform::make<platform::ObservableVector<platform::Ref<CSmile>>>()) {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  const platform::Ref<SmileList>& SmilesList() const { return list_; }
  void SmilesList(platform::Ref<SmileList> v) { list_ = std::move(v); }
  // The cell of the group's grid, in pixels.
  std::uint32_t Width() const { return width_; }
  void Width(std::uint32_t v) { width_ = v; }
  std::uint32_t Height() const { return height_; }
  void Height(std::uint32_t v) { height_ = v; }

 private:
  platform::Ref<SmileList> list_;
  std::uint32_t width_ = 48;
  std::uint32_t height_ = 48;
};

class CSmilesSet : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSmilesSet";
  using GroupList = platform::Vector<platform::Ref<CSmilesGroup>>;

  CSmilesSet() : set_(platform::make<platform::ObservableVector<platform::Ref<CSmilesGroup>>>()) {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  const platform::Ref<GroupList>& Set() const { return set_; }
  void Set(platform::Ref<GroupList> v) { set_ = std::move(v); }

 private:
  platform::Ref<GroupList> set_;
};

}  // namespace GUI
