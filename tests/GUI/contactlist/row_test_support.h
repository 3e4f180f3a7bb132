// Shared by the row suites: a drop of a dragged row as the contact list
// makes it, and the move requests among what reached the core.
#pragma once

#include <cstddef>
#include <vector>

#include "GUI/app/gui_request.h"
#include "GUI/contactlist/contact_data_item.h"
#include "core/runtime/containers/value_container.h"
#include "tests/GUI/model/model_test_support.h"

namespace row_test {

// Drag data holding `dragged` under the row key (no entry without
// `with_key`), Handled set beforehand so a handler's clearing shows.
inline platform::Ref<platform::xaml::input::DragEventArgs> DropOf(const platform::Ref<platform::Object>& dragged,
                                                                   bool with_key = true) {
  auto data = platform::make<GUI::CValueContainer>();
  if (with_key) data->SetValue(GUI::CContactDataItem::kDragDataKey, dragged);
  auto e = platform::make<platform::xaml::input::DragEventArgs>();
  e->Data(data);
  e->Handled(true);
  return e;
}

inline std::size_t CountMoves(const std::vector<platform::Ref<GUI::CValueContainer>>& sent) {
  std::size_t moves = 0;
  for (const auto& request : sent) {
    if (model_test::TextAt(request, GUI::kGuiRequestType) == u"gui_request_type_move_contact") ++moves;
  }
  return moves;
}

}  // namespace row_test
