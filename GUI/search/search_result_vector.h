// GUI::CSearchResultVector: the incrementally loaded result list of a user
// search, the items source of the result list view. This part holds its
// list interface over an inner vector of rows (element access, iteration,
// a read-only copy, index search, Size), MaxItemCount (a plain store) and
// its three events: VectorChanged (raised through RaiseVectorChanged, with
// the list as sender), LoadingStarted and LoadingCompleted. Replacing an
// element, removing one by index and removing the last one through the
// list interface do nothing and report success (the list is changed only
// by the search itself). The search request, paging and appending belong
// to the search screen's logic. UI thread only; GetAt past the end throws
// OutOfBoundsException, as the platform's vectors do.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/app/typed_event.h"
#include "GUI/model/event_args.h"
#include "platform/core/collections.h"
#include "platform/xaml/controls/items.h"

namespace GUI {

class CSearchResultVector : public platform::Object, public platform::xaml::data::IBindableObservableVector {
 public:
  using Items = std::vector<platform::Ref<platform::Object>>;

  CSearchResultVector() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSearchResultVector"; }

  std::int32_t MaxItemCount() const { return max_item_count_; }
  void MaxItemCount(std::int32_t count) { max_item_count_ = count; }

  // The list interface.
  std::uint32_t Size() const override { return static_cast<std::uint32_t>(items_.size()); }
  platform::Ref<platform::Object> GetAt(std::uint32_t index) const override;
  Items::const_iterator begin() const { return items_.begin(); }
  Items::const_iterator end() const { return items_.end(); }
  platform::Ref<platform::Vector<platform::Ref<platform::Object>>> GetView() const;
  bool IndexOf(const platform::Ref<platform::Object>& value, std::uint32_t* index) const;
  // No-ops that report success.
  bool SetAt(std::uint32_t index, const platform::Ref<platform::Object>& value);
  bool RemoveAt(std::uint32_t index);
  bool RemoveAtEnd();

  TypedEvent<platform::Ref<CLoadMoreSearchItemsArgs>> LoadingStarted;
  TypedEvent<platform::Ref<CLoadMoreSearchItemsArgs>> LoadingCompleted;

 protected:
  void RaiseVectorChanged(const platform::VectorChangedEventArgs& args);
  Items items_;

 private:
  std::int32_t max_item_count_ = 0;
};

}  // namespace GUI
