/*
 * Makes call-library engines and panel renderers through two replaceable creator functions, kept
 * in function-local statics behind one shared mutex. Creating copies the creator under the lock
 * and runs the copy; installing swaps the slot and hands back its old content.
 */
#include "core/p2p/voip_factory.h"

#include <mutex>
#include <utility>

namespace p2p {

namespace {

std::mutex& CreatorLock() {
  static std::mutex lock;
  return lock;
}

VoipCreator& VoipSlot() {
  static VoipCreator creator;
  return creator;
}

VideoRenderCreator& RenderSlot() {
  static VideoRenderCreator creator;
  return creator;
}

}  // namespace

voip::VoIP* CreateVoip(voip::SystemObjects* objects, voip::VoIP::CreatePrms* prms) {
  VoipCreator creator;
  {
    // Only the copy is made under the lock: the mutex is not recursive, so a creator that called
    // SetVoipCreator itself would deadlock.
    std::lock_guard<std::mutex> guard(CreatorLock());
    creator = VoipSlot();
  }
  return creator ? creator(objects, prms) : voip::VoIP::Create(objects, prms);
}

VoipCreator SetVoipCreator(VoipCreator creator) {
  std::lock_guard<std::mutex> guard(CreatorLock());
  return std::exchange(VoipSlot(), std::move(creator));
}

voip::IVoIP_VideoRender* CreateVideoRender(const platform::Ref<platform::Object>& panel) {
  VideoRenderCreator creator;
  {
    std::lock_guard<std::mutex> guard(CreatorLock());
    creator = RenderSlot();
  }
  return creator ? creator(panel) : voip::IVoIP_VideoRender::Create(panel);
}

VideoRenderCreator SetVideoRenderCreator(VideoRenderCreator creator) {
  std::lock_guard<std::mutex> guard(CreatorLock());
  return std::exchange(RenderSlot(), std::move(creator));
}

}  // namespace p2p
