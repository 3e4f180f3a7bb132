/*
 * Exercises reference marking, frame_num gaps, list reordering, the output queue and picture order
 * counts with small hand-made pictures, against results worked out by hand. A picture passes
 * through PictureBuffer in a fixed order: ClearOutput and CheckGap unless it is IDR, then
 * TakeFreshPicture, then MarkPicture, which updates the reference window and queues the picture.
 * Decode wraps that sequence and References turns the window into a string to compare; tests that
 * must look between two steps make the calls themselves. The order count tests need no buffer:
 * RunOrder feeds table rows through one OrderCountState.
 */
#include "vexa/h264/decoder/picture_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa_test {
namespace picture_buffer_cases {

using namespace vexa::h264;

// The count includes the terminating entry, so the operations array needs room for one more than
// the list given. Fields in an entry are operation, differenceOfPicNums, longTermPicNum,
// longTermFrameIdx and maxLongTermFrameIdx; the difference is the real one, not the "minus 1" form
// of the bitstream.
Marking Adaptive(std::initializer_list<MarkingOperation> ops) {
  Marking m;
  m.adaptive = 1;
  for (const MarkingOperation& op : ops) m.operations[m.count++] = op;
  m.operations[m.count++] = MarkingOperation{};  // the terminating 0
  return m;
}

// Decodes one picture as the instance would: for a non-IDR picture the
// queue is emptied and gaps are checked; a fresh picture, then marking.
int Decode(PictureBuffer& b, std::uint32_t frameNum, bool ref, bool idr = false, const Marking* marking = nullptr,
           std::uint32_t id = 0) {
  // Stops at the first step that refuses, so a kParseRefused from here does not tell a bad gap
  // from a failed marking. Tests that care call the step directly.
  if (!idr) b.ClearOutput();
  if (!idr && b.CheckGap(frameNum, ref) != kParseOk) return kParseRefused;
  if (b.TakeFreshPicture() == nullptr) return kParseRefused;
  static const Marking kSliding{};
  // A null marking tells MarkPicture that the picture is not a reference, so a marking passed
  // along with ref == false is dropped. A reference without its own marking gets the sliding
  // window.
  const Marking* m = ref ? (marking ? marking : &kSliding) : nullptr;
  return b.MarkPicture(m, frameNum, 0, idr, id, 0);
}

// The reference frames in array order as "frame_num" (short-term),
// "~frame_num" (non-existing) or "Lidx" (long-term).
std::string References(const PictureBuffer& b) {
  std::string s;
  // The bound is inclusive because there are Size() + 1 slots, the last being the spare one.
  for (std::uint32_t i = 0; i <= b.Size(); ++i) {
    const DecodedPicture& p = b.Slot(i);
    if (p.status == kPictureUnused) continue;
    if (!s.empty()) s += " ";
    if (p.status == kPictureNonExisting) s += "~" + std::to_string(p.frameNum);
    if (p.status == kPictureShortTerm) s += std::to_string(p.frameNum);
    // For a long-term frame picNum carries the long-term index, so its frame_num does not show in
    // the string.
    if (p.status == kPictureLongTerm) s += "L" + std::to_string(p.picNum);
  }
  return s;
}

TEST(PictureBufferTest, NoReferenceFramesStillGiveOneSlotAndTwoPictures) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(99, 4, 0, 16), kParseOk);
  EXPECT_EQ(b.MaxRefFrames(), 1u);
  EXPECT_EQ(b.Size(), 1u);
  EXPECT_NE(b.Slot(0).data, nullptr);
  EXPECT_NE(b.Slot(1).data, nullptr);
  EXPECT_EQ(b.Slot(2).data, nullptr) << "sample memory for slots 0..size only";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.Slot(0).data) % 16, 0u);
  // 384 bytes per macroblock are 256 luma and 2 x 64 chroma samples, which makes 38016 bytes for
  // 99 macroblocks.
  EXPECT_EQ(b.PictureBytes(), 99u * 384);
  // No MarkPicture comes between these two calls, so the second must hand out the spare slot again
  // rather than move on to another one.
  EXPECT_NE(b.TakeFreshPicture(), b.Slot(0).data);
  EXPECT_EQ(b.TakeFreshPicture(), b.Slot(1).data) << "the spare slot is slot `size`";
  PictureBuffer reordering;
  EXPECT_EQ(reordering.Create(99, 0, 0, 16, false), kParseRefused) << "size 0";
}

TEST(PictureBufferTest, FrameNumJumpInsertsNonExistingFramesAndSlides) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 3, 3, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  ASSERT_EQ(Decode(b, 1, true), kParseOk);
  EXPECT_EQ(References(b), "1 0");
  // The window goes from "1 0" to "~2 1 0" and then, being full at three frames, to "~3 ~2 1".
  ASSERT_EQ(b.CheckGap(4, true), kParseOk);  // 2 and 3 are missing
  EXPECT_EQ(References(b), "~3 ~2 1") << "frame 0 slid out to make room for 3";
  EXPECT_EQ(b.NumRefFrames(), 3u);
  // CheckGap has already moved this on to 4, before the picture itself is marked.
  EXPECT_EQ(b.PrevRefFrameNum(), 4u);
  // Frame 4 is finished by hand, because Decode would run CheckGap(4) a second time against a
  // previous frame_num of 4 and be refused.
  b.TakeFreshPicture();
  static const Marking kSliding{};
  ASSERT_EQ(b.MarkPicture(&kSliding, 4, 0, false, 0, 0), kParseOk);
  EXPECT_EQ(References(b), "4 ~3 ~2");
  // A non-reference picture does not move the previous reference frame_num on.
  ASSERT_EQ(Decode(b, 5, false), kParseOk);
  EXPECT_EQ(b.PrevRefFrameNum(), 4u);
  ASSERT_EQ(Decode(b, 5, true), kParseOk);
  EXPECT_EQ(References(b), "5 4 ~3");
  EXPECT_EQ(b.CheckGap(5, true), kParseRefused) << "two reference pictures with one frame_num";
}

TEST(PictureBufferTest, AfterAGapTheNextPictureNeverUsesQueuedMemory) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 1, 1, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  ASSERT_EQ(Decode(b, 1, false), kParseOk);  // queued, not yet taken
  const std::uint8_t* queued = b.Output(0).data;
  // Called directly because Decode would empty the queue first, and the point here is that the
  // picture is still queued. With a window of one frame, ~1 slides out again when ~2 goes in.
  ASSERT_EQ(b.CheckGap(3, true), kParseOk);  // 1 and 2 become non-existing
  EXPECT_EQ(References(b), "~2");
  EXPECT_NE(b.TakeFreshPicture(), queued);
  EXPECT_EQ(b.Output(0).data, queued);
}

TEST(PictureBufferTest, GapAcrossTheFrameNumWrap) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 4, 4, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  for (std::uint32_t f = 1; f <= 14; ++f) ASSERT_EQ(Decode(b, f, true), kParseOk);
  // The last Create argument, 16, is the frame_num modulus: after 14 come 15, 0 and 1. The full
  // window "14 13 12 11" loses 11, 12 and 13 to the two inserted frames and the new picture.
  ASSERT_EQ(Decode(b, 1, true), kParseOk);  // 15 and 0 missing
  EXPECT_EQ(References(b), "1 ~0 ~15 14");
  const DecodedPicture& oldest = b.Slot(3);
  // frame_num 14 is above the current 1, so it counts as 14 - 16 = -2. This keeps older frames
  // lower in picture number after a wrap.
  EXPECT_EQ(oldest.picNum, -2) << "14 wraps below the current frame_num";
}

TEST(PictureBufferTest, Operation5ResetsFrameNum) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 3, 3, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  ASSERT_EQ(Decode(b, 1, true), kParseOk);
  const Marking reset = Adaptive({{5, 0, 0, 0, 0}});
  ASSERT_EQ(Decode(b, 2, true, false, &reset), kParseOk);
  EXPECT_TRUE(b.HadOperation5());
  EXPECT_EQ(References(b), "0") << "only the picture itself, as frame_num 0";
  EXPECT_EQ(b.MaxLongTermFrameIdx(), kNoLongTermFrameIdx);
  // Operation 5 left the previous reference frame_num at 0, not 2, so 1 follows directly. The
  // operation 5 flag describes the latest picture and is cleared by this one.
  ASSERT_EQ(Decode(b, 1, true), kParseOk);
  EXPECT_EQ(References(b), "1 0") << "frame_num 1 next is no gap";
  EXPECT_FALSE(b.HadOperation5());
}

TEST(PictureBufferTest, MarkingOperations) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 4, 4, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  ASSERT_EQ(Decode(b, 1, true), kParseOk);
  ASSERT_EQ(Decode(b, 2, true), kParseOk);
  // 4: long-term indices 0..1; 3: picture 0 (3 - 3) becomes long-term 1.
  const Marking toLong = Adaptive({{4, 0, 0, 0, 1}, {3, 3, 0, 1, 0}});
  // Frames 2, 1 and 0 are held beforehand. Turning 0 into a long-term frame frees no place, but
  // three of four are taken, so picture 3 still fits.
  ASSERT_EQ(Decode(b, 3, true, false, &toLong), kParseOk);
  EXPECT_EQ(References(b), "3 2 1 L1");
  EXPECT_EQ(b.MaxLongTermFrameIdx(), 1u);
  // 3 on a picture number that is no short-term reference fails.
  const Marking missing = Adaptive({{3, 4, 0, 0, 0}});  // picNum 4 - 4 = 0: long-term now
  EXPECT_EQ(Decode(b, 4, true, false, &missing), kParseRefused);
  // The refused picture ends the use of b; the remaining operations start from a new buffer with a
  // known state.
  PictureBuffer c;
  ASSERT_EQ(c.Create(4, 4, 4, 16), kParseOk);
  ASSERT_EQ(Decode(c, 0, true, true), kParseOk);
  ASSERT_EQ(Decode(c, 1, true), kParseOk);
  const Marking drop = Adaptive({{1, 1, 0, 0, 0}, {6, 0, 0, 0, 0}});  // drop picNum 1, keep this as long-term 0
  ASSERT_EQ(Decode(c, 2, true, false, &drop), kParseOk);
  // The 0 is the IDR picture, still short-term. L0 is the picture just decoded, frame_num 2, shown
  // by its long-term index.
  EXPECT_EQ(References(c), "0 L0");
  const Marking dropLong = Adaptive({{2, 0, 0, 0, 0}});
  ASSERT_EQ(Decode(c, 3, true, false, &dropLong), kParseOk);
  EXPECT_EQ(References(c), "3 0");
  const Marking noLongTerm = Adaptive({{4, 0, 0, 0, kNoLongTermFrameIdx}});
  ASSERT_EQ(Decode(c, 4, true, false, &noLongTerm), kParseOk);
  EXPECT_EQ(c.MaxLongTermFrameIdx(), kNoLongTermFrameIdx);
  // The window full and adaptive marking freeing nothing: the picture cannot be kept.
  ASSERT_EQ(Decode(c, 5, true), kParseOk);
  // The window was "5 4 3 0", so the sliding window drops 0 and leaves "6 5 4 3".
  ASSERT_EQ(Decode(c, 6, true), kParseOk);
  EXPECT_EQ(c.NumRefFrames(), 4u);
  // Adaptive marking takes the place of the sliding window, so no frame leaves by itself, and
  // there is no long-term frame for operation 4 to release.
  const Marking nothing = Adaptive({{4, 0, 0, 0, kNoLongTermFrameIdx}});
  EXPECT_EQ(Decode(c, 7, true, false, &nothing), kParseRefused);
}

TEST(PictureBufferTest, ReorderingCommands) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 4, 4, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  // A maximum index of 0 still allows one long-term frame; kNoLongTermFrameIdx is the value that
  // allows none.
  const Marking toLong = Adaptive({{4, 0, 0, 0, 0}, {3, 1, 0, 0, 0}});  // picture 0 -> long-term 0
  ASSERT_EQ(Decode(b, 1, true, false, &toLong), kParseOk);
  ASSERT_EQ(Decode(b, 2, true), kParseOk);
  ASSERT_EQ(Decode(b, 3, true), kParseOk);
  ASSERT_EQ(References(b), "3 2 1 L0");
  auto list = [&](std::uint32_t n) {
    std::string s;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DecodedPicture* p = b.Reference(i);
      s += (i ? " " : "") + (p == nullptr ? std::string("-")
                                           : p->status == kPictureLongTerm ? "L" + std::to_string(p->picNum)
                                                                           : std::to_string(p->frameNum));
    }
    return s;
  };
  b.InitReferenceList();
  EXPECT_EQ(list(4), "3 2 1 L0");
  Reordering ro;
  ro.flag = 1;
  // Fields are modificationOfPicNumsIdc, absDiffPicNum and longTermPicNum. The prediction starts
  // at the current frame_num 4, and the long-term command leaves it at 1 for the next one. From "3
  // 2 1 L0" the list becomes "1 3 2 L0", "1 L0 3 2" and "1 L0 2 3".
  ro.commands[0] = {0, 3, 0};  // 4 - 3 = 1
  ro.commands[1] = {2, 0, 0};  // long-term 0
  ro.commands[2] = {1, 1, 0};  // 1 + 1 = 2
  ro.commands[3] = {3, 0, 0};
  ro.count = 4;
  ASSERT_EQ(b.ReorderList(ro, 4, 4), kParseOk);
  EXPECT_EQ(list(4), "1 L0 2 3");
  // Moving the entry that is already first leaves the rest in order.
  b.InitReferenceList();
  Reordering same;
  same.flag = 1;
  same.commands[0] = {0, 1, 0};  // 4 - 1 = 3
  same.commands[1] = {3, 0, 0};
  same.count = 2;
  ASSERT_EQ(b.ReorderList(same, 4, 4), kParseOk);
  EXPECT_EQ(list(4), "3 2 1 L0");
  // A picture number with no short-term frame, and a long-term index with none.
  b.InitReferenceList();
  // The copy keeps the flag, the terminator and the count of 2, so just the first command changes
  // between the two refusals.
  Reordering none = same;
  none.commands[0] = {0, 5, 0};  // 4 - 5 wraps to 15: picNum -1, no such frame
  EXPECT_EQ(b.ReorderList(none, 4, 4), kParseRefused);
  none.commands[0] = {2, 0, 3};
  EXPECT_EQ(b.ReorderList(none, 4, 4), kParseRefused);
}

TEST(PictureBufferTest, ReorderingRefusesNonExistingFrames) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 3, 3, 16), kParseOk);
  ASSERT_EQ(Decode(b, 0, true, true), kParseOk);
  ASSERT_EQ(b.CheckGap(2, true), kParseOk);  // 1 is non-existing
  b.InitReferenceList();
  Reordering ro;
  ro.flag = 1;
  ro.commands[0] = {0, 1, 0};  // 2 - 1 = 1
  ro.commands[1] = {3, 0, 0};
  ro.count = 2;
  // A non-existing frame may sit in the initial list, as "~1 0" does here, but a command that
  // names it is refused.
  EXPECT_EQ(b.ReorderList(ro, 2, 2), kParseRefused);
  ro.commands[0] = {0, 2, 0};  // 2 - 2 = 0
  // There is no InitReferenceList in between, so the refused call must have left a usable list.
  // Moving 0 to the front pushes the non-existing frame to second place.
  EXPECT_EQ(b.ReorderList(ro, 2, 2), kParseOk);
  EXPECT_EQ(b.Reference(0)->frameNum, 0u);
  EXPECT_EQ(b.Reference(1)->status, kPictureNonExisting);
}

TEST(PictureBufferTest, EveryFinishedPictureIsQueuedInDecodingOrder) {
  PictureBuffer b;
  ASSERT_EQ(b.Create(4, 2, 2, 16), kParseOk);
  static const Marking kSliding{};
  // Reference or not, IDR or not: each finished picture is queued at once
  // with its memory, id and concealed count.
  const struct {
    std::uint32_t frameNum;
    bool ref, idr;
  } pictures[] = {{0, true, true}, {1, false, false}, {1, true, false}, {2, false, false}, {2, true, false}, {0, true, true}};
  std::uint32_t id = 10;
  for (const auto& p : pictures) {
    if (!p.idr) {
      b.ClearOutput();
      ASSERT_EQ(b.CheckGap(p.frameNum, p.ref), kParseOk);
    }
    std::uint8_t* memory = b.TakeFreshPicture();
    ASSERT_EQ(b.MarkPicture(p.ref ? &kSliding : nullptr, p.frameNum, 0, p.idr, id, id % 3), kParseOk);
    const OutputEntry* e = b.NextOutput();
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->pictureId, id);
    // The queue entry points at the picture's own sample memory, not at a copy.
    EXPECT_EQ(e->data, memory);
    EXPECT_EQ(e->idr, p.idr);
    EXPECT_EQ(e->concealedMbs, id % 3);
    EXPECT_EQ(b.NextOutput(), nullptr);
    ++id;
  }
  // Without emptying, the queue holds size + 1 pictures in decoding order.
  for (std::uint32_t f = 1; f <= 2; ++f) {
    ASSERT_EQ(b.CheckGap(f, true), kParseOk);
    b.TakeFreshPicture();
    ASSERT_EQ(b.MarkPicture(&kSliding, f, 0, false, 100 + f, 0), kParseOk);
  }
  ASSERT_EQ(b.OutputCount(), 3u);
  // Picture 15 is the last IDR picture: it still counts although NextOutput has handed it out,
  // while 14 is gone without a ClearOutput call. The other two entries are 101 and 102.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.Output(i).pictureId, i == 0 ? 15u : 100 + i);
  ASSERT_EQ(b.CheckGap(3, true), kParseOk);
  b.TakeFreshPicture();
  EXPECT_EQ(b.MarkPicture(&kSliding, 3, 0, false, 103, 0), kParseRefused) << "a full queue is reported";
  EXPECT_EQ(b.OutputCount(), 3u);
}

// ---- Picture order counts ---------------------------------------------------

struct OrderStep {
  // One picture in decoding order, with poc as the expected result. The field `bottom` has no
  // effect for type 2.
  std::uint32_t frameNum;
  std::uint8_t nalRefIdc;
  bool idr;
  std::uint32_t lsb;
  std::int32_t bottom;  // delta_pic_order_cnt_bottom (type 0) or delta_pic_order_cnt[0] (type 1)
  bool operation5;
  std::int32_t poc;
};

void RunOrder(const Sps& sps, const std::vector<OrderStep>& steps) {
  // The state is carried from row to row, so adding, removing or moving a row can change the
  // expected values after it.
  OrderCountState st;
  int n = 0;
  for (const OrderStep& s : steps) {
    SliceHeader sh;
    sh.frameNum = s.frameNum;
    sh.picOrderCntLsb = s.lsb;
    if (sps.picOrderCntType == 0) sh.deltaPicOrderCntBottom = s.bottom;
    if (sps.picOrderCntType == 1) sh.deltaPicOrderCnt[0] = s.bottom;
    EXPECT_EQ(ComputePicOrderCnt(st, sps, sh, s.nalRefIdc, s.idr, s.operation5), s.poc)
        << "type " << sps.picOrderCntType << " step " << n;
    ++n;
  }
}

TEST(PictureOrderTest, Type0) {
  Sps sps;
  sps.picOrderCntType = 0;
  sps.maxPicOrderCntLsb = 16;
  sps.maxFrameNum = 16;
  // The result is the lower of the two field counts. In the operation 5 row, lsb 10 is exactly 8
  // above the previous 2, not more than half of 16, so Msb stays 16: top 26, bottom 25.
  // Subtracting 25 leaves top 1 and bottom 0, hence the prevLsb of 1. In the last row 12 - 0
  // exceeds 8, so Msb drops to -16 and gives -4.
  RunOrder(sps, {
                    {0, 3, true, 0, 0, false, 0},
                    {1, 2, false, 4, 0, false, 4},
                    {2, 2, false, 8, 0, false, 8},
                    {3, 2, false, 12, 0, false, 12},
                    {4, 0, false, 14, 0, false, 14},   // non-reference: the previous values stay
                    {4, 2, false, 0, 0, false, 16},    // lsb wrapped: Msb + 16
                    {5, 2, false, 6, -2, false, 20},   // 16 + 6, bottom 2 lower
                    {6, 2, false, 2, 0, false, 18},
                    {7, 2, false, 10, -1, true, 0},    // operation 5: the new origin
                    {1, 2, false, 4, 0, false, 4},     // prevLsb = 1 after operation 5: 0 + 4
                    {0, 3, true, 0, 0, false, 0},
                    {1, 2, false, 12, 0, false, -4},   // backwards across the half range
                });
}

TEST(PictureOrderTest, Type1) {
  Sps sps;
  sps.picOrderCntType = 1;
  sps.maxFrameNum = 16;
  sps.offsetForNonRefPic = -1;
  sps.offsetForTopToBottomField = 0;
  // Must equal the number of offsets below. One cycle adds 2 + 3 = 5.
  sps.numRefFramesInPicOrderCntCycle = 2;
  sps.offsetForRefFrame = {2, 3};
  // Frame 15 is 7 full cycles plus the first offset. The last row shows the reset: had operation 5
  // kept the offset of 16, frame_num 1 would count as 17 and give 8 x 5 + 2 = 42.
  RunOrder(sps, {
                    {0, 3, true, 0, 0, false, 0},
                    {1, 2, false, 0, 0, false, 2},
                    {2, 2, false, 0, 0, false, 5},
                    {3, 2, false, 0, 0, false, 7},
                    {4, 0, false, 0, 0, false, 6},     // non-reference: one frame back, then -1
                    {4, 2, false, 0, 1, false, 11},    // 10 + delta 1
                    {15, 2, false, 0, 0, false, 37},   // 7 cycles x 5 + 2
                    {0, 2, false, 0, 0, false, 40},    // FrameNumOffset 16: 8 cycles x 5
                    {1, 2, false, 0, 0, true, 0},      // operation 5
                    {1, 2, false, 0, 0, false, 2},
                });
}

TEST(PictureOrderTest, Type2) {
  Sps sps;
  sps.picOrderCntType = 2;
  sps.maxFrameNum = 16;
  // The count is twice the unwrapped frame_num, less 1 for a non-reference picture: 2 x 2 - 1 = 3,
  // and after the wrap 2 x (16 + 0) = 32. Operation 5 clears the offset, so the last row gives 2 x
  // 1.
  RunOrder(sps, {
                    {0, 3, true, 0, 0, false, 0},
                    {1, 2, false, 0, 0, false, 2},
                    {2, 0, false, 0, 0, false, 3},
                    {2, 2, false, 0, 0, false, 4},
                    {15, 2, false, 0, 0, false, 30},
                    {0, 2, false, 0, 0, false, 32},
                    {3, 2, false, 0, 0, true, 0},
                    {1, 2, false, 0, 0, false, 2},
                });
}

}  // namespace picture_buffer_cases
}  // namespace vexa_test
