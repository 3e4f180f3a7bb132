// The decoder's picture buffer in no-reordering mode: the reference frames
// plus one spare slot for the picture being decoded, reference marking
// (sliding window and memory management operations), non-existing frames
// for gaps in frame_num, list 0 for P slices with its reordering, picture
// order counts, and the queue of finished pictures in decoding order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/slice_header.h"

namespace vexa::h264 {

enum PictureStatus : std::uint8_t {
  kPictureUnused = 0,
  kPictureNonExisting = 1,
  kPictureShortTerm = 2,
  kPictureLongTerm = 3,
};

struct DecodedPicture {
  std::uint8_t* data = nullptr;            // 16-byte aligned: luma, then Cb, then Cr
  std::unique_ptr<std::uint8_t[]> block;   // the allocation behind `data`
  std::int32_t picNum = 0;                 // FrameNumWrap, or LongTermFrameIdx for long-term
  std::uint32_t frameNum = 0;
  std::int32_t picOrderCnt = 0;
  std::uint8_t status = kPictureUnused;
  bool waitingForDisplay = false;
  std::uint32_t pictureId = 0;
  std::uint32_t concealedMbs = 0;
  bool idr = false;
};

struct OutputEntry {
  const std::uint8_t* data = nullptr;
  std::uint32_t pictureId = 0;
  std::uint32_t concealedMbs = 0;
  bool idr = false;
};

inline constexpr int kPictureSlots = 17;

class PictureBuffer {
 public:
  // kParseOk, kParseRefused (size 0) or kParseNoMemory. `maxBufferSize` is
  // the sequence's decoded picture buffer size; in no-reordering mode the
  // buffer keeps max(numRefFrames, 1) reference slots.
  int Create(std::uint32_t picSizeInMbs, std::uint32_t maxBufferSize, std::uint32_t numRefFrames,
             std::uint32_t maxFrameNum, bool noReordering = true);
  void Free();

  // The spare slot becomes the current picture; answers its sample memory.
  std::uint8_t* TakeFreshPicture();
  // Empties the output queue (at the start of every non-IDR picture).
  void ClearOutput();
  // List 0 in its initial order: the reference frames as the array holds them.
  void InitReferenceList();
  // Applies the slice's reordering commands to list 0.
  int ReorderList(const Reordering& ro, std::uint32_t frameNum, std::uint32_t numRefIdxActive);
  // Fills a gap in frame_num with non-existing frames (first slice of a
  // non-IDR picture when gaps are allowed) and tracks the previous
  // reference frame_num.
  int CheckGap(std::uint32_t frameNum, bool reference);
  // Marks the finished current picture (`marking` null for a non-reference
  // picture) and queues it for output.
  int MarkPicture(const Marking* marking, std::uint32_t frameNum, std::int32_t picOrderCnt, bool idr,
                  std::uint32_t pictureId, std::uint32_t concealedMbs);
  // The list 0 entry at `refIdx` (null past the list).
  DecodedPicture* Reference(std::uint32_t refIdx) const { return refIdx < kPictureSlots ? list_[refIdx] : nullptr; }

  std::uint32_t Size() const { return size_; }
  std::uint32_t MaxRefFrames() const { return maxRefFrames_; }
  std::uint32_t NumRefFrames() const { return numRefFrames_; }
  std::uint32_t Fullness() const { return fullness_; }
  std::uint32_t MaxLongTermFrameIdx() const { return maxLongTermIdx_; }
  std::uint32_t PrevRefFrameNum() const { return prevRefFrameNum_; }
  bool HadOperation5() const { return operation5_; }
  const DecodedPicture& Slot(std::uint32_t i) const { return pictures_[i]; }
  std::uint32_t OutputCount() const { return outputCount_; }
  std::uint32_t OutputRead() const { return outputRead_; }
  const OutputEntry& Output(std::uint32_t i) const { return output_[i]; }
  // The next queued picture, or null; advances the read index.
  const OutputEntry* NextOutput();
  std::uint32_t PictureBytes() const { return pictureBytes_; }

 private:
  void Sort();
  void MarkUnused(DecodedPicture& p);
  int SlidingWindow();
  void RecomputePicNums(std::uint32_t frameNum);
  DecodedPicture* FindShortTerm(std::int32_t picNum, bool nonExistingToo);
  DecodedPicture* FindLongTerm(std::int32_t picNum);

  std::unique_ptr<DecodedPicture[]> pictures_;
  DecodedPicture* list_[kPictureSlots] = {};
  DecodedPicture* current_ = nullptr;
  std::unique_ptr<OutputEntry[]> output_;
  std::uint32_t outputCount_ = 0, outputRead_ = 0;
  std::uint32_t maxRefFrames_ = 0, size_ = 0, maxFrameNum_ = 16;
  std::uint32_t maxLongTermIdx_ = kNoLongTermFrameIdx;
  std::uint32_t numRefFrames_ = 0, fullness_ = 0, prevRefFrameNum_ = 0;
  std::uint32_t pictureBytes_ = 0;
  bool operation5_ = false;
  bool noReordering_ = true;
};

// Picture order count state (8.2.1) across pictures.
struct OrderCountState {
  std::int32_t prevPicOrderCntMsb = 0;
  std::int32_t prevPicOrderCntLsb = 0;
  std::uint32_t prevFrameNum = 0;
  std::int64_t prevFrameNumOffset = 0;
};

// The order count of a finished frame, updating the state. `operation5`
// says the picture's marking held memory_management_control_operation 5.
std::int32_t ComputePicOrderCnt(OrderCountState& st, const Sps& sps, const SliceHeader& sh, std::uint8_t nalRefIdc,
                                bool idr, bool operation5);

}  // namespace vexa::h264
