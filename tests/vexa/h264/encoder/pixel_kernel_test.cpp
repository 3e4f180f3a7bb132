// The vector and fixed-width pixel kernels against their plain loops, on
// tables of block shapes, positions and pictures (flat, extreme and noisy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/deblocking.h"
#include "vexa/h264/encoder/intra_decision.h"
#include "vexa/h264/encoder/motion_search.h"
#include "vexa/h264/encoder/quantiser.h"
#include "vexa/h264/encoder/transform.h"

namespace vexa::h264 {
namespace {

// A padded plane of 64 x 64 samples; `kind` 0 noise, 1 all 255, 2 all 0, 3 alternating 0/255.
struct Plane {
  // 96 is 64 samples plus a border of 16 on both sides, and the plane is square, so it is the row
  // count too. The border is there to be read: the luma filter reaches two samples before a block
  // and three after it.
  static constexpr int kStride = 96, kBorder = 16;
  std::vector<std::uint8_t> data;
  // The border is filled like the rest. Noise depends on the seed alone, so a failing case repeats
  // on the next run; the other kinds ignore the seed.
  Plane(int kind, unsigned seed) : data(static_cast<std::size_t>(kStride) * kStride) {
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < data.size(); ++i) {
      const int x = static_cast<int>(i % kStride), y = static_cast<int>(i / kStride);
      switch (kind) {
        case 0: data[i] = static_cast<std::uint8_t>(rng() & 0xFF); break;
        case 1: data[i] = 255; break;
        case 2: data[i] = 0; break;
        default: data[i] = ((x + y) & 1) ? 255 : 0; break;
      }
    }
  }
  // Sample (0, 0) of the inner area, at index 16 * 96 + 16 = 1552.
  const std::uint8_t* Origin() const { return data.data() + kBorder * kStride + kBorder; }
};

TEST(PixelKernelTest, SadMatchesThePlainLoop) {
  // 16x1, 8x3 and 12x5 are not H.264 block sizes: they cover a single row, odd heights and a width
  // that is no multiple of 8.
  const int shapes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 4}, {16, 1}, {8, 3}, {12, 5}};
  for (int kind = 0; kind < 4; ++kind) {
    // Kinds 0 to 2 meet noise, and the chessboard meets black, where the differences are 0 and 255
    // in turn: over 16x16 that sums to 128 * 255 = 32640.
    const Plane a(kind, 1), b(kind == 3 ? 2 : 0, 2);
    for (const auto& shape : shapes) {
      // The two blocks are shifted by different amounts, so a kernel cannot count on alignment:
      // offset 13 puts the first at column 13 and the second at column 6 of row 3.
      for (int offset : {0, 1, 7, 13}) {
        const std::uint8_t* pa = a.Origin() + offset;
        const std::uint8_t* pb = b.Origin() + 3 * Plane::kStride + offset / 2;
        EXPECT_EQ(BlockSad(pa, Plane::kStride, pb, Plane::kStride, shape[0], shape[1]),
                  BlockSadPlain(pa, Plane::kStride, pb, Plane::kStride, shape[0], shape[1]))
            << "kind " << kind << " " << shape[0] << "x" << shape[1] << " offset " << offset;
      }
    }
  }
  for (int kind = 0; kind < 4; ++kind) {
    const Plane a(kind, 3), b(kind == 3 ? 1 : 0, 4);
    for (int offset : {0, 3, 9}) {
      int q[4];
      const int total = QuadrantSad16(a.Origin() + offset, Plane::kStride, b.Origin() + 2 * offset, Plane::kStride, q);
      int sum = 0;
      for (int i = 0; i < 4; ++i) {
        // Bit 1 of i picks the lower half and bit 0 the right half, so q must hold top left, top
        // right, bottom left and bottom right in that order. For i = 2 both pointers move 8 rows
        // down.
        const int plain = BlockSadPlain(a.Origin() + offset + (i >> 1) * 8 * Plane::kStride + (i & 1) * 8, Plane::kStride,
                                        b.Origin() + 2 * offset + (i >> 1) * 8 * Plane::kStride + (i & 1) * 8,
                                        Plane::kStride, 8, 8);
        EXPECT_EQ(q[i], plain) << "kind " << kind << " quadrant " << i;
        sum += plain;
      }
      EXPECT_EQ(total, sum);
    }
  }
  // The largest sum: 16 x 16 samples 255 apart.
  const Plane white(1, 0), black(2, 0);
  // 65280 fits 16 unsigned bits but not 16 signed ones, so a sum kept in a signed 16-bit lane
  // would fail here. The expected value is written out rather than taken from the plain loop.
  EXPECT_EQ(BlockSad(white.Origin(), Plane::kStride, black.Origin(), Plane::kStride, 16, 16), 255 * 256);
}

TEST(PixelKernelTest, LumaPredictionMatchesThePlainLoopsAtEveryQuarterPosition) {
  const int shapes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}, {8, 4}, {4, 8}};
  for (int kind = 0; kind < 4; ++kind) {
    const Plane plane(kind, 11 + static_cast<unsigned>(kind));
    for (const auto& shape : shapes) {
      for (int frac = 0; frac < 16; ++frac) {
        for (int base : {0, 5, 17}) {
          // Positions are in quarter samples. The low two bits of frac go across and the high two
          // down: base 5 with frac 6 gives px = 22 and py = 9, which is 5.5 samples across and
          // 2.25 down.
          const int px = 4 * base + (frac & 3), py = 4 * (base / 2) + (frac >> 2);
          // Both buffers start at zero and are compared in full whatever the shape, so a kernel
          // writing outside a small block where the plain loop does not is caught as well.
          std::uint8_t fast[16 * 16] = {}, plain[16 * 16] = {};
          PredictLumaBlock(plane.Origin(), Plane::kStride, px, py, shape[0], shape[1], fast, 16);
          PredictLumaBlockPlain(plane.Origin(), Plane::kStride, px, py, shape[0], shape[1], plain, 16);
          for (int i = 0; i < 16 * 16; ++i) {
            ASSERT_EQ(fast[i], plain[i]) << "kind " << kind << " " << shape[0] << "x" << shape[1] << " position ("
                                         << px << ", " << py << ") sample " << i;
          }
        }
      }
    }
  }
}

TEST(PixelKernelTest, TheHalfSampleWindowGivesEveryProbedQuarterPosition) {
  const int shapes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}};
  for (int kind = 0; kind < 4; ++kind) {
    const Plane plane(kind, 23 + static_cast<unsigned>(kind));
    for (const auto& shape : shapes) {
      const int x0 = 9, y0 = 6;
      for (int quadrant = 0; quadrant < 4; ++quadrant) {
      // A window is built towards one quadrant: bit 0 turns it left, bit 1 up. Quadrant 1
      // therefore has sx = -1 and sy = 1.
      const int sx = (quadrant & 1) ? -1 : 1, sy = (quadrant & 2) ? -1 : 1;
      SubpelWindow win;
      BuildSubpelWindow(plane.Origin() + y0 * Plane::kStride + x0, Plane::kStride, shape[0], shape[1], sx, sy, win);
      // Nine moves are probed in each window: none, a quarter and a half sample on either axis, in
      // the window's own direction. In quadrant 3 the furthest is -2, which puts the block at 4 *
      // 9 - 2 = 34 quarter samples, or 8.5 samples across.
      for (int dy : {0, sy, 2 * sy}) {
        for (int dx : {0, sx, 2 * sx}) {
          std::uint8_t fromWindow[16 * 16] = {}, direct[16 * 16] = {};
          PredictFromWindow(win, dx, dy, fromWindow, 16);
          // The window was built at (x0, y0) and takes the move alone, while this call takes a
          // position from the plane's origin; both have to name the same place.
          PredictLumaBlockPlain(plane.Origin(), Plane::kStride, 4 * x0 + dx, 4 * y0 + dy, shape[0], shape[1], direct, 16);
          for (int i = 0; i < 16 * 16; ++i) {
            ASSERT_EQ(fromWindow[i], direct[i]) << "kind " << kind << " " << shape[0] << "x" << shape[1] << " move ("
                                                << dx << ", " << dy << ") sample " << i;
          }
          // Scored straight from the window: the SAD of that prediction.
          const std::uint8_t* src = plane.Origin() + 40 * Plane::kStride + 3;
          EXPECT_EQ(SadFromWindow(win, dx, dy, src, Plane::kStride),
                    BlockSadPlain(src, Plane::kStride, direct, 16, shape[0], shape[1]))
              << "kind " << kind << " " << shape[0] << "x" << shape[1] << " move (" << dx << ", " << dy << ")";
        }
      }
      }
    }
  }
}

TEST(PixelKernelTest, BlockBelowComparesEveryPositionAgainstItsClass) {
  // One threshold for each position class. A magnitude equal to its threshold still counts as
  // below: at position 0 the value 10 passes, 11 and -11 do not.
  const std::int32_t t[3] = {10, 6, 3};
  // Position classes: 0 both coordinates even, 2 both odd, 1 the others.
  struct Case {
    int position;
    std::int32_t value;
    // Index of the first coefficient examined. With 1 the DC is left out, so even 500 at position
    // 0 gives true.
    int first;
    bool below;
  } const cases[] = {
      {0, 10, 0, true},  {0, 11, 0, false}, {0, -11, 0, false}, {0, 500, 1, true}, {1, 6, 0, true},
      {1, -7, 0, false}, {5, 3, 0, true},   {5, -4, 0, false},  {15, 4, 1, false}, {10, 10, 1, true},
      {4, 7, 1, false},  {2, -10, 0, true},
  };
  for (const Case& c : cases) {
    // The other coefficients stay zero, which no threshold here rejects, so the result rests on
    // the single value set.
    std::int32_t coef[16] = {};
    coef[c.position] = c.value;
    EXPECT_EQ(BlockBelow(coef, t, c.first), c.below) << "position " << c.position << " value " << c.value;
  }
}

TEST(PixelKernelTest, BlockBelowMatchesThePlainLoop) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::int32_t t[3] = {static_cast<std::int32_t>(rng() % 40), static_cast<std::int32_t>(rng() % 40),
                               static_cast<std::int32_t>(rng() % 40)};
    std::int32_t coef[16];
    // Sixteen values from -40 to 40 against thresholds of 0 to 39 nearly always include one that
    // is too large. Without the smaller values every third trial gets below, the true result would
    // hardly be compared.
    for (auto& c : coef) c = static_cast<std::int32_t>(rng() % 81) - 40;
    if (trial % 3 == 0) {
      for (auto& c : coef) c = c / 4;  // mostly below
    }
    for (int first : {0, 1}) {
      ASSERT_EQ(BlockBelow(coef, t, first), BlockBelowPlain(coef, t, first)) << "trial " << trial << " first " << first;
    }
  }
}

TEST(PixelKernelTest, BlockQuantisationMatchesTheCoefficientRule) {
  std::mt19937 rng(9);
  for (int qp : {0, 10, 22, 28, 36, 42, 51}) {
    for (bool intra : {false, true}) {
      QuantRecord rec;
      BuildQuantRecord(rec, qp, intra);
      for (int trial = 0; trial < 200; ++trial) {
        std::int32_t coef[16];
        // A quarter of the trials reach magnitudes of 140000, well past 16 bits, and a quarter
        // reach 6200. The rest stay within 300, where many levels come out zero at the higher QPs.
        const int range = trial % 4 == 0 ? 140000 : trial % 4 == 1 ? 6200 : 300;
        for (auto& c : coef) c = static_cast<std::int32_t>(rng() % (2 * range + 1)) - range;
        // With first = 1 the DC at position 0 stays out of both the comparison and the count.
        for (int first : {0, 1}) {
          std::int16_t levels[16] = {};
          const int count = QuantiseBlock(coef, rec, first, levels);
          int expected = 0;
          for (int i = first; i < 16; ++i) {
            // The scalar rule takes its factor by position class and the same rec.r everywhere.
            // The block routine must give this level at each position and return how many are
            // nonzero.
            const std::int16_t level = QuantiseCoefficient(coef[i], rec.q[PositionClass(i)], rec.r);
            ASSERT_EQ(levels[i], level) << "QP " << qp << " position " << i << " coefficient " << coef[i];
            expected += level != 0;
          }
          EXPECT_EQ(count, expected);
        }
      }
    }
  }
}

// Rows of `cols` samples around an edge (`rows` / 2 either side): smooth
// steps (which the filter acts on), noise (which it mostly leaves), and flat
// runs with a jump at the edge, at every strength pattern and across the QP
// range. `rowsEdge` and `columnsEdge` must filter them, and the same samples
// turned on their side, as the plain loop does.
void CheckEdgeFilters(int rows, int cols, bool chroma, void (*rowsEdge)(std::uint8_t*, int, const int*, int),
                      void (*columnsEdge)(std::uint8_t*, int, const int*, int), unsigned seed) {
  std::mt19937 rng(seed);
  // Each strength covers a quarter of the edge, 4 luma or 2 chroma samples. The mixed patterns put
  // filtered and unfiltered quarters side by side, so a vector kernel has to choose sample by
  // sample.
  const int patterns[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4},
                             {0, 1, 2, 3}, {3, 0, 4, 1}, {2, 0, 0, 4}, {4, 3, 2, 1}};
  const int half = rows / 2;
  // Starts two steps before the filter begins to act at QP 16, so the range where it must leave
  // everything alone is covered too.
  for (int qp = 14; qp <= 51; ++qp) {
    for (const auto& bS : patterns) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint8_t> fast(static_cast<std::size_t>(rows * cols));
        // base is 0 to 199 and step -20 to 19, so dark values can fall below 0; hence the clamp
        // before they are stored.
        const int base = static_cast<int>(rng() % 200), step = static_cast<int>(rng() % 40) - 20;
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < cols; ++c) {
            int v = 0;
            switch (kind) {
              case 0: v = base + (r < half ? 0 : step) + static_cast<int>(rng() % 5) - 2; break;
              case 1: v = static_cast<int>(rng() & 0xFF); break;
              default: v = (r < half ? base : base + step) + (c & 1) * static_cast<int>(rng() % 3); break;
            }
            fast[static_cast<std::size_t>(r * cols + c)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
          }
        }
        // All copies must be taken before any filter runs, since the filters work in place. In the
        // turned copy sample (r, c) lies at c * rows + r: for 8 x 16, index 64 (row 4, column 0)
        // moves to index 4.
        std::vector<std::uint8_t> plain = fast, fastV(fast.size());
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < cols; ++c) fastV[static_cast<std::size_t>(c * rows + r)] = fast[static_cast<std::size_t>(r * cols + c)];
        }
        std::vector<std::uint8_t> plainV = fastV;
        rowsEdge(fast.data() + half * cols, cols, bS, qp);
        // The pointer names the first sample after the edge. The next arguments are the step
        // across the edge, the step along it and the number of samples along it: 16, 1, 16 for the
        // horizontal luma edge and 1, 8, 16 for the vertical one.
        FilterEdgePlain(plain.data() + half * cols, cols, 1, cols, bS, qp, chroma);
        columnsEdge(fastV.data() + half, rows, bS, qp);
        FilterEdgePlain(plainV.data() + half, 1, rows, cols, bS, qp, chroma);
        for (std::size_t i = 0; i < fast.size(); ++i) {
          ASSERT_EQ(fast[i], plain[i]) << "QP " << qp << " kind " << kind << " strengths " << bS[0] << bS[1] << bS[2]
                                       << bS[3] << " sample " << i;
          ASSERT_EQ(fastV[i], plainV[i]) << "vertical edge, QP " << qp << " kind " << kind << " strengths " << bS[0]
                                         << bS[1] << bS[2] << bS[3] << " sample " << i;
        }
      }
    }
  }
}

TEST(PixelKernelTest, LumaEdgeFiltersMatchThePlainLoop) {
  // Eight rows give four samples on either side, as many as the strongest luma filter reads;
  // chroma reads two, hence four rows below.
  CheckEdgeFilters(8, 16, false, FilterLumaRows, FilterLumaColumns, 17);
}

TEST(PixelKernelTest, ChromaEdgeFiltersMatchThePlainLoop) {
  CheckEdgeFilters(4, 8, true, FilterChromaRows, FilterChromaColumns, 23);
}

TEST(PixelKernelTest, VectorCostWeighsTheExpGolombLengths) {
  // Not zero, so a cost computed from the vector itself instead of its difference to the predictor
  // would fail.
  const MotionVector p{-3, 5};
  for (int qp : {0, 20, 28, 40, 42, 51}) {
    // The small values straddle the steps in code length: 0 takes 1 bit, 1 and -1 take 3, 2 and 3
    // take 5, and -4 takes 7. The values of 70000 either way lie far beyond them.
    for (int dx : {-70000, -129, -4, -1, 0, 1, 2, 3, 64, 255, 70000}) {
      for (int dy : {-2, 0, 7}) {
        const MotionVector v{p.x + dx, p.y + dy};
        // The two lengths are added before weighting, so the shift drops the fraction once. For dx
        // = 2 and dy = 0 the weight applies to 5 + 1 = 6 bits.
        EXPECT_EQ(VectorCost(v, p, qp), ((SeLength(dx) + SeLength(dy)) * DecisionWeight(lambdaMv, qp)) >> 4)
            << qp << " " << dx << " " << dy;
      }
    }
  }
}

TEST(PixelKernelTest, InverseTransformMatchesThePlainLoops) {
  std::mt19937 rng(21);
  const Plane noise(0, 41), white(1, 0), black(2, 0);
  for (int trial = 0; trial < 3000; ++trial) {
    // Scaled coefficients from small to the largest a level of 2063 can give.
    const int range = trial % 3 == 0 ? 16000000 : trial % 3 == 1 ? 4000 : 60;
    std::int32_t d[16];
    for (auto& c : d) c = static_cast<std::int32_t>(rng() % (2 * static_cast<unsigned>(range) + 1)) - range;
    if (trial % 5 == 0) std::fill(d + 1, d + 16, 0);  // DC only
    // White and black predictions push the sums past 255 and below 0, so the clipping is compared
    // at both ends.
    const Plane& pred = trial % 7 == 0 ? white : trial % 7 == 1 ? black : noise;
    std::uint8_t fast[4 * 4], plain[4 * 4];
    InverseTransformAdd4x4(d, pred.Origin() + trial % 32, Plane::kStride, fast, 4);
    InverseTransformAdd4x4Plain(d, pred.Origin() + trial % 32, Plane::kStride, plain, 4);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << " sample " << i;
  }
}

TEST(PixelKernelTest, ForwardTransformMatchesThePlainLoops) {
  const Plane noise(0, 31), other(0, 32), white(1, 0), black(2, 0), chess(3, 0);
  // White against black and the reverse give residuals of 255 and -255 throughout, so the DC
  // reaches 16 * 255 = 4080 in either sign. Noise against itself is all zero at offset 0 only, as
  // the prediction moves twice as far as the source.
  const std::pair<const Plane*, const Plane*> pairs[] = {
      {&noise, &other}, {&white, &black}, {&black, &white}, {&chess, &black}, {&white, &chess}, {&noise, &noise}};
  for (const auto& [src, pred] : pairs) {
    for (int offset = 0; offset < 12; ++offset) {
      std::int32_t fast[16], plain[16];
      ForwardTransform4x4(src->Origin() + offset, Plane::kStride, pred->Origin() + 2 * offset, Plane::kStride, fast);
      ForwardTransform4x4Plain(src->Origin() + offset, Plane::kStride, pred->Origin() + 2 * offset, Plane::kStride, plain);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(fast[i], plain[i]) << "offset " << offset << " coefficient " << i;
      std::int32_t pair[32], right[16];
      // Transforms two blocks lying side by side: coefficients 0 to 15 belong to the left one and
      // 16 to 31 to the one 4 samples further right.
      ForwardTransform4x4Pair(src->Origin() + offset, Plane::kStride, pred->Origin() + 2 * offset, Plane::kStride, pair);
      ForwardTransform4x4Plain(src->Origin() + offset + 4, Plane::kStride, pred->Origin() + 2 * offset + 4, Plane::kStride,
                               right);
      for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(pair[i], plain[i]) << "pair, left block, offset " << offset << " coefficient " << i;
        ASSERT_EQ(pair[16 + i], right[i]) << "pair, right block, offset " << offset << " coefficient " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vexa::h264
