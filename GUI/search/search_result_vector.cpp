/*
 * Holds the rows of a user search as an observable list that loads page by page. StartSearch
 * stores the query and asks for the first page; LoadMoreItemsAsync sends a request whose answer
 * comes back through TakeAnswer, which appends rows and sets how far paging goes, and then
 * OnPageEnded raises the event and completes the operation. Two ids steer this: current_id_ names
 * the page whose answer and events still count, pending_id_ the request that can still be
 * cancelled. Rows are kept twice, in order in items_ and by key in index_, and both must change
 * together.
 */
#include "GUI/search/search_result_vector.h"

#include <algorithm>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/im_container.h"
#include "GUI/search/search_contact_request.h"
#include "platform/core/box.h"
#include "platform/text/case_map.h"
#include "platform/ui/core_dispatcher.h"

namespace GUI {

using platform::Guid;
using platform::Ref;
using platform::String;

namespace {

// The error types of an answer and the resource keys of their texts.
struct ErrorText {
  const char16_t* type;
  const char16_t* key;
};
// A type missing from this table still marks the page as an error, but leaves its text unset.
constexpr ErrorText kErrorTexts[] = {
    {u"usersearch_error_not_found", u"user_search_no_results_found"},
    {u"usersearch_error_wrong_request", u"user_search_wrong_request"},
    {u"usersearch_error_generic", u"user_search_generic_error"},
};

// A page's own copy of the query: the top-level keys (values are shared;
// the list never changes them).
Ref<CValueContainer> CopyOf(const Ref<CValueContainer>& query) {
  auto copy = platform::make<CValueContainer>();
  for (auto pair = query->First(); pair; pair = query->Next()) copy->SetValue(pair->Key(), pair->Value());
  return copy;
}

}  // namespace

CSearchResultVector::CSearchResultVector() : group_items_(platform::make<GroupList>()) {}

CSearchResultVector::~CSearchResultVector() = default;

// --- the search ---

void CSearchResultVector::StartSearch(const Ref<CValueContainer>& query) {
  // Clear also drops the old query and the page under way, so it must come before the new values
  // are stored. A null query thus just empties the list.
  Clear();
  if (!query || disposed_) return;
  max_item_count_ = kFirstPageCount;
  query_ = query;
  LoadMoreItemsAsync(kFirstPageCount)->Completed([](const Ref<LoadOperation>&, platform::AsyncStatus) {});
}

Ref<CSearchResultVector::LoadOperation> CSearchResultVector::LoadMoreItemsAsync(std::uint32_t) {
  auto operation = LoadOperation::Create();
  if (disposed_ || !query_) {
    // The operation is completed at once with zero rows, so a caller waiting on it is not left
    // hanging.
    operation->Complete({0});
    return operation;
  }
  // One page loads at a time: the earlier request is cancelled, and the new current_id_ below
  // makes the list refuse its answer should it still arrive.
  CancelPending();
  loading_ = true;
  auto request = platform::make<CSearchContactRequest>(Ref<CSearchResultVector>(this));
  auto data = CopyOf(query_);
  // The position is the number of rows held: 0 for the first page, 20 when 20 rows are already in
  // the list.
  data->SetValue(u"usersearch_position", platform::box<std::int32_t>(static_cast<std::int32_t>(items_.size())));
  request->Query(data);
  pending_id_ = current_id_ = request->Id();
  request_support::SendLater(request);

  // The start of the page, then its end once the request is answered,
  // cancelled or expired: both on later turns of the UI thread.
  auto ui = platform::ui::CoreDispatcher::GetForCurrentThread();
  // The callbacks hold the list weakly but the operation strongly, so the operation can be
  // completed even after the list is gone.
  platform::WeakRef<CSearchResultVector> weak(this);
  const Guid id = request->Id();
  auto started = [weak, id] {
    if (auto self = weak.Resolve()) self->OnPageStarted(id);
  };
  if (ui) {
    ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, started);
  } else {
    started();
  }
  request->OnResultSet([weak, ui, operation](const Ref<CSearchContactRequest>& ended) {
    if (!ended) {
      operation->Complete({0});
      return;
    }
    auto end = [weak, ended, operation] {
      auto self = weak.Resolve();
      if (!self) {
        operation->Complete({0});
        return;
      }
      self->OnPageEnded(ended, operation);
    };
    // After the dispatcher has shut down a posted call might not run, so the page is ended
    // directly.
    if (ui && !ui->IsShutDown()) {
      ui->RunAsync(platform::ui::CoreDispatcherPriority::Normal, end);
    } else {
      end();
    }
  });
  return operation;
}

bool CSearchResultVector::HasMoreItems() {
  // With a total of 45 this is true at 20 rows and false at 45. The loading_ test keeps the view
  // from asking again while a page is under way.
  return !disposed_ && static_cast<std::uint32_t>(items_.size()) < static_cast<std::uint32_t>(max_item_count_) &&
         query_ && !loading_;
}

void CSearchResultVector::CancelPending() {
  if (pending_id_ == Guid()) return;
  // The id is copied because pending_id_ may already name the next request when the posted call
  // runs. Clearing the member first makes a second cancel do nothing.
  const Guid id = pending_id_;
  pending_id_ = Guid();
  std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher();
  if (!gui) return;
  gui->Execute([id] {
    std::shared_ptr<CGUIDispatcherBase> dispatcher = GetGUIDispatcher();
    if (!dispatcher) return;
    if (Ref<CRequestList> list = dispatcher->GetRequestList()) {
      CancelGuiRequest(*list, id, dispatcher->GetRootDispatcher());
    }
  });
}

void CSearchResultVector::Dispose() {
  if (disposed_) return;
  Clear();
  disposed_ = true;
}

void CSearchResultVector::OnPageStarted(const Guid& id) {
  // This runs on a later turn, when the page may already have been cleared or superseded; no start
  // is announced then.
  if (!IsCurrentRequest(id)) return;
  auto args = platform::make<CLoadMoreSearchItemsArgs>();
  args->IsFirstPage(items_.empty());
  LoadingStarted.invoke(Ref<platform::Object>(this), args);
}

void CSearchResultVector::OnPageEnded(const Ref<CSearchContactRequest>& request,
                                      const Ref<LoadOperation>& operation) {
  // Read before the ids are reset below, since the count reported at the end depends on it too.
  const bool current = IsCurrentRequest(request->Id());
  if (pending_id_ == request->Id()) pending_id_ = Guid();
  if (current) {
    current_id_ = Guid();
    // Reset before LoadingCompleted is raised, so a handler that asks HasMoreItems sees the page
    // as finished.
    loading_ = false;
    auto args = platform::make<CLoadMoreSearchItemsArgs>();
    const Ref<CValueContainer>& data = request->DataContainer();
    if (request_support::HasValue(data, u"usersearch_error_type")) {
      args->IsError(true);
      const auto type = request_support::ReadString(data, u"usersearch_error_type");
      for (const ErrorText& e : kErrorTexts) {
        if (type && *type == e.type) args->ErrorText(LoadResourceString(e.key));
      }
    }
    // The page's rows are already in the list here: 20 held and 20 received means the first page,
    // 40 held and 20 received a later one. An empty list with nothing received also counts as the
    // first.
    args->IsFirstPage(items_.size() == static_cast<std::size_t>(request->ReceivedCount()));
    LoadingCompleted.invoke(Ref<platform::Object>(this), args);
  }
  const std::uint32_t count = current ? static_cast<std::uint32_t>(request->ReceivedCount()) : 0;
  operation->Complete({count});
}

std::int32_t CSearchResultVector::TakeAnswer(const Ref<CValueContainer>& answer) {
  std::int32_t appended = 0;
  std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher();
  Ref<CIMContainer> ims = gui ? gui->GetIMContainer() : nullptr;
  Ref<CGroup> group = ims && answer ? ims->OnSearchResults(answer) : nullptr;
  if (group) {
    // The choices are refilled in place in the vector that the rows share, so rows of earlier
    // pages get them as well.
    GroupSource(ims->GetNativeGroups(answer));
    if (auto contacts = group->GetContacts()) {
      ReserveRows(contacts->Size());
      for (std::uint32_t i = 0; i < contacts->Size(); ++i) {
        if (AppendContact(contacts->GetAt(i))) ++appended;
      }
    }
    // The rows hold their own references to the contacts, so emptying the group does not take them
    // away.
    group->Clear();
  }
  // The total decides how far the view pages, but paging always ends: no
  // total, a negative one, or a page that added nothing stops at the rows
  // held.
  const auto total = answer ? platform::try_unbox<std::int32_t>(answer->GetValue(u"search_results_total_count"))
                            : std::nullopt;
  const auto held = static_cast<std::int32_t>(items_.size());
  // With a total of 57, a first page of 20 new rows gives 57 and paging goes on. If the next page
  // brings only known contacts, the limit becomes the 20 held and HasMoreItems turns false.
  max_item_count_ = (!total || *total < 0 || appended == 0) ? held : *total;
  return appended;
}

// --- rows ---

void CSearchResultVector::ReserveRows(std::size_t more) {
  // Grown at least twofold, so that pages of a few rows each do not copy
  // the rows held at every page.
  const std::size_t need = items_.size() + more;
  // For example, with 20 rows held at capacity 20 and 5 more to come, need is 25 and room for 40
  // is reserved.
  if (items_.capacity() < need) items_.reserve(std::max(need, items_.capacity() * 2));
  // The product is the number of entries the hash table takes before it must rehash.
  if (static_cast<float>(need) > static_cast<float>(index_.bucket_count()) * index_.max_load_factor()) {
    index_.reserve(std::max(need, index_.size() * 2));
  }
}

void CSearchResultVector::AddGroup(const Ref<CGroup>& group) {
  if (!group) return;
  auto contacts = group->GetContacts();
  if (!contacts) return;
  for (std::uint32_t i = 0; i < contacts->Size(); ++i) AddContact(contacts->GetAt(i));
}

void CSearchResultVector::AddContact(const Ref<CContact>& contact) { static_cast<void>(AppendContact(contact)); }

bool CSearchResultVector::AppendContact(const Ref<CContact>& contact) {
  if (!contact) return false;
  auto row = platform::make<CSearchContactDataItem>();
  row->Contact(contact);
  row->GroupItems(group_items_);
  return AppendRow(row);
}

bool CSearchResultVector::AppendRow(const Ref<CSearchContactDataItem>& row) {
  const String key = row->GetKey();
  // A key already held is refused without a notice, so a contact found again on a later page does
  // not appear twice. Rows without a contact share the empty key, so just one of them can be
  // appended.
  if (index_.count(key) != 0) return false;
  items_.push_back(row);
  index_[key] = row;
  // Raised after both stores are updated, so a listener finds the new row in place.
  RaiseVectorChanged({platform::CollectionChange::ItemInserted, static_cast<std::uint32_t>(items_.size() - 1)});
  return true;
}

void CSearchResultVector::RemoveByKey(const String& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return;
  // The index gives the row but not its position, which the change notice needs, hence the linear
  // search.
  auto it = std::find(items_.begin(), items_.end(), found->second);
  if (it == items_.end()) return;
  const auto position = static_cast<std::uint32_t>(it - items_.begin());
  items_.erase(it);
  index_.erase(found);
  RaiseVectorChanged({platform::CollectionChange::ItemRemoved, position});
}

void CSearchResultVector::GroupSource(const Ref<platform::Vector<Ref<CGroup>>>& groups) {
  CBaseIM::Groups list;
  if (groups) {
    for (std::uint32_t i = 0; i < groups->Size(); ++i) list.push_back(groups->GetAt(i));
  }
  // A null vector arrives here as an empty list and so clears the choices.
  GroupSource(list);
}

void CSearchResultVector::GroupSource(const CBaseIM::Groups& groups) {
  if (groups.empty() && group_items_->Size() == 0) return;
  group_items_->Clear();
  for (const Ref<CGroup>& group : groups) {
    if (!group) continue;
    const std::u16string nick = platform::text::ToLower(group->Nick().View());
    // Skipped groups shift the choices: from Friends, Not in List and Work, the entry for Work
    // gets index 1, so an index here is not a position in the source groups.
    if (nick == u"not in list") continue;
    auto entry = platform::make<CGroupDataSource>();
    entry->Group(group);
    group_items_->Append(entry);
  }
}

// --- the list interface ---

Ref<platform::Object> CSearchResultVector::GetAt(std::uint32_t index) const {
  if (index >= items_.size()) throw platform::OutOfBoundsException();
  return items_[index];
}

Ref<platform::Vector<Ref<platform::Object>>> CSearchResultVector::GetView() const {
  return platform::make<platform::Vector<Ref<platform::Object>>>(items_);
}

bool CSearchResultVector::IndexOf(const Ref<platform::Object>& value, std::uint32_t* index) const {
  auto it = std::find(items_.begin(), items_.end(), value);
  const bool found = it != items_.end();
  // Zero is written when nothing is found, which is also a valid position; callers must go by the
  // returned flag.
  if (index) *index = found ? static_cast<std::uint32_t>(it - items_.begin()) : 0;
  return found;
}

void CSearchResultVector::Append(const Ref<platform::Object>& row) {
  static_cast<void>(AppendRow(platform::safe_cast<CSearchContactDataItem>(row)));
}

void CSearchResultVector::InsertAt(std::uint32_t index, const Ref<platform::Object>& row) {
  // An index equal to the size is allowed and inserts at the end.
  if (index > items_.size()) throw platform::OutOfBoundsException();
  auto item = platform::safe_cast<CSearchContactDataItem>(row);
  items_.insert(items_.begin() + index, item);
  index_[item->GetKey()] = item;
  RaiseVectorChanged({platform::CollectionChange::ItemInserted, index});
}

// The group choices are left alone; GroupSource is what replaces them.
void CSearchResultVector::Clear() {
  items_.clear();
  index_.clear();
  RaiseVectorChanged({platform::CollectionChange::Reset, 0});
  max_item_count_ = 0;
  query_ = nullptr;
  CancelPending();
  // The page under way is no longer this list's: it ends without events.
  current_id_ = Guid();
  loading_ = false;
}

// These three change nothing and still report success; rows leave through RemoveByKey or Clear.
bool CSearchResultVector::SetAt(std::uint32_t, const Ref<platform::Object>&) { return true; }
bool CSearchResultVector::RemoveAt(std::uint32_t) { return true; }
bool CSearchResultVector::RemoveAtEnd() { return true; }

void CSearchResultVector::RaiseVectorChanged(const platform::VectorChangedEventArgs& args) {
  VectorChanged.invoke(Ref<platform::Object>(this), args);
}

}  // namespace GUI
