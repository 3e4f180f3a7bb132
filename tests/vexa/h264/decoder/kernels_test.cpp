// The decoder kernels against the standard's formulas written out here
// plainly, on random samples from a fixed seed.
#include "vexa/h264/decoder/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "vexa/h264/common/cavlc_tables.h"

namespace vexa_test {
namespace kernel_cases {

using namespace vexa::h264;

// Brings a computed value back into the 8-bit sample range. The reference formulas use it on their
// results, and the deblocking tests use it on base value plus noise.
int Clip(int v) { return std::clamp(v, 0, 255); }

// Draws in int because the standard distributions do not accept 8-bit types, then narrows; lo and
// hi must therefore lie within 0..255. The result depends on how much of rng was used before, so
// an extra draw in a test changes all the data that follows it.
std::vector<std::uint8_t> RandomPlane(std::mt19937& rng, std::size_t n, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<std::uint8_t> v(n);
  for (auto& s : v) s = static_cast<std::uint8_t>(d(rng));
  return v;
}

TEST(KernelTableTest, TwelveEntriesAllSet) {
  // The entries have different function types, so each is cast to a plain pointer to let one loop
  // check them all.
  const KernelTable& k = DecoderKernels();
  const void* entries[] = {reinterpret_cast<const void*>(k.chromaInterpolate), reinterpret_cast<const void*>(k.residual),
                           reinterpret_cast<const void*>(k.chromaHorizontalEdge), reinterpret_cast<const void*>(k.chromaVerticalEdge),
                           reinterpret_cast<const void*>(k.lumaHorizontalEdge), reinterpret_cast<const void*>(k.lumaVerticalEdge),
                           reinterpret_cast<const void*>(k.lumaInterpolate), reinterpret_cast<const void*>(k.intra16),
                           reinterpret_cast<const void*>(k.intra4), reinterpret_cast<const void*>(k.intraChroma),
                           reinterpret_cast<const void*>(k.chromaDc), reinterpret_cast<const void*>(k.lumaDc)};
  // Ties the list above to the struct: adding an entry to KernelTable changes its size and stops
  // compilation until the list and this count are extended.
  static_assert(sizeof(KernelTable) == 12 * sizeof(void*));
  for (const void* e : entries) EXPECT_NE(e, nullptr);
  // Compares addresses, not contents, so a second call that built an equal but separate table
  // would fail.
  EXPECT_EQ(&DecoderKernels(), &k) << "one table for the process";
}

// ---- Interpolation ---------------------------------------------------------

// Luma at quarter-sample position (4x + xFrac, 4y + yFrac) by the standard's
// construction: the half-sample grid first (full samples at even
// positions, six-tap half samples between them, the centre from unrounded
// intermediates), then quarter samples as rounded means of the two nearest
// grid values (for the diagonal positions: the two neighbours with one
// half coordinate).
int LumaAt(const std::uint8_t* ref, int stride, int x, int y, int xFrac, int yFrac) {
  // Coordinates are relative to ref and may be negative, so the caller has to pass a pointer with
  // samples around it: two before and three after the block in each direction.
  auto G = [&](int gx, int gy) { return static_cast<int>(ref[gy * stride + gx]); };
  // The weights add up to 32, so one pass is normalised by (v + 16) >> 5 and two passes by (v +
  // 512) >> 10. With flat samples of 100, one pass gives 3200 and (3200 + 16) >> 5 is 100 again.
  auto tap = [](int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; };
  auto b1 = [&](int gx, int gy) { return tap(G(gx - 2, gy), G(gx - 1, gy), G(gx, gy), G(gx + 1, gy), G(gx + 2, gy), G(gx + 3, gy)); };
  auto h1 = [&](int gx, int gy) { return tap(G(gx, gy - 2), G(gx, gy - 1), G(gx, gy), G(gx, gy + 1), G(gx, gy + 2), G(gx, gy + 3)); };
  // Value at half-grid position (hx, hy), in half samples from the block origin.
  auto grid = [&](int hx, int hy) {
    // The upper bits of hx pick the full sample and the lowest bit says whether to go half a
    // sample further. An hx of 2 is simply the next full sample, which the quarter positions with
    // a fraction of 3 rely on.
    const int gx = x + (hx >> 1), gy = y + (hy >> 1);
    const bool halfX = hx & 1, halfY = hy & 1;
    if (!halfX && !halfY) return G(gx, gy);
    if (halfX && !halfY) return Clip((b1(gx, gy) + 16) >> 5);
    if (!halfX && halfY) return Clip((h1(gx, gy) + 16) >> 5);
    // Filters six rows of unrounded horizontal results vertically. Rounding or clipping them first
    // would change the result, which is why b1 returns the raw sum and only this last step
    // divides, by 1024.
    const int j1 = tap(b1(gx, gy - 2), b1(gx, gy - 1), b1(gx, gy), b1(gx, gy + 1), b1(gx, gy + 2), b1(gx, gy + 3));
    return Clip((j1 + 512) >> 10);
  };
  const int qx = xFrac, qy = yFrac;  // in quarter samples from G
  // Both fractions even means the position lies on the half-sample grid itself, so no averaging
  // takes place.
  if (qx % 2 == 0 && qy % 2 == 0) return grid(qx / 2, qy / 2);
  if (qx % 2 == 1 && qy % 2 == 1) {
    // The 2x2 cell of half-grid points around the position: take the two
    // with exactly one odd coordinate.
    int sum = 0;
    // For xFrac 3, yFrac 1 the cell spans hx 1..2 and hy 0..1. The points (1,0) and (2,1) have one
    // odd coordinate each and are averaged; (1,1) and (2,0) are passed over.
    for (int hy = qy / 2; hy <= qy / 2 + 1; ++hy)
      for (int hx = qx / 2; hx <= qx / 2 + 1; ++hx)
        if ((hx & 1) != (hy & 1)) sum += grid(hx, hy);
    return (sum + 1) >> 1;
  }
  // Only the horizontal fraction is odd, so the neighbours are left and right on the same
  // half-grid row. With xFrac 3, yFrac 2 they are grid(1,1), the centre sample, and grid(2,1), the
  // vertical half sample of the next column.
  if (qx % 2 == 1) return (grid(qx / 2, qy / 2) + grid(qx / 2 + 1, qy / 2) + 1) >> 1;
  return (grid(qx / 2, qy / 2) + grid(qx / 2, qy / 2 + 1) + 1) >> 1;
}

// The kernel's w x h block at every quarter position against the formula.
void ExpectLumaInterpolation(const std::uint8_t* origin, int stride, int w, int h) {
  // A failed ASSERT returns from this helper only, so the calling test still goes on to its next
  // block size.
  for (int yFrac = 0; yFrac < 4; ++yFrac)
    for (int xFrac = 0; xFrac < 4; ++xFrac) {
      // Stride 16 and 24 rows hold the widest and the tallest block the tests ask for, 16 samples
      // across and 24 down.
      std::uint8_t dst[24 * 16] = {};
      DecoderKernels().lumaInterpolate(origin, stride, dst, 16, w, h, xFrac, yFrac);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(dst[y * 16 + x], LumaAt(origin, stride, x, y, xFrac, yFrac))
              << w << "x" << h << " at (" << xFrac << "," << yFrac << ") sample " << x << "," << y;
    }
}

TEST(InterpolationTest, LumaAllQuarterPositionsAndBlockSizes) {
  std::mt19937 rng(1234);
  const int stride = 32;
  const std::vector<std::uint8_t> plane = RandomPlane(rng, stride * 32);
  // The largest block, 16x16, reads from row 2 to row 4 + 15 + 3 = 22 of the 32x32 plane, and the
  // same range of columns.
  const std::uint8_t* origin = plane.data() + 4 * stride + 4;  // room for the six taps
  for (int h : {4, 8, 16})
    for (int w : {4, 8, 16}) ExpectLumaInterpolation(origin, stride, w, h);
}

// Sizes outside the partition shapes take the sample-by-sample path; they
// give the same values.
TEST(InterpolationTest, LumaOtherBlockSizes) {
  std::mt19937 rng(4321);
  const int stride = 40;
  // The 4x24 block reads down to row 4 + 23 + 3 = 30, so this plane is larger than the one used
  // for the partition shapes.
  const std::vector<std::uint8_t> plane = RandomPlane(rng, stride * 40);
  const std::uint8_t* origin = plane.data() + 4 * stride + 4;
  for (const auto& [w, h] : {std::pair{2, 2}, std::pair{12, 4}, std::pair{16, 20}, std::pair{4, 24}})
    ExpectLumaInterpolation(origin, stride, w, h);
}

TEST(InterpolationTest, ChromaAllEighthPositionsAndBlockSizes) {
  std::mt19937 rng(99);
  const int stride = 16;
  // No margin is needed before the block, since the bilinear formula looks only one sample right
  // and one down: an 8x8 block touches 9x9 samples.
  const std::vector<std::uint8_t> plane = RandomPlane(rng, stride * 16);
  for (int h : {2, 4, 8})
    for (int w : {2, 4, 8})
      for (int yFrac = 0; yFrac < 8; ++yFrac)
        for (int xFrac = 0; xFrac < 8; ++xFrac) {
          std::uint8_t dst[8 * 8] = {};
          DecoderKernels().chromaInterpolate(plane.data(), stride, dst, 8, w, h, xFrac, yFrac);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const int A = plane[y * stride + x], B = plane[y * stride + x + 1];
              // C and D are read even when yFrac is 0; their weights are then zero, so they do not
              // affect the result.
              const int C = plane[(y + 1) * stride + x], D = plane[(y + 1) * stride + x + 1];
              // The four weights add up to 64, hence the + 32 and >> 6. With xFrac 2, yFrac 0, A =
              // 10 and B = 50 this is (48 * 10 + 16 * 50 + 32) >> 6 = 1312 >> 6 = 20.
              const int want = ((8 - xFrac) * (8 - yFrac) * A + xFrac * (8 - yFrac) * B + (8 - xFrac) * yFrac * C +
                                xFrac * yFrac * D + 32) >> 6;
              ASSERT_EQ(dst[y * 8 + x], want) << w << "x" << h << " at (" << xFrac << "," << yFrac << ")";
            }
        }
}

// ---- Residual and DC transforms -------------------------------------------

// Scaling and the inverse transform as the standard writes them; c is in
// raster order, `dcScaled` says c[0] is already scaled.
void ReferenceResidual(const int (&c)[16], bool dcScaled, int qp, std::uint8_t* pred, int stride) {
  int d[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const int pos = 4 * i + j;
      // A DC value that already went through a DC transform must not be scaled a second time, so
      // it goes into the matrix as it is.
      if (pos == 0 && dcScaled) {
        d[i][j] = c[0];
        continue;
      }
      const int ls = LevelScale4x4(qp % 6, pos);
      // Scaling doubles with every 6 QP steps. From QP 24 the shift goes left; below that it goes
      // right with rounding, and splitting the cases keeps both shift counts from going negative.
      // QP 0 gives (c * ls + 8) >> 4, QP 28 gives c * ls unchanged, and QP 51 shifts left by 4.
      d[i][j] = qp >= 24 ? (c[pos] * ls) << (qp / 6 - 4) : (c[pos] * ls + (1 << (3 - qp / 6))) >> (4 - qp / 6);
    }
  int f[4][4], h[4][4];
  // Rows are transformed first and the columns then work on the row results. The >> 1 terms drop
  // the lowest bit, so the steps cannot be freely regrouped as they could in exact arithmetic.
  for (int i = 0; i < 4; ++i) {
    const int ei0 = d[i][0] + d[i][2], ei1 = d[i][0] - d[i][2];
    const int ei2 = (d[i][1] >> 1) - d[i][3], ei3 = d[i][1] + (d[i][3] >> 1);
    f[i][0] = ei0 + ei3;
    f[i][1] = ei1 + ei2;
    f[i][2] = ei1 - ei2;
    f[i][3] = ei0 - ei3;
  }
  for (int j = 0; j < 4; ++j) {
    const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    h[0][j] = g0 + g3;
    h[1][j] = g1 + g2;
    h[2][j] = g1 - g2;
    h[3][j] = g0 - g3;
  }
  // Removes the transform's gain of 64 with rounding and adds the result to the prediction in
  // place. A lone d[0][0] of 64 spreads to 64 in all of h, and (64 + 32) >> 6 raises every sample
  // of the block by 1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) pred[i * stride + j] = static_cast<std::uint8_t>(Clip(pred[i * stride + j] + ((h[i][j] + 32) >> 6)));
}

TEST(ResidualTest, QpZeroAndFiftyOneAndDcOnly) {
  std::mt19937 rng(7);
  struct Case {
    int qp;
    bool dcOnly;
    bool dcScaled;
    int maxLevel;
  };
  // Fields are QP, DC only, DC already scaled, and the largest absolute level. The limits at QP 51
  // are small because the kernel reports an error once a scaled value leaves 16 bits, while this
  // test expects success throughout.
  const Case cases[] = {{0, false, false, 60}, {51, false, false, 3}, {28, true, false, 20}, {0, true, false, 200},
                        {51, true, false, 4},  {20, false, true, 9},  {37, false, false, 8}};
  for (const Case& k : cases) {
    for (int round = 0; round < 50; ++round) {
      std::uniform_int_distribution<int> level(-k.maxLevel, k.maxLevel), coin(0, 2);
      int c[16] = {};
      std::vector<Coefficient> list;
      for (int pos = 0; pos < (k.dcOnly ? 1 : 16); ++pos) {
        // Leaves out about a third of the positions. They stay zero in c and are missing from the
        // list, so the kernel has to treat an absent coefficient as zero.
        if (!k.dcOnly && coin(rng) == 0) continue;
        // A DC marked as scaled gets a larger value, up to 9 * 40 = 360 in the one case that uses
        // it, because it stands for the output of a DC transform and not for a coded level.
        c[pos] = pos == 0 && k.dcScaled ? level(rng) * 40 : level(rng);
        list.push_back(Coefficient{c[pos], static_cast<std::uint8_t>(pos), static_cast<std::uint8_t>(pos == 0 && k.dcScaled)});
      }
      // The kernel must place coefficients by their pos field; a kernel that relied on raster
      // order in the list would fail here.
      std::shuffle(list.begin(), list.end(), rng);
      // The buffer is 16 samples wide but the block only 4, and the comparison below covers all of
      // it, so a write beside the block is caught too.
      const std::vector<std::uint8_t> pred = RandomPlane(rng, 16 * 4);
      std::vector<std::uint8_t> got = pred, want = pred;
      ASSERT_EQ(DecoderKernels().residual(list.data(), static_cast<int>(list.size()), got.data(), 16, k.qp), 0);
      ReferenceResidual(c, k.dcScaled, k.qp, want.data(), 16);
      ASSERT_EQ(got, want) << "QP " << k.qp << (k.dcOnly ? " DC only" : "");
    }
  }
}

TEST(ResidualTest, InvalidCoefficientData) {
  std::uint8_t pred[16 * 4] = {};
  // Raster positions in a 4x4 block run from 0 to 15, so 16 is the first invalid one.
  const Coefficient badPos[] = {{1, 16, 0}};
  EXPECT_NE(DecoderKernels().residual(badPos, 1, pred, 16, 20), 0);
  const Coefficient huge[] = {{100000, 0, 0}};  // scaled value beyond 16 bits
  EXPECT_NE(DecoderKernels().residual(huge, 1, pred, 16, 51), 0);
  // A 4x4 block has 16 positions, so a count of 17 cannot be valid.
  EXPECT_NE(DecoderKernels().residual(huge, 17, pred, 16, 20), 0);
  // With a count of 0 no coefficient can be the cause of the error, which leaves QP 52, one above
  // the highest valid QP.
  EXPECT_NE(DecoderKernels().residual(badPos, 0, pred, 16, 52), 0);
}

TEST(DcTransformTest, LumaAndChromaAgainstTheMatrixForm) {
  std::mt19937 rng(11);
  // The matrix is symmetric, so the same array serves on both sides of c without a transpose.
  const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  for (int qp = 0; qp <= 51; ++qp) {
    // Levels a stream can carry at this QP (the scaled values fit 16 bits).
    const int most = std::max(1, 30 >> (qp / 6));
    std::uniform_int_distribution<int> level(-most, most);
    // Luma: f = A c A, then the QP-dependent scaling.
    int c[4][4];
    std::vector<Coefficient> list;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        c[i][j] = level(rng);
        // All 16 positions are listed in raster order, including levels that happen to be 0.
        list.push_back({c[i][j], static_cast<std::uint8_t>(4 * i + j), 0});
      }
    std::int32_t dc[16];
    ASSERT_EQ(DecoderKernels().lumaDc(list.data(), 16, qp, dc), 0);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        long long f = 0;
        for (int k = 0; k < 4; ++k)
          for (int l = 0; l < 4; ++l) f += static_cast<long long>(A[i][k]) * c[k][l] * A[l][j];
        const long long s = LevelScale4x4(qp % 6, 0);
        // Same pattern as the residual scaling, but with the turning point at QP 36: QP 0 gives (f
        // * s + 32) >> 6, QP 35 gives (f * s + 1) >> 1, and QP 36 gives f * s without a shift.
        const long long want = qp >= 36 ? (f * s) << (qp / 6 - 6) : (f * s + (1LL << (5 - qp / 6))) >> (6 - qp / 6);
        ASSERT_EQ(dc[4 * i + j], want) << "QP " << qp;
      }
    // Chroma: f = [1 1; 1 -1] c [1 1; 1 -1], then ((f x scale) << (qp / 6)) >> 5.
    int cc[2][2] = {{level(rng), level(rng)}, {level(rng), level(rng)}};
    const Coefficient clist[] = {{cc[0][0], 0, 0}, {cc[0][1], 1, 0}, {cc[1][0], 2, 0}, {cc[1][1], 3, 0}};
    std::int32_t cdc[4];
    ASSERT_EQ(DecoderKernels().chromaDc(clist, 4, qp, cdc), 0);
    const int B[2][2] = {{1, 1}, {1, -1}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        long long f = 0;
        for (int k = 0; k < 2; ++k)
          for (int l = 0; l < 2; ++l) f += B[i][k] * cc[k][l] * B[l][j];
        // Unlike luma there is no rounding term, and the left shift comes before the right one so
        // that no bits are lost early. Negative values round down: a product of -1 becomes -1 and
        // not 0.
        ASSERT_EQ(cdc[2 * i + j], ((f * LevelScale4x4(qp % 6, 0)) << (qp / 6)) >> 5) << "QP " << qp;
      }
  }
  const Coefficient huge[] = {{3000, 0, 0}};
  std::int32_t dc[16];
  std::int32_t cdc[4];
  EXPECT_NE(DecoderKernels().lumaDc(huge, 1, 51, dc), 0) << "scaled beyond 16 bits";
  EXPECT_NE(DecoderKernels().chromaDc(huge, 1, 51, cdc), 0);
}

// ---- Deblocking ------------------------------------------------------------

// One line across an edge, p[0..3] and q[0..3] outward from the edge,
// filtered as the standard writes it.
void ReferenceLine(int (&p)[4], int (&q)[4], bool chroma, int bS, int alpha, int beta, int tc0) {
  // All comparisons are strict, so an alpha or beta of 0 turns filtering off. Alpha limits the
  // step across the edge and beta the step inside each side; a larger step is taken for picture
  // content and left alone.
  const bool filter = bS > 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta;
  if (!filter) return;
  // The formulas below need the unfiltered samples. Without these copies p[1], for instance, would
  // be computed from a p[0] that has already been replaced.
  const int P[4] = {p[0], p[1], p[2], p[3]}, Q[4] = {q[0], q[1], q[2], q[3]};
  const int ap = std::abs(P[2] - P[0]), aq = std::abs(Q[2] - Q[0]);
  if (bS < 4) {
    // Luma allows one more unit of change for each side whose third sample is close to its edge
    // sample; chroma adds a fixed 1 and does not look at the third samples.
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
    // With flat sides of 100 and 108 and a luma tc0 of 1, tc is 3 and delta is (32 - 8 + 4) >> 3 =
    // 3, so the edge samples become 103 and 105.
    const int delta = std::clamp((((Q[0] - P[0]) << 2) + (P[1] - Q[1]) + 4) >> 3, -tc, tc);
    p[0] = Clip(P[0] + delta);
    q[0] = Clip(Q[0] - delta);
    // The second sample may move by tc0 only, not by the enlarged tc. In the example above (100 +
    // 104 - 200) >> 1 = 2 is limited to 1, giving 101. No Clip is needed, because the sample moves
    // towards a mean of values that are in range.
    if (!chroma && ap < beta) p[1] = P[1] + std::clamp((P[2] + ((P[0] + Q[0] + 1) >> 1) - (P[1] << 1)) >> 1, -tc0, tc0);
    if (!chroma && aq < beta) q[1] = Q[1] + std::clamp((Q[2] + ((P[0] + Q[0] + 1) >> 1) - (Q[1] << 1)) >> 1, -tc0, tc0);
    return;
  }
  // Strength 4 has no tc limit, so the long filter needs a smooth side and a small step: with
  // alpha 40 the step must be below 12. Sides of 100 and 108 then give p values of 103, 102 and
  // 101 from the edge outward.
  if (!chroma && ap < beta && std::abs(P[0] - Q[0]) < ((alpha >> 2) + 2)) {
    p[0] = (P[2] + 2 * P[1] + 2 * P[0] + 2 * Q[0] + Q[1] + 4) >> 3;
    p[1] = (P[2] + P[1] + P[0] + Q[0] + 2) >> 2;
    p[2] = (2 * P[3] + 3 * P[2] + P[1] + P[0] + Q[0] + 4) >> 3;
  } else {
    // Chroma, rough sides and larger steps change the edge sample only; the same 100 and 108 give
    // (200 + 100 + 108 + 2) >> 2 = 102.
    p[0] = (2 * P[1] + P[0] + Q[1] + 2) >> 2;
  }
  // Decided apart from the p side, so one side can take the long filter while the other takes the
  // short one.
  if (!chroma && aq < beta && std::abs(P[0] - Q[0]) < ((alpha >> 2) + 2)) {
    q[0] = (P[1] + 2 * P[0] + 2 * Q[0] + 2 * Q[1] + Q[2] + 4) >> 3;
    q[1] = (P[0] + Q[0] + Q[1] + Q[2] + 2) >> 2;
    q[2] = (2 * Q[3] + 3 * Q[2] + Q[1] + Q[0] + P[0] + 4) >> 3;
  } else {
    q[0] = (2 * Q[1] + Q[0] + P[1] + 2) >> 2;
  }
}

TEST(DeblockingTest, EveryStrengthAcrossTheThresholds) {
  std::mt19937 rng(5);
  struct Filter {
    EdgeFilterFn fn;
    bool chroma, vertical;
  };
  const KernelTable& k = DecoderKernels();
  const Filter filters[] = {{k.lumaHorizontalEdge, false, false}, {k.lumaVerticalEdge, false, true},
                            {k.chromaHorizontalEdge, true, false}, {k.chromaVerticalEdge, true, true}};
  const int stride = 24;
  int unchanged = 0, changed = 0;
  for (const Filter& f : filters) {
    // Number of samples along a macroblock edge, and so the number of lines that one filter call
    // covers.
    const int along = f.chroma ? 8 : 16;
    for (int bS = 0; bS <= 4; ++bS)
      for (const auto& [alpha, beta] : {std::pair{4, 3}, std::pair{15, 6}, std::pair{40, 12}, std::pair{182, 18}, std::pair{255, 18}})
        for (int round = 0; round < 20; ++round) {
          // Samples near a base value, spread so that some lines pass the
          // alpha/beta tests and some do not.
          std::uniform_int_distribution<int> base(0, 255), spread(0, alpha / 2 + beta + 4);
          std::vector<std::uint8_t> block(stride * stride);
          const int b = base(rng);
          // The difference of two draws centres the noise on b. With alpha 40 and beta 12 it lies
          // within 36 either way.
          for (auto& s : block) s = static_cast<std::uint8_t>(Clip(b + spread(rng) - spread(rng)));
          const std::uint8_t bsArr[4] = {static_cast<std::uint8_t>(bS), static_cast<std::uint8_t>(bS),
                                         static_cast<std::uint8_t>(bS), static_cast<std::uint8_t>(bS)};
          // Each segment has its own tc0, so a filter that applies a value to the wrong segment
          // gives different samples.
          const std::uint8_t tc0[4] = {0, 1, 4, 13};
          std::vector<std::uint8_t> want = block;
          // The edge lies between row (or column) 4 and 3 of a 24-sample block.
          std::uint8_t* edge = f.vertical ? block.data() + 4 : block.data() + 4 * stride;
          // The kernel filters the whole edge in one call, while the loop below repeats the work
          // on the copy line by line.
          f.fn(edge, stride, alpha, beta, bsArr, tc0);
          for (int n = 0; n < along; ++n) {
            // Hides the edge direction, so one loop serves both: index 0 is q0, -1 is p0, and a
            // step moves across columns for a vertical edge and across rows for a horizontal one.
            auto at = [&](int i) -> std::uint8_t& {  // i: signed distance from q0
              return f.vertical ? want[n * stride + 4 + i] : want[(4 + i) * stride + n];
            };
            int p[4], q[4];
            for (int i = 0; i < 4; ++i) p[i] = at(-1 - i), q[i] = at(i);
            const int seg = n / (f.chroma ? 2 : 4);
            ReferenceLine(p, q, f.chroma, bS, alpha, beta, tc0[seg]);
            bool same = true;
            for (int i = 0; i < 4; ++i) {
              // Has to come before the two stores below, which overwrite the old samples it
              // compares with.
              same &= at(-1 - i) == p[i] && at(i) == q[i];
              at(-1 - i) = static_cast<std::uint8_t>(p[i]);
              at(i) = static_cast<std::uint8_t>(q[i]);
            }
            (same ? unchanged : changed)++;
          }
          // Compares all 24x24 samples, so writes beyond the end of the edge or too far from it
          // fail as well.
          ASSERT_EQ(block, want) << (f.chroma ? "chroma" : "luma") << (f.vertical ? " vertical" : " horizontal")
                                 << " bS " << bS << " alpha " << alpha << " beta " << beta;
        }
  }
  // Both outcomes occurred: lines filtered and lines left as they were.
  EXPECT_GT(unchanged, 1000);
  // The loops run over 24000 lines in all. The 4800 with bS 0 count as unchanged whatever the
  // samples are, so the changed lines have to come from the other strengths.
  EXPECT_GT(changed, 1000);
}

// ---- Intra prediction ------------------------------------------------------

struct Edges {
  // Neighbours of a 16x16 block: the row above from left to right, the column to the left from top
  // to bottom, and the sample diagonally above left.
  std::uint8_t top[16], left[16], corner;
};

TEST(IntraTest, Sixteen16ModesWithEveryAvailability) {
  std::mt19937 rng(21);
  for (int round = 0; round < 20; ++round)
    for (int avail = 0; avail < 8; ++avail)
      for (int mode = 0; mode < 4; ++mode) {
        Edges e;
        // 16 samples above, 16 to the left and one corner. They are filled whatever avail says, so
        // a kernel that uses a neighbour marked as missing picks up random values.
        const auto s = RandomPlane(rng, 33);
        std::copy(s.begin(), s.begin() + 16, e.top);
        std::copy(s.begin() + 16, s.begin() + 32, e.left);
        e.corner = s[32];
        const bool L = avail & kAvailLeft, T = avail & kAvailTop, C = avail & kAvailTopLeft;
        // Vertical needs the row above, horizontal the left column, plane both and the corner. DC
        // works with any set of neighbours.
        const bool possible = mode == 0 ? T : mode == 1 ? L : mode == 2 ? true : (L && T && C);
        std::uint8_t got[16 * 16];
        const int rc = DecoderKernels().intra16(got, 16, e.top, e.left, e.corner, avail, mode);
        // The kernel must return 0 exactly when the mode's neighbours are available, so both a
        // wrong refusal and a wrong acceptance fail.
        ASSERT_EQ(rc == 0, possible) << "mode " << mode << " avail " << avail;
        if (!possible) continue;
        auto P = [&](int x, int y) -> int { return y == -1 ? (x == -1 ? e.corner : e.top[x]) : e.left[y]; };
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            int want = 0;
            if (mode == 0) want = P(x, -1);
            if (mode == 1) want = P(-1, y);
            if (mode == 2) {
              int st = 0, sl = 0;
              for (int i = 0; i < 16; ++i) st += P(i, -1), sl += P(-1, i);
              // Averages what exists: 32 samples, 16 samples, or the mid value 128 when there are
              // none. A row of 100 and a column of 50 give (1600 + 800 + 16) >> 5 = 75.
              want = (L && T) ? (st + sl + 16) >> 5 : T ? (st + 8) >> 4 : L ? (sl + 8) >> 4 : 128;
            }
            if (mode == 3) {
              int H = 0, V = 0;
              // At i = 7 the index 6 - i is -1, so both sums read the corner sample; that is why
              // this mode requires it.
              for (int i = 0; i <= 7; ++i) H += (i + 1) * (P(8 + i, -1) - P(6 - i, -1)), V += (i + 1) * (P(-1, 8 + i) - P(-1, 6 - i));
              const int a = 16 * (P(-1, 15) + P(15, -1)), b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
              // The gradients are anchored at sample (7, 7). Flat neighbours of 100 give b = c = 0
              // and (3200 + 16) >> 5 = 100. Steep gradients can leave the sample range, hence the
              // Clip.
              want = Clip((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
            }
            ASSERT_EQ(got[y * 16 + x], want) << "mode " << mode << " avail " << avail;
          }
      }
}

TEST(IntraTest, ChromaModesWithEveryAvailability) {
  std::mt19937 rng(22);
  for (int round = 0; round < 20; ++round)
    for (int avail = 0; avail < 8; ++avail)
      for (int mode = 0; mode < 4; ++mode) {
        const auto s = RandomPlane(rng, 17);
        const std::uint8_t* top = s.data();
        const std::uint8_t* left = s.data() + 8;
        const std::uint8_t corner = s[16];
        const bool L = avail & kAvailLeft, T = avail & kAvailTop, C = avail & kAvailTopLeft;
        // Chroma numbers its modes differently from 16x16 luma: 0 is DC, 1 horizontal, 2 vertical
        // and 3 plane.
        const bool possible = mode == 0 ? true : mode == 1 ? L : mode == 2 ? T : (L && T && C);
        std::uint8_t got[8 * 8];
        ASSERT_EQ(DecoderKernels().intraChroma(got, 8, top, left, corner, avail, mode) == 0, possible);
        if (!possible) continue;
        auto P = [&](int x, int y) -> int { return y == -1 ? (x == -1 ? corner : top[x]) : left[y]; };
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            int want = 0;
            if (mode == 0) {
              // Picks the 4x4 quadrant, since DC is computed for each quadrant from the four
              // samples directly above and beside it.
              const int xO = x & 4, yO = y & 4;
              int st = 0, sl = 0;
              for (int i = 0; i < 4; ++i) st += P(i + xO, -1), sl += P(-1, i + yO);
              // Quadrants on the main diagonal average both sides. The top right one prefers the
              // row above and the bottom left one the left column, each falling back to the other
              // side. With 100 above and 50 to the left the quadrants are 75 and 100 over 50 and
              // 75.
              if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0))
                want = (L && T) ? (st + sl + 4) >> 3 : L ? (sl + 2) >> 2 : T ? (st + 2) >> 2 : 128;
              else if (xO > 0)
                want = T ? (st + 2) >> 2 : L ? (sl + 2) >> 2 : 128;
              else
                want = L ? (sl + 2) >> 2 : T ? (st + 2) >> 2 : 128;
            }
            if (mode == 1) want = P(-1, y);
            if (mode == 2) want = P(x, -1);
            if (mode == 3) {
              int H = 0, V = 0;
              // At i = 3 the index 2 - i is -1, the corner sample, as in the 16x16 plane mode but
              // with half as many terms.
              for (int i = 0; i <= 3; ++i) H += (i + 1) * (P(4 + i, -1) - P(2 - i, -1)), V += (i + 1) * (P(-1, 4 + i) - P(-1, 2 - i));
              const int a = 16 * (P(-1, 7) + P(7, -1)), b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
              want = Clip((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
            }
            ASSERT_EQ(got[y * 8 + x], want) << "mode " << mode << " avail " << avail;
          }
      }
}

// The nine 4x4 modes (8.3.1.2.1-9) written from the standard.
int Intra4Reference(int mode, int x, int y, const std::function<int(int, int)>& p, bool L, bool T) {
  // p(x, -1) is the row above, p(-1, y) the left column and p(-1, -1) the corner. The flags L and
  // T matter for DC only; for the other modes the caller has already checked the neighbours.
  switch (mode) {
    case 0: return p(x, -1);
    case 1: return p(-1, y);
    case 2: {
      int st = 0, sl = 0;
      for (int i = 0; i < 4; ++i) st += p(i, -1), sl += p(-1, i);
      return (L && T) ? (st + sl + 4) >> 3 : L ? (sl + 2) >> 2 : T ? (st + 2) >> 2 : 128;
    }
    case 3:
      // The general formula would need p(8, -1) here, one past the eight samples above, so the
      // last one is counted again in its place.
      if (x == 3 && y == 3) return (p(6, -1) + 3 * p(7, -1) + 2) >> 2;
      return (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
    case 4:
      // Follows the down-right diagonal back to the border: above it the row is read, below it the
      // left column, and on it the corner sits in the middle. For x = y + 1 the first index is -1,
      // again the corner.
      if (x > y) return (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
      if (x < y) return (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
      return (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
    case 5: {
      // z tells where the steep diagonal meets the border. Even values fall between two samples
      // above and average them, odd ones use three: x = 2, y = 1 gives z = 3 and samples 0, 1 and
      // 2. At -1 the filter bends around the corner, and lower values read the left column.
      const int z = 2 * x - y;
      if (z >= 0 && z % 2 == 0) return (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
      if (z >= 0) return (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
      if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
      return (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
    }
    case 6: {
      // The vertical-right case with rows and columns exchanged.
      const int z = 2 * y - x;
      if (z >= 0 && z % 2 == 0) return (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
      if (z >= 0) return (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
      if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
      return (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
    }
    case 7:
      // Rows 0 and 2 average two samples and rows 1 and 3 filter three; y >> 1 moves the start one
      // sample right for the lower pair. The highest index read is 3 + 1 + 2 = 6.
      if (y == 0 || y == 2) return (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
      return (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
    default: {
      // Reached for mode 8 in this test. The direction runs down the left column and leaves it at
      // z = 5, where the last sample is counted three times; beyond that everything repeats it. At
      // x = 1, y = 1, z is 3 and left samples 1, 2 and 3 are used.
      const int z = x + 2 * y;
      if (z > 5) return p(-1, 3);
      if (z == 5) return (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2;
      if (z % 2 == 0) return (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
      return (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
    }
  }
}

TEST(IntraTest, FourByFourModesWithEveryAvailability) {
  std::mt19937 rng(23);
  // What each mode reads: vertical, diagonal down left and vertical left
  // the row above; horizontal and horizontal up the left column; the
  // three right-down modes both and the corner; DC whatever exists.
  constexpr int kT = kAvailTop, kL = kAvailLeft, kTLC = kAvailTop | kAvailLeft | kAvailTopLeft;
  const int needs[9] = {kT, kL, 0, kT, kTLC, kTLC, kTLC, kT, kL};
  for (int round = 0; round < 10; ++round)
    for (int avail = 0; avail < 16; ++avail)
      for (int mode = 0; mode < 9; ++mode) {
        const auto s = RandomPlane(rng, 13);
        const std::uint8_t* top = s.data();  // 8: above and above right
        const std::uint8_t* left = s.data() + 8;
        const std::uint8_t corner = s[12];
        // The above-right flag is not among the needs of any mode, so its absence must not make
        // the kernel refuse.
        const bool possible = (avail & needs[mode]) == needs[mode];
        std::uint8_t got[4 * 16];
        ASSERT_EQ(DecoderKernels().intra4(got, 16, top, left, corner, avail, mode) == 0, possible)
            << "mode " << mode << " avail " << avail;
        if (!possible) continue;
        // Above-right samples that are missing repeat the last one above (8.3.1.2).
        auto p = [&](int x, int y) -> int {
          // The missing samples still hold random values in top[4..7], so a kernel that reads them
          // instead of repeating top[3] is noticed.
          if (y == -1) return x == -1 ? corner : (x > 3 && !(avail & kAvailTopRight)) ? top[3] : top[x];
          return left[y];
        };
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            ASSERT_EQ(got[y * 16 + x], Intra4Reference(mode, x, y, p, avail & kAvailLeft, avail & kAvailTop))
                << "mode " << mode << " avail " << avail << " at " << x << "," << y;
      }
}

// ---- Direct kernels --------------------------------------------------------

TEST(DirectKernelTest, MacroblockWriteClearAndEdgeRow) {
  std::mt19937 rng(31);
  const int w = 3, h = 2;
  // A macroblock takes 256 luma and 2 * 64 chroma bytes, 384 in all. The 16 extra bytes serve as a
  // guard area, and 0xEE marks what has not been written.
  std::vector<std::uint8_t> picture(w * h * 384 + 16, 0xEE);
  alignas(16) std::uint8_t scratch[384];
  const auto s = RandomPlane(rng, 384);
  std::copy(s.begin(), s.end(), scratch);
  WriteMacroblock(scratch, picture.data(), w, h, 2, 1);
  const int lumaStride = 16 * w, chromaStride = 8 * w;
  // The picture is planar, luma followed by the two chroma planes: 48 * 32 = 1536 bytes and then
  // 384 for each chroma plane.
  const std::size_t lumaSize = static_cast<std::size_t>(lumaStride) * 16 * h, chromaSize = lumaSize / 4;
  // Macroblock (2, 1) starts at luma row 16, column 32, and at half of both in chroma.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(picture[(16 + y) * lumaStride + 32 + x], scratch[16 * y + x]);
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(picture[lumaSize + plane * chromaSize + (8 + y) * chromaStride + 16 + x], scratch[256 + 64 * plane + 8 * y + x]);
  EXPECT_EQ(picture[0], 0xEE) << "other macroblocks untouched";
  EXPECT_EQ(picture[lumaSize + 2 * chromaSize], 0xEE) << "nothing written past the picture";

  alignas(16) std::uint8_t block[128];
  // A nonzero fill, so that the zeros checked below can only come from ClearBlock.
  std::fill(std::begin(block), std::end(block), 0x55);
  ClearBlock(block, 128);
  EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](std::uint8_t v) { return v == 0; }));

  const std::uint8_t row[5] = {10, 20, 30, 40, 50};
  std::uint8_t out[9];
  // Asks for positions -3 to 5 of a row with positions 0 to 4. Those before the start repeat 10
  // and the one after the end repeats 50.
  FillEdgeRow(out, row, 5, -3, 9);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 9), (std::vector<std::uint8_t>{10, 10, 10, 10, 20, 30, 40, 50, 50}));
  // Starts on the last sample and runs past the end, so the output is that sample three times.
  FillEdgeRow(out, row, 5, 4, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{50, 50, 50}));
  FillEdgeRow(out, row, 5, 1, 3);  // wholly inside
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{20, 30, 40}));
}

// ---- The process's set against the portable set -----------------------------

// The edge filters of the set in use (vector code where the processor has
// it) against the portable ones: every bS per segment, mixed segments
// included, over a table of thresholds and tc0 values.
TEST(VectorKernelTest, EdgeFiltersMatchThePortableSet) {
  std::mt19937 rng(77);
  const KernelTable& used = DecoderKernels();
  const KernelTable& plain = PlainDecoderKernels();
  // Member pointers let one index select the same entry in both tables, so corresponding filters
  // are compared.
  const EdgeFilterFn KernelTable::* filters[] = {&KernelTable::lumaHorizontalEdge, &KernelTable::lumaVerticalEdge,
                                                 &KernelTable::chromaHorizontalEdge, &KernelTable::chromaVerticalEdge};
  // The first five rows use one strength for the whole edge. The others mix them, including 4 next
  // to lower values, where neighbouring segments need different formulas within a single call.
  const std::uint8_t strengths[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4},
                                       {0, 1, 2, 3}, {3, 0, 0, 2}, {4, 4, 0, 4}, {4, 1, 4, 2}, {0, 0, 0, 4}};
  // With alpha or beta 0 the strict threshold tests cannot pass, so these rows check that both
  // sets leave the block alone.
  const int thresholds[][2] = {{0, 0}, {0, 5}, {5, 0}, {4, 3}, {15, 6}, {40, 12}, {90, 15}, {182, 18}, {255, 18}};
  const std::uint8_t tcs[][4] = {{0, 0, 0, 0}, {0, 1, 4, 13}, {25, 17, 9, 2}};
  const int stride = 24;
  int compared = 0;
  for (int f = 0; f < 4; ++f)
    for (const auto& bS : strengths)
      for (const auto& [alpha, beta] : thresholds)
        for (const auto& tc0 : tcs)
          for (int round = 0; round < 6; ++round) {
            std::uniform_int_distribution<int> base(0, 255), spread(0, alpha / 2 + beta + 4);
            std::vector<std::uint8_t> block(stride * stride);
            const int b = base(rng);
            for (auto& v : block) v = static_cast<std::uint8_t>(Clip(b + spread(rng) - spread(rng)));
            if (round == 5)  // extremes: clipping at 0 and 255
              for (auto& v : block) v = (rng() & 1) ? 0 : 255;
            std::vector<std::uint8_t> want = block;
            const auto filter = filters[f];
            const bool vertical = f == 1 || f == 3;
            // Row 4, column 4. The longest edge covers 16 of the 24 samples, which leaves a margin
            // of 4 at both ends where stray writes show up.
            const std::size_t at = vertical ? 4 + 4 * stride : 4 * stride + 4;
            (used.*filter)(block.data() + at, stride, alpha, beta, bS, tc0);
            (plain.*filter)(want.data() + at, stride, alpha, beta, bS, tc0);
            ASSERT_EQ(block, want) << "filter " << f << " bS " << int(bS[0]) << int(bS[1])
                                   << int(bS[2]) << int(bS[3]) << " alpha " << alpha << " beta " << beta;
            ++compared;
          }
  // Proves that no combination was skipped: filters, strength rows, threshold pairs, tc0 rows and
  // rounds. It has to be changed together with the tables above.
  EXPECT_EQ(compared, 4 * 10 * 9 * 3 * 6);
}

// The residual kernel of the set in use against the portable one: dense
// and sparse blocks, scaled DC values, every QP, large levels near the
// 16-bit limit, and prediction samples at both ends of the range.
TEST(VectorKernelTest, ResidualMatchesThePortableSet) {
  std::mt19937 rng(4242);
  const KernelTable& used = DecoderKernels();
  const KernelTable& plain = PlainDecoderKernels();
  const int stride = 20;
  int compared = 0;
  for (int qp = 0; qp <= 51; ++qp)
    for (int round = 0; round < 40; ++round) {
      Coefficient list[16];
      std::uniform_int_distribution<int> countOf(1, 16), small(-40, 40), big(-2600, 2600);
      // Round 0 is kept for a single coefficient at position 0, so the DC-only block is tested at
      // every QP.
      const int count = round == 0 ? 1 : countOf(rng);
      std::vector<int> positions(16);
      for (int i = 0; i < 16; ++i) positions[i] = i;
      std::shuffle(positions.begin(), positions.end(), rng);
      // Taking the first entries of a shuffled list gives distinct positions in random order.
      for (int k = 0; k < count; ++k) {
        list[k].pos = static_cast<std::uint8_t>(round == 0 ? 0 : positions[k]);
        list[k].level = (round % 5 == 4) ? big(rng) : small(rng);
        list[k].scaled = 0;
      }
      if (round % 7 == 3) {  // a DC a DC transform already scaled
        list[0].pos = 0;
        list[0].scaled = 1;
        list[0].level = std::uniform_int_distribution<int>(-32768, 32767)(rng);
        // Keeps positions distinct after the first entry was moved to 0: another entry there takes
        // the place that the first one gave up. Positions 5, 0, 9 become 0, 5, 9.
        for (int k = 1; k < count; ++k)
          if (list[k].pos == 0) list[k].pos = static_cast<std::uint8_t>(positions[0] == 0 ? positions[1] : positions[0]);
      }
      std::vector<std::uint8_t> pred = RandomPlane(rng, stride * 4);
      if (round % 3 == 1)
        for (auto& v : pred) v = (rng() & 1) ? 0 : 255;
      std::vector<std::uint8_t> want = pred;
      // Starts at column 3 of a 20-sample stride, so the block has samples on both sides and no
      // convenient alignment.
      const int a = used.residual(list, count, pred.data() + 3, stride, qp);
      const int b = plain.residual(list, count, want.data() + 3, stride, qp);
      // Large levels can exceed 16 bits after scaling, and then both sets must report the same
      // result. The samples are compared in that case too, so they also have to agree on what a
      // failed call leaves behind.
      ASSERT_EQ(a, b) << "qp " << qp << " round " << round;
      ASSERT_EQ(pred, want) << "qp " << qp << " round " << round;
      ++compared;
    }
  EXPECT_EQ(compared, 52 * 40);
}

}  // namespace kernel_cases
}  // namespace vexa_test
