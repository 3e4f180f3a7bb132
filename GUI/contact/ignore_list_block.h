// GUI::IgnoreListBlock: the account's ignore-list block, made once per
// account by its CIMActiveControls and bound to the account (held weakly).
// Only the members that the account model uses so far are declared here;
// the contact screens add the rest. ClearRows gives the block a new empty
// row collection. UI thread only; nothing throws.
#pragma once

#include "GUI/model/base_im.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"

namespace GUI {

class IgnoreListBlock : public platform::Object {
 public:
  explicit IgnoreListBlock(const platform::Ref<CBaseIM>& im) : im_(im) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.IgnoreListBlock"; }

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  const platform::Ref<platform::Object>& Rows() const { return rows_; }
  void ClearRows() { rows_ = platform::make<platform::ObservableVector<platform::Ref<platform::Object>>>(); }

 private:
  platform::WeakRef<CBaseIM> im_;
  platform::Ref<platform::Object> rows_ = platform::make<platform::ObservableVector<platform::Ref<platform::Object>>>();
};

}  // namespace GUI
