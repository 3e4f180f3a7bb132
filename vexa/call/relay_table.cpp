/*
 * Maps channels to transports and lets packets run through them without holding the map's lock.
 * With raises the entry's active count, calls the user, then lowers the count and wakes waiters.
 * Remove takes the entry out of the map first, so no new relay can find it, then waits for the
 * count to fall.
 */
#include "vexa/call/relay_table.h"

namespace voip {

namespace {

// The entry a relay on this thread runs through (a transport may delete its
// own channel from within a send).
thread_local const void* t_tableRelay = nullptr;

}  // namespace

bool RelayTable::Add(int channel, IExternalTransport* transport) {
  std::lock_guard<std::mutex> guard(lock_);
  auto entry = std::make_shared<Entry>();
  entry->transport = transport;
  return entries_.emplace(channel, std::move(entry)).second;
}

int RelayTable::Remove(int channel) {
  std::unique_lock<std::mutex> guard(lock_);
  auto it = entries_.find(channel);
  if (it == entries_.end()) return -2;
  std::shared_ptr<Entry> entry = std::move(it->second);
  entries_.erase(it);
  // A relay that removes its own channel is itself counted, so waiting for 0 would block forever;
  // it waits for 1.
  const int own = t_tableRelay == entry.get() ? 1 : 0;
  relaysDone_.wait(guard, [&] { return entry->active <= own; });
  return 0;
}

std::size_t RelayTable::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

bool RelayTable::With(int channel, const std::function<void(IExternalTransport&)>& use) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(channel);
    if (it == entries_.end()) return false;
    entry = it->second;
    ++entry->active;
  }
  // Saved and restored, so a relay nested inside another leaves the outer one marked when it
  // returns.
  const void* outer = t_tableRelay;
  t_tableRelay = entry.get();
  if (entry->transport != nullptr) use(*entry->transport);
  t_tableRelay = outer;
  std::lock_guard<std::mutex> guard(lock_);
  --entry->active;
  relaysDone_.notify_all();
  return true;
}

int RelayTable::Send(int channel, int streamKind, const void* data, std::size_t length) {
  int sent = 0;
  if (!With(channel, [&](IExternalTransport& transport) {
        sent = transport.SendPacket(streamKind, channel, data, length);
      })) {
    return -1;
  }
  return sent == 0 ? -1 : static_cast<int>(length);
}

}  // namespace voip
