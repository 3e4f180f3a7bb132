// The encoder's state as the header writer and the macroblock layer see it:
// the configuration and per-frame control records, the frame-level fields,
// the rate-control fields, the quantisers, the per-column neighbour context,
// the macroblock being coded and the output. The memory behind the pointers
// (staging area, output area, context array, reconstruction planes) is
// carved by the encoder core from the blocks its caller hands over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/nal_writer.h"

namespace vexa::h264 {

// Configuration record.
struct EncoderConfig {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t intraPeriod = 0;    // frames between automatic IDR pictures, 0 = none
  std::int32_t bitrate32 = 0;      // target bit rate in units of 32 bit/s, 0 = no rate model
  std::int32_t noBufferClamp = 1;
  std::int32_t fillerData = 0;
  std::int32_t mbRateControl = 1;
  std::int32_t cropping = 0;       // the size is not a multiple of 16
  std::int32_t longTermRefs = 0;   // long-term reference slots, 0..8
  std::int32_t spare = 1;
  std::int32_t denoise = 0;
  std::int32_t layers = 1;
  std::int32_t layerPrediction = 0;
  std::int32_t frameRate = 30;     // frames per second, for the level choice; 0 counts as 30
};

// Per-frame control record.
struct FrameControl {
  std::int32_t speedLevel = 0;
  std::int32_t frameMode = 99;
  std::int32_t refIndex = -1;      // -1 intra (IDR), 0 previous frame, 1.. long-term slot
  std::int32_t updateSlot = 0;     // 0 ordinary reference, 1.. long-term slot, -1 not kept
  std::int32_t frameBudget = 0;    // bytes
  std::int32_t minQp = 10;
  std::int32_t maxQp = 51;
  std::int32_t sliceMaxBytes = 0;
  std::int32_t spare[2] = {0, 0};
};

// Rate-control fields (all 0 after initialisation).
struct RateState {
  std::int32_t bufferBits = 0;
  std::int32_t targetBuffer = 0;
  std::int32_t frameTargetBits = 0;
  std::int32_t qpOffset = 0;
  std::int32_t qpOffsetLongTerm = 0;
  std::int32_t avgQp256 = 0;
  std::int32_t lastQp = 0;     // QP of the last macroblock that carried one (the slice QP at slice start)
  std::int32_t currentQp = 0;  // QP in force, set only through SetQp
  std::int64_t mbDeviation = 0;  // wider than the other fields: bits x mbCount can pass 2^31
  std::int32_t mbSteady = 0;
  std::int32_t frameQp = 0;      // the QP the frame started with; macroblocks stay near it
  std::int64_t qpSum = 0;        // QPs of the frame's macroblocks coded so far, summed
  std::int32_t qpCount = 0;      // and their number
  std::int32_t lastPBits = 0;    // bits of the last coded P frame predicting from the previous picture (0: none yet)
  std::int32_t lastPQp256 = 0;   // that frame's mean macroblock QP x 256
};

// Quantiser for one quantiser value, per coefficient class (0: both
// coordinates even, 1: the others, 2: both odd).
struct QuantRecord {
  std::int32_t qp = 0;     // the quantiser value it was built for (QP or QPc)
  std::int32_t q[3] = {};  // multiplier, level = (|c| q + r) >> 16
  std::int32_t d[3] = {};  // reconstruction scale, coefficient = level d
  std::int32_t t1[3] = {}; // block drop threshold on |c|
  std::int32_t t2[3] = {}; // quadrant drop threshold on |c|
  std::int32_t r = 0;      // rounding offset
};

inline constexpr std::uint8_t kCountUnavailable = 64;
inline constexpr std::uint32_t kNoVector = 0x8000;

// Macroblock types kept in the state.
enum MbType : std::int32_t {
  kPSkip = -1,
  kP16x16 = 0,
  kP16x8 = 1,
  kP8x16 = 2,
  kP8x8 = 3,
  kIntra4x4 = 5,
  kIntra16x16 = 6,
};

// What a macroblock leaves for its neighbours: for a column entry the bottom
// 4x4 row of the macroblock above, for the left entry the right column of
// the macroblock to the left (index 0 at the top or at the left).
struct NeighbourContext {
  std::int8_t intraModes[4];     // 4x4 prediction modes, -1 unavailable
  std::uint8_t countY[4];        // total_coeff of the luma blocks, 64 unavailable
  std::uint8_t countU[2];        // total_coeff of the chroma AC blocks
  std::uint8_t countV[2];
  std::uint32_t mv[4];           // vectors, kNoVector for none
  std::uint8_t pixY[16];         // unfiltered reconstructed samples along the edge
  std::uint8_t pixU[8];
  std::uint8_t pixV[8];
};

// What the deblocking filter keeps of a macroblock for its right and lower
// neighbours: whether it is intra, the QP it was reconstructed with, and the
// non-zero flags (bit k) and vectors of its right column or bottom row.
struct DeblockEdge {
  bool intra;
  std::uint8_t qp;
  std::uint8_t nonZero;
  std::uint32_t mv[4];
};

// The macroblock being coded, as the mode decision leaves it for the
// macroblock layer. Blocks are indexed in raster order inside the
// macroblock (row x 4 + column), coefficients in raster order inside a block.
struct MacroblockWork {
  std::int32_t type = kIntra16x16;
  std::int32_t intraMode = 2;        // 16x16 and chroma mode: 0 vertical, 1 horizontal, 2 DC
  std::int32_t availability = 0;     // 1 top, 2 left, 4 top-left, 8 top-right
  std::int32_t cost = 0;             // best cost so far of the decision
  std::uint8_t src[256];             // source, 16 x 16
  std::uint8_t srcU[64];             // source chroma, 8 x 8
  std::uint8_t srcV[64];
  std::uint8_t pred[256];            // prediction
  std::uint8_t predU[64];
  std::uint8_t predV[64];
  std::int8_t intra4Mode[16];        // Intra 4x4: the chosen mode per block
  std::int8_t intra4Coded[16];       // Intra 4x4: -1 predicted mode, else rem_intra4x4_pred_mode
  std::int16_t levels[16][16];       // luma levels (Intra 16x16: AC only)
  std::uint8_t totalCoeff[16];       // luma total_coeff per block (Intra 16x16: AC only)
  std::int16_t dcLevels[16];         // Intra 16x16 luma DC levels, by block
  std::int16_t chromaDc[2][4];       // chroma DC levels, U then V
  std::int16_t chromaAc[2][4][16];   // chroma levels (position 0 unused)
  std::uint8_t chromaCount[2][4];    // chroma AC total_coeff
  std::uint32_t mv[16];              // vectors per 4x4 block (x low, y high, quarter pixels)
  std::uint32_t mvd[16];             // vector differences per 4x4 block
  std::uint32_t skipMv = 0;          // the P_Skip vector
  std::int32_t cbpLuma = 0;          // coded_block_pattern luma bits
  std::int32_t cbpChroma = 0;        // 0 none, 1 DC only, 2 AC
};

// Three picture planes: the top-left sample of each and their strides.
struct Planes {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  std::int32_t strideY = 0;
  std::int32_t strideU = 0;
  std::int32_t strideV = 0;
};

// A vector in quarter pixels.
struct MotionVector {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const MotionVector&, const MotionVector&) = default;
};

// What the inter decision works with besides the macroblock record: the
// limits of block positions (absolute quarter-pixel positions of a block's
// top-left sample), the global motion trackers, the texture marks, the
// vectors of the partitioning under test and its prediction buffers, and
// counters that show what the search did.
struct MotionState {
  // Integer search and fractional limits.
  std::int32_t searchMinX = 0, searchMaxX = 0, searchMinY = 0, searchMaxY = 0;
  std::int32_t fracMinX = 0, fracMaxX = 0, fracMinY = 0, fracMaxY = 0;
  MotionVector g1, g2;            // global motion trackers: small and large motion
  std::int32_t marks = 0;         // partitionings the texture test asked for (bit = type)
  std::uint32_t grid[16] = {};    // vectors of the current macroblock's 4x4 blocks
  std::uint16_t decided = 0;      // blocks of `grid` that hold a vector already
  std::uint8_t predA[256] = {}, predB[256] = {};  // partition predictions, swapped by pointer
  std::uint8_t skipPred[256] = {};                // the prediction at the P_Skip vector
  std::uint8_t probe[2][256] = {};                // fractional probes
  // Counters: candidate evaluations and refinement searches since InitCore,
  // and the whole-pixel candidates evaluated for the last macroblock.
  std::int64_t candidateCount = 0;
  std::int64_t searchCount = 0;
  MotionVector tried[16];
  std::int32_t triedCount = 0;
  // Coded macroblocks by type (index type + 1) and the largest vertical
  // vector component coded, since InitCore.
  std::int64_t codedTypes[8] = {};
  std::int32_t maxAbsMvY = 0;
};

struct EncoderState {
  EncoderConfig config;
  FrameControl control;
  RateState rate;
  std::int32_t mbWidth = 0, mbHeight = 0, mbCount = 0, codedWidth = 0, codedHeight = 0;

  // Frame level.
  std::int32_t frameNum = 0;
  std::int32_t picInitQp = 0;
  std::int32_t idrPicId = 0;
  std::int32_t lastStoredSlot = 0;
  std::uint8_t longTermUsed[8] = {};
  std::int32_t shortTermPresent = 0;
  std::int32_t skipRun = 0;
  std::int32_t mbX = 0, mbY = 0, mbIndex = 0, firstMb = 0;
  bool sliceIntra = true;

  // Quantisers at currentQp: luma and chroma.
  QuantRecord quantLuma;
  QuantRecord quantChroma;

  // Neighbour context: one entry per macroblock column, and the left neighbour.
  NeighbourContext* columns = nullptr;
  NeighbourContext left{};
  // The top-left corner samples of the next macroblock (the bottom-right
  // samples of the macroblock above the current one, kept before the column
  // entry is overwritten).
  std::uint8_t cornerY = 0, cornerU = 0, cornerV = 0;
  // The vector of the same corner block (kNoVector for none).
  std::uint32_t cornerMv = kNoVector;
  // Deblocking context: one entry per macroblock column, and the left neighbour.
  DeblockEdge* deblockColumns = nullptr;
  DeblockEdge deblockLeft{};

  // The macroblock being coded and where its reconstruction goes (the
  // top-left sample of the macroblock in each plane).
  MacroblockWork mb;
  std::uint8_t* reconY = nullptr;
  std::uint8_t* reconU = nullptr;
  std::uint8_t* reconV = nullptr;
  std::int32_t reconStrideY = 0;
  std::int32_t reconStrideC = 0;

  // The inter decision.
  MotionState motion;

  // Frame buffers (each padded by a macroblock on every side): the picture
  // predicted from by default, the long-term slots, the reconstruction (a
  // buffer of its own with cropping, else the caller's picture), the
  // denoiser's memory, and the source of the frame being coded.
  Planes ref;
  Planes slots[8];
  Planes recon;
  Planes reconBuffer;
  Planes denoised;
  Planes source;
  std::uint8_t* denoiseRows = nullptr;  // two rows of the widest plane

  // Output: the open RBSP in the staging area, and the frame's output area.
  BitWriter bits;
  std::uint8_t* staging = nullptr;
  std::size_t stagingCapacity = 0;
  OutputArea out;
};

// Sets the macroblock geometry from the configured size.
void SetGeometry(EncoderState& s);
// Starts a fresh RBSP in the staging area.
void StartRbsp(EncoderState& s);
// Closes the open RBSP and appends it to the output as a NAL unit.
bool FinishNal(EncoderState& s);
// Marks every column entry unavailable (slice start) and the left entry
// unavailable (slice and row start).
void ResetSliceContext(EncoderState& s);
void ResetRowContext(EncoderState& s);

}  // namespace vexa::h264
