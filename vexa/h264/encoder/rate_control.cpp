#include "vexa/h264/encoder/rate_control.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/quantiser.h"

namespace vexa::h264 {

namespace {

constexpr std::uint32_t kOne = 1u << 16;

std::int32_t Saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// First index 0..40 whose entry x mbCount meets `fits`, 41 when none does.
template <typename Fits>
int FirstIndex(Fits fits) {
  for (int i = 0; i < 41; ++i) {
    if (fits(i)) return i;
  }
  return 41;
}

// The QP for a P frame of `target` bits from the last P frame, which spent
// `lastBits` at mean QP `lastQp256` / 256: bits are taken to halve every
// six QP steps (the quantiser step doubles), within six steps of that
// frame's QP.
int ModelQp(std::int32_t lastBits, std::int32_t lastQp256, std::int32_t target) {
  const double ratio = static_cast<double>(lastBits) / std::max(target, 1);
  const double delta = std::clamp(6.0 * std::log2(ratio), -6.0, 6.0);
  return static_cast<int>(std::lround(lastQp256 / 256.0 + delta));
}

}  // namespace

std::uint32_t FixedDiv(std::uint32_t a, std::uint32_t b) {
  if (b == 0) return UINT32_MAX;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((static_cast<std::uint64_t>(a) << 16) / b, UINT32_MAX));
}

std::uint32_t FixedMul(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 16);
}

int StartFrameRate(EncoderState& s, bool intra, bool refIsOld) {
  RateState& r = s.rate;
  const std::int64_t mbs = s.mbCount;
  const std::int32_t bitrate32 = s.config.bitrate32;
  const std::int32_t budget = s.control.frameBudget;
  const std::int32_t B = Saturate32(8LL * budget);
  int n = s.config.intraPeriod - 1;
  if (n < 0 || n > 62) n = 63;

  int i = FirstIndex([&](int k) {
    return mbs * (static_cast<std::int64_t>(n) * kRateBitsInter[k] + kRateBitsIntra[k]) <= 8LL * (n + 1) * budget;
  });
  if (i > 40) i = 40;
  // Budgets are never negative, so every 16.16 value here is.
  const std::uint32_t ub = static_cast<std::uint32_t>(std::max(B, 0));
  const std::uint32_t R = FixedDiv(kRateBitsIntra[i], kRateBitsInter[i]);
  const std::int64_t pBits =
      n == 0 ? 0 : FixedMul(FixedDiv(static_cast<std::uint32_t>((n + 1) * kOne), R + static_cast<std::uint32_t>(n * kOne)), ub);

  std::int64_t d;
  if (intra) {
    d = static_cast<std::int64_t>(FixedMul(R, static_cast<std::uint32_t>(pBits))) - B;
  } else if (refIsOld) {
    const int u = std::clamp(r.qpOffsetLongTerm - r.qpOffset, 2, 12);
    const int k = u * 340 / 256;
    const std::uint32_t e = ((R - kOne) * static_cast<std::uint32_t>(k)) >> 4;
    d = pBits + FixedMul(static_cast<std::uint32_t>(pBits), e) - B;
  } else {
    d = pBits - B;
    if (bitrate32 != 0) d += (static_cast<std::int64_t>(r.targetBuffer) - r.bufferBits) >> 3;
  }
  if (bitrate32 != 0) d = std::min<std::int64_t>(d, 7LL * bitrate32 - r.bufferBits);
  std::int64_t target = std::min<std::int64_t>(d + B, 128LL * budget);
  target = std::max<std::int64_t>(target, B / 4);
  // A key frame takes at most four frames' worth of the configured rate:
  // at low rates its own budget would otherwise be several seconds' excess
  // to repay.
  if (intra && bitrate32 != 0) {
    const std::int64_t fps = s.config.frameRate > 0 ? s.config.frameRate : 30;
    target = std::min<std::int64_t>(target, 4 * 32LL * bitrate32 / fps);
  }
  r.frameTargetBits = Saturate32(target);

  std::int64_t targetBuffer = r.targetBuffer;
  if (intra || refIsOld) targetBuffer = static_cast<std::int64_t>(r.bufferBits) - B + r.frameTargetBits;
  targetBuffer += pBits - B;
  targetBuffer = std::max<std::int64_t>(targetBuffer, std::min<std::int64_t>(bitrate32 / 2, B));
  r.targetBuffer = Saturate32(targetBuffer);

  if (intra) r.lastPBits = 0;
  int qp;
  if (s.config.mbRateControl && s.frameNum != 0) {
    qp = r.avgQp256 / 256;
    if (!intra && !refIsOld && r.lastPBits > 0) qp = ModelQp(r.lastPBits, r.lastPQp256, r.frameTargetBits);
  } else {
    if (refIsOld) {
      const int index = FirstIndex(
          [&](int k) { return mbs * ((kRateBitsInter[k] + kRateBitsIntra[k]) / 2) < r.frameTargetBits; });
      qp = index + 10 + std::min(std::max(r.qpOffsetLongTerm, r.qpOffset), r.qpOffset + 6);
      qp = std::max(qp, r.lastQp);
    } else {
      const std::uint16_t* table = intra ? kRateBitsIntra : kRateBitsInter;
      const int index = FirstIndex([&](int k) { return mbs * table[k] < r.frameTargetBits; });
      qp = index + 10 + r.qpOffset;
    }
    if (r.lastQp > qp + 1) qp = (r.lastQp + qp + 1) / 2;
  }
  r.currentQp = 0;
  SetQp(s, qp);
  r.avgQp256 = 256 * r.currentQp;
  r.lastQp = r.currentQp;
  r.frameQp = r.currentQp;
  r.qpSum = 0;
  r.qpCount = 0;
  return r.bufferBits > 8LL * bitrate32 ? 1 : 0;
}

void UpdateMacroblockRate(EncoderState& s, std::int32_t coded) {
  RateState& r = s.rate;
  r.qpSum += r.currentQp;  // the macroblock just coded
  ++r.qpCount;
  const std::int64_t bits = static_cast<std::int64_t>(BitCount(s.bits)) + 8LL * static_cast<std::int64_t>(s.out.length) + 1;
  const std::int64_t target = std::max<std::int64_t>(r.frameTargetBits, 1);
  const std::int64_t dev = bits * s.mbCount - target * coded;
  r.mbDeviation = dev;
  // The frame's spending against its even share so far, in eighths of the
  // frame's target: each eighth over moves the wanted QP one up, each eighth
  // under one down, within -2..+4 of the frame QP. The QP walks one step per
  // macroblock towards it, so neighbouring macroblocks stay close and the
  // frame as a whole keeps the QP its model chose.
  const std::int64_t eighths = dev * 8 / (target * s.mbCount);
  const int wanted = r.frameQp + static_cast<int>(std::clamp<std::int64_t>(eighths, -2, 4));
  int q = r.currentQp;
  if (q < wanted) ++q;
  else if (q > wanted) --q;
  r.mbSteady = q == r.currentQp ? r.mbSteady + 1 : 0;
  SetQp(s, std::clamp(q, r.lastQp - 3, r.lastQp + 3));
}

void EndFrameRate(EncoderState& s, bool intra, bool allSkipped, bool refIsOld) {
  RateState& r = s.rate;
  const std::int64_t bytes = static_cast<std::int64_t>(s.out.length);
  if (!allSkipped) {
    const std::int32_t mean256 =
        r.qpCount > 0 ? static_cast<std::int32_t>(r.qpSum * 256 / r.qpCount) : 256 * r.frameQp;
    r.avgQp256 = mean256;
    if (!intra && !refIsOld) {
      r.lastPBits = Saturate32(8 * bytes);
      r.lastPQp256 = mean256;
    }
    const std::uint16_t* table = intra ? kRateBitsIntra : kRateBitsInter;
    const int q = 10 + FirstIndex([&](int k) { return static_cast<std::int64_t>(table[k]) * s.mbCount <= 8 * (bytes - 4); });
    const int avg = r.avgQp256 / 256;
    if (!refIsOld) {
      const int a = avg - r.qpOffset;
      if (a < q - 1) --r.qpOffset;
      else if (a > q + 1) ++r.qpOffset;
    }
    if (!intra && !refIsOld) r.qpOffsetLongTerm = std::max(r.qpOffsetLongTerm, avg - q);
    else r.qpOffsetLongTerm = r.qpOffset;
  }
  std::int64_t buffer = static_cast<std::int64_t>(r.bufferBits) + 8 * (bytes - s.control.frameBudget);
  if (s.config.bitrate32 == 0 || buffer < 0) buffer = 0;
  r.bufferBits = Saturate32(buffer);
}

bool ShouldSkipFrame(const EncoderState& s, int ref, int update) {
  return s.config.bitrate32 != 0 && ref == 0 && update <= 0 &&
         static_cast<std::int64_t>(s.rate.bufferBits) - 8LL * s.control.frameBudget > 8LL * s.config.bitrate32;
}

}  // namespace vexa::h264
