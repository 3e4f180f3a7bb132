// GUI::SuggestListBlock: the account's block of suggested contacts, made
// once per account by its CIMActiveControls and bound to the account (held
// weakly). Only the members that the account model uses so far are
// declared here; the contact screens add the rest. UI thread only.
#pragma once

#include "GUI/model/base_im.h"
#include "platform/core/object.h"

namespace GUI {

class SuggestListBlock : public platform::Object {
 public:
  explicit SuggestListBlock(const platform::Ref<CBaseIM>& im) : im_(im) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.SuggestListBlock"; }
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }

 private:
  platform::WeakRef<CBaseIM> im_;
};

}  // namespace GUI
