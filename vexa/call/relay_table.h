// A wrapper's table of media channels and the transports of their calls.
// Packets are relayed outside the table's lock; each relay counts its entry,
// and removing a channel waits until the relays through it have finished
// (a relay that removes its own channel excepted).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "vexa/call/external_transport.h"

namespace voip {

class RelayTable {
 public:
  // False when the channel is in the table already.
  bool Add(int channel, IExternalTransport* transport);
  // 0, or -2 when the channel is not in the table.
  int Remove(int channel);
  std::size_t Size() const;
  // Calls `use` with the channel's transport (outside the lock, the entry
  // counted); false when the channel is not in the table.
  bool With(int channel, const std::function<void(IExternalTransport&)>& use);
  // A packet through the channel's transport: the length, or -1 when the
  // channel is not in the table or the transport sent nothing.
  int Send(int channel, int streamKind, const void* data, std::size_t length);

 private:
  struct Entry {
    IExternalTransport* transport = nullptr;
    int active = 0;
  };
  mutable std::mutex lock_;
  std::condition_variable relaysDone_;
  std::map<int, std::shared_ptr<Entry>> entries_;
};

}  // namespace voip
