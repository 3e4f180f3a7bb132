// GUI::CSearchContactRequest: one page of a user search, kind
// "gui_request_type_usersearch". It carries its own copy of the query
// (with "usersearch_position") as "gui_request_data" and holds the result
// list that made it. Its answer (OnCompleted) adds the found contacts to
// that list, when the list still loads this request's page: a late answer
// of a superseded page is dropped. A cancel is never told to the core; the
// time-out (60 s) ends the page like a cancel.
//
// The result event is set once, when the answer was handled, the request
// was cancelled or it expired; WaitForResult waits for it (any thread) and
// OnResultSet runs a call once it is set (at once when it already is), on
// the thread that set it (the UI thread). A request destroyed before its
// result was set runs the call with null, so its page still ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "GUI/app/gui_request.h"

namespace GUI {

class CSearchResultVector;

class CSearchContactRequest : public CGUIBaseRequest {
 public:
  explicit CSearchContactRequest(const platform::Ref<CSearchResultVector>& owner);
  ~CSearchContactRequest() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSearchContactRequest"; }

  // The query this request sends (its own copy).
  void Query(const platform::Ref<CValueContainer>& query) { Data = query; }
  const platform::Ref<CValueContainer>& DataContainer() const { return Data; }
  std::int32_t ReceivedCount() const { return received_count_; }
  const platform::Ref<CSearchResultVector>& Owner() const { return owner_; }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override;
  bool NeedsCoreCancel() override { return false; }

  // True when the result event was set within `timeout_ms` (negative:
  // wait without limit).
  bool WaitForResult(std::int32_t timeout_ms);
  bool IsResultSet() const;
  // `call` gets the request, or null when the request is destroyed unset.
  void OnResultSet(std::function<void(const platform::Ref<CSearchContactRequest>&)> call);

 private:
  void SetResult();

  platform::Ref<CSearchResultVector> owner_;
  std::int32_t received_count_ = 0;
  mutable std::mutex lock_;
  std::condition_variable set_;
  bool result_set_ = false;
  std::function<void(const platform::Ref<CSearchContactRequest>&)> on_result_;
};

}  // namespace GUI
