// XOBRA_IRequestResult: what the network code attaches to a search or
// suggestions record while it runs the request: its own holder of the
// users it found. The record only asks it how many there are.
#pragma once

#include <cstdint>

class XOBRA_IRequestResult {
 public:
  virtual ~XOBRA_IRequestResult() = default;
  // The number of users the network answered with.
  virtual std::int32_t GetCount() const = 0;
};
