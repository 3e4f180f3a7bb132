// Time lengths of the file service's providers, given to their
// constructors so tests can shorten them: the wait for each HTTP answer
// (10000 ms) and the unit of the pauses between description attempts
// (attempt n is followed by n * n units: 1 s, 4 s, 9 s, 16 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace ft {

struct FsProviderOptions {
  int waitMs = 10000;
  std::uint32_t retryUnitMs = 1000;
};

// Size of one upload or download piece.
inline constexpr std::uint32_t kFsPieceBytes = 51200;
// Download pieces asked for ahead of the one being written, once the
// server has answered a range whole (three requests in flight at most).
inline constexpr std::size_t kFsPiecesAhead = 2;
// Bound of the service's JSON answers (storage choice, description).
inline constexpr std::int64_t kFsMaxAnswerBytes = 1024 * 1024;

// A generator seeded from the system's entropy, one per provider.
std::mt19937 FsNewRandom();

}  // namespace ft
