// Small holders around an account:
// - CIMActiveControls: the account's blocks that pages show (ignore list,
//   suggestions, account connectors, recent calls), each made on its first
//   request and then kept; the account is held weakly (IM reads null once
//   it is gone). ClearIgnoreList empties an existing ignore-list block
//   and makes nothing.
// - IMRef: a weak handle to an account.
// - VisualStateParams (visual_state_params.h), included for its users.
// UI thread only; nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>

#include "GUI/calls/recent_calls_list.h"
#include "GUI/contact/ignore_list_block.h"
#include "GUI/contact/suggest_list_block.h"
#include "GUI/main/add_connectors_block.h"
#include "GUI/model/base_im.h"
#include "GUI/model/visual_state_params.h"
#include "platform/core/object.h"

namespace GUI {

class CIMActiveControls final : public platform::Object {
 public:
  explicit CIMActiveControls(const platform::Ref<CBaseIM>& im) : im_(im) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CIMActiveControls"; }

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }

  platform::Ref<GUI::IgnoreListBlock> IgnoreListBlock();
  platform::Ref<GUI::SuggestListBlock> SuggestListBlock();
  platform::Ref<GUI::AddConnectorsBlock> AddConnectorsBlock();
  // Named after the account's login (empty once the account is gone).
  platform::Ref<GUI::RecentCallsList> RecentCallsList();
  void ClearIgnoreList();

 private:
  platform::WeakRef<CBaseIM> im_;
  platform::Ref<GUI::IgnoreListBlock> ignore_;
  platform::Ref<GUI::SuggestListBlock> suggest_;
  platform::Ref<GUI::AddConnectorsBlock> connectors_;
  platform::Ref<GUI::RecentCallsList> recent_calls_;
};

class IMRef final : public platform::Object {
 public:
  explicit IMRef(const platform::Ref<CBaseIM>& im) : im_(im) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.IMRef"; }
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }

 private:
  platform::WeakRef<CBaseIM> im_;
};

}  // namespace GUI
