// GUI::CSearchResultVector: the incrementally loaded result list of a user
// search, the items source of the result list view.
//
// A form hands it a query container (StartSearch); each page is one
// CSearchContactRequest posted through the GUI dispatcher with its own copy
// of the query, "usersearch_position" set to the rows held. The list view
// pulls pages through the incremental-loading contract (HasMoreItems,
// LoadMoreItemsAsync); the forms follow LoadingStarted (IsFirstPage: no row
// yet) and LoadingCompleted (IsError / ErrorText from the answer's
// "usersearch_error_type"; IsFirstPage: the page was its search's first).
//
// Paging always ends: the answer's total ("search_results_total_count")
// becomes MaxItemCount, but a missing or negative total, or a page that
// added no row, sets it to the rows held; a row whose key is already listed
// is not appended again. A new search or Clear cancels the outstanding page
// (the core is not told); that page ends with Count 0 and leaves the loading
// flag and the events to the new search, and its late answer is dropped. An
// expired request ends its page like a cancel. No thread waits for a page:
// the page's end is queued on the UI thread when its request is answered,
// cancelled or expired.
//
// The list interface: GetAt, Size, GetView, IndexOf and iteration act on the
// rows; Append and InsertAt add a row and index it by key (InsertAt past the
// end throws OutOfBoundsException and changes nothing); SetAt, RemoveAt and
// RemoveAtEnd do nothing and report success; Clear empties rows, index,
// query and MaxItemCount and cancels the page (the group choice stays).
// GroupSource replaces the group choice (one list object shared by every
// row) with the groups given, leaving out "not in list" in any letter case;
// null counts as no groups. UI thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "GUI/app/typed_event.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/collections.h"
#include "platform/core/guid.h"
#include "platform/xaml/controls/items.h"

namespace GUI {

class CSearchContactRequest;

class CSearchResultVector : public platform::Object,
                            public platform::xaml::data::IBindableObservableVector,
                            public platform::xaml::data::ISupportIncrementalLoading {
 public:
  using Items = std::vector<platform::Ref<platform::Object>>;
  using GroupList = CSearchContactDataItem::GroupList;
  using LoadOperation = platform::AsyncOperation<platform::xaml::data::LoadMoreItemsResult>;
  static constexpr std::int32_t kFirstPageCount = 10;

  CSearchResultVector();
  ~CSearchResultVector() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSearchResultVector"; }

  // A new search with `query` (kept; each page sends a copy), or with null
  // only Clear.
  void StartSearch(const platform::Ref<CValueContainer>& query);
  // Loads the next page; the count is not used (the core sizes its pages).
  platform::Ref<LoadOperation> LoadMoreItemsAsync(std::uint32_t count) override;
  bool HasMoreItems() override;
  // Cancels the outstanding request, if any.
  void CancelPending();
  // Clear, then nothing more can happen to the list.
  void Dispose();

  // One row per contact of the group, in order; one row for the contact.
  void AddGroup(const platform::Ref<CGroup>& group);
  void AddContact(const platform::Ref<CContact>& contact);
  void RemoveByKey(const platform::String& key);

  // The group choice: write only through the member table (reads null).
  void GroupSource(const platform::Ref<platform::Vector<platform::Ref<CGroup>>>& groups);
  void GroupSource(const CBaseIM::Groups& groups);
  const platform::Ref<GroupList>& GroupItems() const { return group_items_; }

  std::int32_t MaxItemCount() const { return max_item_count_; }
  void MaxItemCount(std::int32_t count) { max_item_count_ = count; }
  const platform::Ref<CValueContainer>& Query() const { return query_; }
  const platform::Guid& PendingRequestId() const { return pending_id_; }
  bool IsLoading() const { return loading_; }

  // The list interface.
  std::uint32_t Size() const override { return static_cast<std::uint32_t>(items_.size()); }
  platform::Ref<platform::Object> GetAt(std::uint32_t index) const override;
  Items::const_iterator begin() const { return items_.begin(); }
  Items::const_iterator end() const { return items_.end(); }
  platform::Ref<platform::Vector<platform::Ref<platform::Object>>> GetView() const;
  bool IndexOf(const platform::Ref<platform::Object>& value, std::uint32_t* index) const;
  void Append(const platform::Ref<platform::Object>& row);
  void InsertAt(std::uint32_t index, const platform::Ref<platform::Object>& row);
  void Clear();
  // No-ops that report success.
  bool SetAt(std::uint32_t index, const platform::Ref<platform::Object>& value);
  bool RemoveAt(std::uint32_t index);
  bool RemoveAtEnd();

  TypedEvent<platform::Ref<CLoadMoreSearchItemsArgs>> LoadingStarted;
  TypedEvent<platform::Ref<CLoadMoreSearchItemsArgs>> LoadingCompleted;

 private:
  friend class CSearchContactRequest;
  // Whether `id` is the request of the page now loading.
  bool IsCurrentRequest(const platform::Guid& id) const { return !(id == platform::Guid()) && id == current_id_; }
  // The answer of the current request: rows, groups and the total.
  std::int32_t TakeAnswer(const platform::Ref<CValueContainer>& answer);
  void OnPageStarted(const platform::Guid& id);
  void OnPageEnded(const platform::Ref<CSearchContactRequest>& request, const platform::Ref<LoadOperation>& operation);
  // Appends (ItemInserted) unless a row of that key is listed; true when
  // appended.
  bool AppendRow(const platform::Ref<CSearchContactDataItem>& row);
  bool AppendContact(const platform::Ref<CContact>& contact);
  // Room for `more` rows in the rows and the index (an answer's rows are
  // appended at once: no regrowth, no rehash of the rows already indexed).
  void ReserveRows(std::size_t more);
  void RaiseVectorChanged(const platform::VectorChangedEventArgs& args);

  Items items_;
  std::unordered_map<platform::String, platform::Ref<platform::Object>> index_;
  std::int32_t max_item_count_ = kFirstPageCount;
  platform::Ref<CValueContainer> query_;
  platform::Guid pending_id_;
  // The request of the page now loading (kept after its answer until the
  // page ends, so a superseded page is told apart).
  platform::Guid current_id_;
  platform::Ref<GroupList> group_items_;
  bool loading_ = false;
  bool disposed_ = false;
};

}  // namespace GUI
