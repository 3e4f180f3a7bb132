// GUI::CContactActiveControls: the heavy blocks that pages show for one
// contact (chat window, in-call block, profile block), each made on its
// first read with the owner contact and then kept, and the contact's last
// chosen tab.
// - Has*: whether a block was made; they never make one.
// - TabIndex: -1 until set; setting it also sets the process-wide
//   LastActiveViewIndex (-1 at start). GetEffectiveTabIndex: the contact's
//   own index, else the last one chosen for any contact, else 0.
// - DetachAll: each block that exists (chat, in-call, profile, in this
//   order) drops its event subscriptions (the profile block clears its
//   bindings); the blocks stay.
// - ClearHistoryView: the chat window's history items are emptied when the
//   window exists.
// The owner is held weakly (Contact reads null once it is gone; a block
// made then has no contact). UI thread only; nothing throws but
// std::bad_alloc.
#pragma once

#include <cstdint>

#include "platform/core/object.h"

namespace GUI {

class CContact;
class ContactInfoBlock;
class MessageBlockControl;
class VideoBlock;

class CContactActiveControls final : public platform::Object {
 public:
  explicit CContactActiveControls(const platform::Ref<CContact>& owner);
  ~CContactActiveControls() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactActiveControls"; }

  platform::Ref<CContact> Contact() const;

  platform::Ref<GUI::MessageBlockControl> MessageBlock();
  bool HasMessageBlock() const { return static_cast<bool>(message_block_); }
  platform::Ref<GUI::VideoBlock> VideoBlock();
  bool HasVideoBlock() const { return static_cast<bool>(video_block_); }
  platform::Ref<GUI::ContactInfoBlock> ContactInfoBlock();
  bool HasContactInfoBlock() const { return static_cast<bool>(info_block_); }

  std::int32_t TabIndex() const { return tab_index_; }
  void TabIndex(std::int32_t index);
  std::int32_t GetEffectiveTabIndex() const;

  void DetachAll();
  void ClearHistoryView();

  // The last tab index chosen for any contact (process-wide, UI thread).
  static std::int32_t LastActiveViewIndex();
  static void LastActiveViewIndex(std::int32_t index);

 private:
  platform::WeakRef<CContact> owner_;
  platform::Ref<GUI::MessageBlockControl> message_block_;
  platform::Ref<GUI::VideoBlock> video_block_;
  platform::Ref<GUI::ContactInfoBlock> info_block_;
  std::int32_t tab_index_ = -1;
};

}  // namespace GUI
