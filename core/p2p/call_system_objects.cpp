/*
 * Keeps one lazily created record with the UI dispatcher and the current render provider, so that
 * call code on other threads can reach them. Setters go through Instance, which creates the
 * record, while readers use Existing and return empty values when there is none. One lock guards
 * the slot's pointer and a second, inside the record, guards its contents.
 */
#include "core/p2p/call_system_objects.h"

#include <mutex>
#include <utility>

#include "core/p2p/video_render.h"
#include "platform/core/box.h"

namespace p2p {

namespace {

struct Record {
  std::mutex lock;
  voip::SystemObjects objects;  // objects.dispatcher: the UI thread's dispatcher
  std::shared_ptr<CVideoRender> renderProvider;
};

std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference so that Instance can fill the slot; callers must hold SlotLock.
Record*& Slot() {
  static Record* record = nullptr;  // kept until the process ends
  return record;
}

// The pointer may be used after the slot lock is released because a record, once created, is not
// deleted or replaced.
Record* Existing() {
  std::lock_guard<std::mutex> guard(SlotLock());
  return Slot();
}

Record& Instance() {
  std::lock_guard<std::mutex> guard(SlotLock());
  if (Slot() == nullptr) Slot() = new Record();
  return *Slot();
}

}  // namespace

void CallSystemObjects::SetDispatcher(const platform::Ref<platform::ui::CoreDispatcher>& dispatcher) {
  Record& record = Instance();
  std::lock_guard<std::mutex> guard(record.lock);
  record.objects.dispatcher = dispatcher;
}

platform::Ref<platform::ui::CoreDispatcher> CallSystemObjects::GetDispatcher() {
  Record* record = Existing();
  if (record == nullptr) return {};
  std::lock_guard<std::mutex> guard(record->lock);
  return platform::as<platform::ui::CoreDispatcher>(record->objects.dispatcher);
}

// Passing an empty provider clears the current one.
void CallSystemObjects::RegisterRenderProvider(std::shared_ptr<CVideoRender> provider) {
  Record& record = Instance();
  std::shared_ptr<CVideoRender> previous;
  {
    std::lock_guard<std::mutex> guard(record.lock);
    previous = std::exchange(record.renderProvider, std::move(provider));
  }
  // The previous provider may be the last owner of its wrapper: released
  // outside the lock.
}

std::shared_ptr<CVideoRender> CallSystemObjects::GetRenderProvider() {
  Record* record = Existing();
  if (record == nullptr) return {};
  std::lock_guard<std::mutex> guard(record->lock);
  return record->renderProvider;
}

voip::SystemObjects CallSystemObjects::LibraryObjects() {
  Record* record = Existing();
  if (record == nullptr) return {};
  std::lock_guard<std::mutex> guard(record->lock);
  return record->objects;
}

void CallSystemObjects::ResetForTest() {
  Record* record = Existing();
  if (record == nullptr) return;
  // Declared outside the locked block so that the old values are destroyed only after the lock is
  // released. The record itself stays in the slot.
  voip::SystemObjects objects;
  std::shared_ptr<CVideoRender> provider;
  {
    std::lock_guard<std::mutex> guard(record->lock);
    std::swap(objects, record->objects);
    std::swap(provider, record->renderProvider);
  }
}

}  // namespace p2p
