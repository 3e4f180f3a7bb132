// Test-side RTP H.264 packetising, written out by hand: Annex B streams cut
// into NAL units, the units sent as single-unit payloads, STAP-A aggregates
// or FU-A fragments, and payloads framed as the decoder's payload records
// (a 16-bit big-endian length, then the payload).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa_test {

using Bytes = std::vector<std::uint8_t>;

// The NAL units of an Annex B stream, without their start codes.
inline std::vector<Bytes> SplitAnnexB(const Bytes& stream) {
  std::vector<Bytes> units;
  std::size_t i = 0;
  auto startCodeAt = [&](std::size_t p) {
    return p + 3 <= stream.size() && stream[p] == 0 && stream[p + 1] == 0 && stream[p + 2] == 1;
  };
  std::size_t begin = SIZE_MAX;
  while (i < stream.size()) {
    if (startCodeAt(i)) {
      if (begin != SIZE_MAX) {
        std::size_t end = i;
        while (end > begin && stream[end - 1] == 0) --end;
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin), stream.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i += 3;
      begin = i;
    } else {
      ++i;
    }
  }
  if (begin != SIZE_MAX && begin < stream.size()) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin), stream.end());
  return units;
}

inline void AppendRecord(Bytes& image, const Bytes& payload) {
  image.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  image.push_back(static_cast<std::uint8_t>(payload.size()));
  image.insert(image.end(), payload.begin(), payload.end());
}

// STAP-A of `units` (NRI of the aggregate: the largest of the units').
inline Bytes StapA(const std::vector<Bytes>& units) {
  std::uint8_t nri = 0;
  for (const Bytes& u : units) nri = std::max<std::uint8_t>(nri, u[0] & 0x60);
  Bytes p{static_cast<std::uint8_t>(nri | 24)};
  for (const Bytes& u : units) {
    p.push_back(static_cast<std::uint8_t>(u.size() >> 8));
    p.push_back(static_cast<std::uint8_t>(u.size()));
    p.insert(p.end(), u.begin(), u.end());
  }
  return p;
}

// FU-A fragments of `unit`, each payload at most `mtu` bytes.
inline std::vector<Bytes> FuA(const Bytes& unit, std::size_t mtu) {
  std::vector<Bytes> out;
  const std::uint8_t indicator = static_cast<std::uint8_t>((unit[0] & 0x60) | 28);
  const std::size_t room = mtu - 2;
  for (std::size_t pos = 1; pos < unit.size(); pos += room) {
    const std::size_t n = std::min(room, unit.size() - pos);
    std::uint8_t header = unit[0] & 0x1F;
    if (pos == 1) header |= 0x80;
    if (pos + n == unit.size()) header |= 0x40;
    Bytes p{indicator, header};
    p.insert(p.end(), unit.begin() + static_cast<std::ptrdiff_t>(pos), unit.begin() + static_cast<std::ptrdiff_t>(pos + n));
    out.push_back(std::move(p));
  }
  return out;
}

enum class Packetising { kSingle, kStapA, kFuA300, kFuA1200 };

// One coded frame (Annex B) as the payload records of one encoded image:
// single units; or parameter sets aggregated in a STAP-A with slices sent
// whole; or units longer than the MTU fragmented, the rest aggregated.
inline Bytes Packetise(const Bytes& annexB, Packetising mode) {
  Bytes image;
  const std::vector<Bytes> units = SplitAnnexB(annexB);
  if (mode == Packetising::kSingle) {
    for (const Bytes& u : units) AppendRecord(image, u);
    return image;
  }
  const std::size_t mtu = mode == Packetising::kFuA300 ? 300 : mode == Packetising::kFuA1200 ? 1200 : SIZE_MAX;
  std::vector<Bytes> small;
  auto flush = [&] {
    if (small.size() == 1) AppendRecord(image, small[0]);
    if (small.size() > 1) AppendRecord(image, StapA(small));
    small.clear();
  };
  for (const Bytes& u : units) {
    const bool parameterSet = (u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8;
    if (mode == Packetising::kStapA) {
      if (parameterSet) {
        small.push_back(u);
      } else {
        flush();
        AppendRecord(image, u);
      }
    } else if (u.size() > mtu) {
      flush();
      for (const Bytes& f : FuA(u, mtu)) AppendRecord(image, f);
    } else {
      small.push_back(u);
    }
  }
  flush();
  return image;
}

// A whole Annex B stream as encoded images: one per NAL unit, the unit in
// FU-A fragments of at most `mtu` bytes when it is longer (each fragment a
// record of its own), whole otherwise.
inline std::vector<Bytes> StreamImages(const Bytes& stream, std::size_t mtu) {
  std::vector<Bytes> images;
  for (const Bytes& unit : SplitAnnexB(stream)) {
    Bytes image;
    if (unit.size() > mtu) {
      for (const Bytes& f : FuA(unit, mtu)) AppendRecord(image, f);
    } else {
      AppendRecord(image, unit);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace vexa_test
