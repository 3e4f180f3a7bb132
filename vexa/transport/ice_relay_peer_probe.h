// Tests: one relay-peer port on the loopback interface, on its own network
// thread, under a clock the test moves. Every call waits for the network
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa/transport/candidate_text.h"
#include "vexa/transport/relay_list.h"

namespace vexa::transport {

class RelayPeerProbe {
 public:
  // `noSockets`: a socket factory that makes no socket at all.
  explicit RelayPeerProbe(const std::vector<RelayAddress>& servers, bool noSockets = false);
  ~RelayPeerProbe();
  RelayPeerProbe(const RelayPeerProbe&) = delete;
  RelayPeerProbe& operator=(const RelayPeerProbe&) = delete;

  // The candidate the port announced.
  std::vector<CandidateRecord> Candidates();
  // Offers the port a remote candidate at 127.0.0.1:`port`; true when it
  // made a connection for it.
  bool Offer(const std::string& type, bool fromSignalling, std::uint16_t port);
  // Moves the clock on and lets the network thread run what became due.
  void AdvanceMs(int ms);
  // Lets the network thread run what is queued now.
  void Drain();

  // The connection of the last offer.
  bool Alive();
  int ServerIndex();
  bool Connected();
  int AcceptedPackets();
  // Its current socket's local port (0: none) and receive-buffer option.
  std::uint16_t SocketPort();
  int SocketReceiveBuffer();
  // The port's SetOption for the receive buffer.
  void SetReceiveBuffer(int bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexa::transport
