/*
 * Builds a contact's heavy page blocks lazily and resolves which tab to show. The three block
 * getters share one pattern: test the cached reference, build with the resolved owner, keep the
 * result. Tab choice combines a per-contact index with one shared by all contacts.
 */
#include "GUI/model/contact_active_controls.h"

#include "GUI/calls/video_block.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/contactlist/contact_info_block.h"
#include "GUI/model/contact.h"

namespace GUI {

using platform::Ref;

namespace {
std::int32_t g_last_active_view_index = -1;
}  // namespace

// The contact keeps a strong reference to this object, so a strong one back would form a cycle and
// neither would be freed.
CContactActiveControls::CContactActiveControls(const Ref<CContact>& owner) : owner_(owner) {}
CContactActiveControls::~CContactActiveControls() = default;

Ref<CContact> CContactActiveControls::Contact() const { return owner_.Resolve(); }

Ref<MessageBlockControl> CContactActiveControls::MessageBlock() {
  // GUI:: is needed because the method name hides the class name here.
  if (!message_block_) message_block_ = platform::make<GUI::MessageBlockControl>(Contact());
  return message_block_;
}

Ref<VideoBlock> CContactActiveControls::VideoBlock() {
  if (!video_block_) video_block_ = platform::make<GUI::VideoBlock>(Contact());
  return video_block_;
}

Ref<ContactInfoBlock> CContactActiveControls::ContactInfoBlock() {
  if (!info_block_) info_block_ = platform::make<GUI::ContactInfoBlock>(Contact());
  return info_block_;
}

void CContactActiveControls::TabIndex(std::int32_t index) {
  tab_index_ = index;
  g_last_active_view_index = index;
}

// With 2 last chosen on another contact, an unset contact yields 2; storing -1 there resets the
// shared index too, giving 0.
std::int32_t CContactActiveControls::GetEffectiveTabIndex() const {
  if (tab_index_ != -1) return tab_index_;
  if (g_last_active_view_index != -1) return g_last_active_view_index;
  return 0;
}

void CContactActiveControls::DetachAll() {
  // Tests the field, since the getter would build a block just to detach it.
  if (message_block_) message_block_->DetachEvents();
  if (video_block_) video_block_->ReleaseSubscriptions();
  if (info_block_) info_block_->ClearInfoBindings();
}

void CContactActiveControls::ClearHistoryView() {
  if (message_block_) message_block_->ClearHistory();
}

std::int32_t CContactActiveControls::LastActiveViewIndex() { return g_last_active_view_index; }
void CContactActiveControls::LastActiveViewIndex(std::int32_t index) { g_last_active_view_index = index; }

}  // namespace GUI
