// libFuzzer target: the H.264 decoder's header reading on arbitrary bytes:
// NAL units found in an Annex B stream (or one bare unit), their headers,
// sequence and picture parameter sets, and the slice headers that name
// them, with the peek helpers and the access-unit boundary check.
// links: vexa_h264
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/slice_header.h"

using namespace vexa::h264;

namespace {

struct Sets {
  std::unique_ptr<Sps> sps[32];
  std::unique_ptr<Pps> pps[256];
  ParameterSets view;
  AccessUnitState au;
};

void ReadUnit(Sets& sets, const BitReader& unit) {
  BitReader r = unit;
  NalHeader h;
  if (ParseNalHeader(r, h) != kParseOk) return;
  if (h.nalUnitType == 7 || h.nalUnitType == 15) {
    auto s = std::make_unique<Sps>();
    if (ParseSps(r, *s) == kParseOk) {
      sets.view.sps[s->seqParameterSetId] = s.get();
      if (sets.view.active == sets.sps[s->seqParameterSetId].get()) sets.view.active = s.get();
      sets.sps[s->seqParameterSetId] = std::move(s);
    }
    return;
  }
  if (h.nalUnitType == 8) {
    auto p = std::make_unique<Pps>();
    if (ParsePps(r, *p) == kParseOk) {
      sets.view.pps[p->picParameterSetId] = p.get();
      sets.pps[p->picParameterSetId] = std::move(p);
    }
    return;
  }
  bool boundary = false;
  CheckAccessUnitBoundary(sets.au, h, r, sets.view, boundary);
  if (h.nalUnitType != 1 && h.nalUnitType != 5 && h.nalUnitType != 20) return;
  std::uint32_t ppsId = 0;
  if (PeekPpsId(r, h, ppsId) != kParseOk || ppsId >= 256 || !sets.pps[ppsId]) return;
  const Pps& pps = *sets.pps[ppsId];
  if (!sets.sps[pps.seqParameterSetId]) return;
  const Sps& sps = *sets.sps[pps.seqParameterSetId];
  if (!PpsFitsSps(pps, sps)) return;
  sets.view.active = &sps;
  std::uint32_t v = 0;
  std::int32_t d = 0, delta[2] = {0, 0};
  std::uint8_t flag = 0;
  PeekFrameNum(r, h, sps, v);
  PeekIdrPicId(r, h, sps, v);
  PeekPicOrderCntLsb(r, h, sps, pps, v, d);
  PeekDeltaPicOrderCnt(r, h, sps, pps, delta);
  PeekNoOutputOfPriorPics(r, h, sps, pps, flag);
  SliceHeader sh;
  ParseSliceHeader(r, h, sps, pps, sh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader works in place: a copy of exactly the input's size, so any
  // read past it is caught.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size + (size == 0)]);
  std::copy(data, data + size, bytes.get());
  Sets sets;
  std::size_t at = 0;
  while (at < size) {
    BitReader r;
    std::size_t consumed = 0;
    const int result = ExtractNal(bytes.get() + at, size - at, r, consumed);
    if (result == kParseOk) ReadUnit(sets, r);
    if (consumed == 0) break;
    at += consumed;
  }
  return 0;
}
