// GUI::AddConnectorsBlock: the account's block for adding accounts of the
// other network, made once per account by its CIMActiveControls and bound
// to the account (held weakly). Only the members that the account model
// uses so far are declared here; the main screen adds the rest. UI thread
// only.
#pragma once

#include "GUI/model/base_im.h"
#include "platform/core/object.h"

namespace GUI {

class AddConnectorsBlock : public platform::Object {
 public:
  explicit AddConnectorsBlock(const platform::Ref<CBaseIM>& im) : im_(im) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.AddConnectorsBlock"; }
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }

 private:
  platform::WeakRef<CBaseIM> im_;
};

}  // namespace GUI
