// Two small pieces the GUI's chat and file requests share:
//
// - CAnswerRequest: a request whose answer is kept whole in Data for
//   OnCompleted to read, and whose time-out is handled as its Cancel. The
//   core is not told of a cancel unless the request says so
//   (NeedsCoreCancel).
// - CContactTarget: the contact a request is about, held weakly (a request
//   never keeps its contact alive); Contact() is null once it is gone.
// UI thread only; nothing here throws.
#pragma once

#include "GUI/app/gui_request.h"
#include "GUI/model/contact.h"

namespace GUI {

class CAnswerRequest : public CGUIBaseRequest {
 public:
  using CGUIBaseRequest::CGUIBaseRequest;

  void OnResult(const Container& answer) override { Data = answer; }
  bool OnTimeout() override { return Cancel(); }
};

class CContactTarget {
 public:
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

 protected:
  ~CContactTarget() = default;

  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
