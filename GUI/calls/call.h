// GUI::CCall: one call of the call screens: its id, its state (1 incoming,
// 5 terminated) and the contact it is with (held weakly: a call never keeps
// a contact alive). Only the members that the GUI's present code uses are
// declared here; the call screens add the rest. UI thread only; nothing
// throws.
#pragma once

#include <cstdint>

#include "GUI/model/contact.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace GUI {

class CCall : public platform::Object {
 public:
  // Call states the model reads.
  static constexpr std::int32_t kStateIncoming = 1;
  static constexpr std::int32_t kStateTerminated = 5;

  CCall() = default;
  CCall(platform::Guid id, std::int32_t state) : id_(id), state_(state) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CCall"; }

  const platform::Guid& Id() const { return id_; }
  void Id(const platform::Guid& id) { id_ = id; }
  std::int32_t State() const { return state_; }
  void State(std::int32_t state) { state_ = state; }
  // The contact of the call; null once it is gone or when none was set.
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::WeakRef<CContact>& contact) { contact_ = contact; }

 private:
  platform::Guid id_{};
  std::int32_t state_ = 0;
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
