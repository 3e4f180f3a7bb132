/*
 * Each getter makes its block on the first call and answers the same one afterwards, so what IM()
 * resolves to at that first call is what the block is given, even when that is null.
 */
#include "GUI/model/active_controls.h"

#include "GUI/model/base_im.h"

namespace GUI {

using platform::Ref;

Ref<GUI::IgnoreListBlock> CIMActiveControls::IgnoreListBlock() {
  if (!ignore_) {
    ignore_ = platform::make<GUI::IgnoreListBlock>();
    ignore_->IM(IM());
  }
  return ignore_;
}

Ref<GUI::SuggestListBlock> CIMActiveControls::SuggestListBlock() {
  if (!suggest_) {
    suggest_ = platform::make<GUI::SuggestListBlock>();
    suggest_->IM(IM());
  }
  return suggest_;
}

Ref<GUI::AddConnectorsBlock> CIMActiveControls::AddConnectorsBlock() {
  if (!connectors_) {
    connectors_ = platform::make<GUI::AddConnectorsBlock>();
    connectors_->IM(IM());
  }
  return connectors_;
}

Ref<GUI::RecentCallsList> CIMActiveControls::RecentCallsList() {
  if (!recent_calls_) {
    platform::String name;
    Ref<CBaseIM> im = IM();
    // A closed account can still resolve while someone holds it, but its Login() throws, so it
    // counts as gone; the list then gets an empty name, without SetItems.
    if (im && im->IsDisposed()) im = nullptr;
    if (im) {
      if (const Ref<CLoginData>& login = im->Login()) name = login->Login();
    }
    recent_calls_ = platform::make<GUI::RecentCallsList>(name);
    // The list shows the account's own call log (asked of the core once).
    if (im) recent_calls_->SetItems(im->GetRecentCalls());
  }
  return recent_calls_;
}

void CIMActiveControls::ClearIgnoreList() {
  if (ignore_) ignore_->ClearList();
}

}  // namespace GUI
