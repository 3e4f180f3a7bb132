/*
 * Keeps the decoded frames that later pictures refer to, builds the reference list, marks finished
 * pictures and queues them for output in decoding order. Slots 0 to size_ - 1 hold kept frames,
 * and slot size_ is the spare that the next picture is decoded into; Sort restores this layout
 * after marking. CheckGap may move the spare, so it belongs before TakeFreshPicture;
 * InitReferenceList and ReorderList then prepare the list, and MarkPicture ends the picture.
 * Sorting moves records between slots, so list_ must be rebuilt afterwards. ComputePicOrderCnt
 * stands apart and keeps its history in the OrderCountState it is given.
 */
#include "vexa/h264/decoder/picture_buffer.h"

#include <new>
#include <utility>

namespace vexa::h264 {

namespace {

// Sort key: reference frames first (short-term and non-existing by
// decreasing picNum, then long-term by increasing picNum), then pictures
// waiting for display, then unused slots.
bool Before(const DecodedPicture& a, const DecodedPicture& b) {
  auto rank = [](const DecodedPicture& p) {
    if (p.status == kPictureShortTerm || p.status == kPictureNonExisting) return 0;
    if (p.status == kPictureLongTerm) return 1;
    return p.waitingForDisplay ? 2 : 3;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  // Higher picNum means more recent, so short-term frames run from newest to oldest, for example
  // 5, 4, -2. This is the initial list order of P slices, which lets InitReferenceList take the
  // slots as they lie.
  if (ra == 0) return a.picNum > b.picNum;
  if (ra == 1) return a.picNum < b.picNum;
  return false;
}

}  // namespace

// Allocates size_ + 1 pictures, the kept frames and the spare. An earlier set is freed first, so
// sample pointers from it become invalid. Without reordering only reference frames need keeping,
// and maxBufferSize is not used.
int PictureBuffer::Create(std::uint32_t picSizeInMbs, std::uint32_t maxBufferSize, std::uint32_t numRefFrames,
                          std::uint32_t maxFrameNum, bool noReordering) try {
  Free();
  maxRefFrames_ = numRefFrames > 1 ? numRefFrames : 1;
  size_ = noReordering ? maxRefFrames_ : maxBufferSize;
  // Slot size_ must exist as well, hence >= rather than >. The picture limit keeps pictureBytes_
  // within 32 bits: 0x100000 x 384 is 402653184.
  if (size_ == 0 || size_ >= kPictureSlots || picSizeInMbs == 0 || picSizeInMbs > 0x100000) {
    size_ = 0;
    return kParseRefused;
  }
  noReordering_ = noReordering;
  maxFrameNum_ = maxFrameNum == 0 ? 16 : maxFrameNum;
  pictureBytes_ = picSizeInMbs * 384;
  pictures_ = std::make_unique<DecodedPicture[]>(kPictureSlots);
  for (std::uint32_t i = 0; i <= size_; ++i) {
    DecodedPicture& p = pictures_[i];
    // Of the 47 extra bytes up to 15 go to alignment, which leaves at least 32 behind the samples.
    // The empty parentheses zero the memory.
    p.block.reset(new std::uint8_t[pictureBytes_ + 47]());
    const auto addr = reinterpret_cast<std::uintptr_t>(p.block.get());
    // Moves up to the next multiple of 16: an address ending in 4 gets 12 added, and one ending in
    // 0 gets (16 - 0) & 15 = 0.
    p.data = p.block.get() + ((16 - (addr & 15)) & 15);
  }
  output_ = std::make_unique<OutputEntry[]>(size_ + 1);
  outputCount_ = outputRead_ = 0;
  maxLongTermIdx_ = kNoLongTermFrameIdx;
  numRefFrames_ = fullness_ = prevRefFrameNum_ = 0;
  operation5_ = false;
  return kParseOk;
} catch (const std::bad_alloc&) {
  Free();
  return kParseNoMemory;
}

// A size_ of 0 marks the buffer as empty; the methods that work on the spare or edit the list test
// it before touching pictures_.
void PictureBuffer::Free() {
  pictures_.reset();
  output_.reset();
  for (DecodedPicture*& e : list_) e = nullptr;
  current_ = nullptr;
  size_ = 0;
  outputCount_ = outputRead_ = 0;
}

// The memory stays owned by the buffer, and the slot keeps its old status until MarkPicture sets
// it.
std::uint8_t* PictureBuffer::TakeFreshPicture() {
  if (size_ == 0) return nullptr;
  current_ = &pictures_[size_];
  return current_->data;
}

void PictureBuffer::ClearOutput() { outputCount_ = outputRead_ = 0; }

// The entry returned lies in output_ itself, so it is overwritten once the queue has been reset
// and filled again.
const OutputEntry* PictureBuffer::NextOutput() {
  if (outputRead_ >= outputCount_) return nullptr;
  return &output_[outputRead_++];
}

// Shell sort with gaps 7, 3 and 1 over all size_ + 1 slots. A swap exchanges whole records
// including their memory, so a sample address stays with its picture, while a pointer to a slot
// then names a different picture.
void PictureBuffer::Sort() {
  const int n = static_cast<int>(size_) + 1;
  for (int gap : {7, 3, 1}) {
    for (int i = gap; i < n; ++i) {
      for (int j = i; j >= gap && Before(pictures_[j], pictures_[j - gap]); j -= gap) {
        std::swap(pictures_[j], pictures_[j - gap]);
      }
    }
  }
}

// The early return keeps the counters right when the slot was already unused. A picture still
// waiting for display goes on occupying its place, so fullness_ does not drop for it.
void PictureBuffer::MarkUnused(DecodedPicture& p) {
  if (p.status == kPictureUnused) return;
  p.status = kPictureUnused;
  if (numRefFrames_ > 0) --numRefFrames_;
  if (!p.waitingForDisplay && fullness_ > 0) --fullness_;
}

// Frees one place when the references are at their limit. picNum must be up to date, or a frame
// from before a frame_num wrap would not look oldest. The current picture in slot size_ is not
// considered, and with long-term frames alone there is nothing to remove, so the call is refused.
int PictureBuffer::SlidingWindow() {
  if (numRefFrames_ < maxRefFrames_) return kParseOk;
  DecodedPicture* oldest = nullptr;
  for (std::uint32_t i = 0; i < size_; ++i) {
    DecodedPicture& p = pictures_[i];
    if ((p.status == kPictureShortTerm || p.status == kPictureNonExisting) && (!oldest || p.picNum < oldest->picNum))
      oldest = &p;
  }
  if (oldest == nullptr) return kParseRefused;
  MarkUnused(*oldest);
  return kParseOk;
}

// With maxFrameNum_ 16 and frameNum 2, a stored frame 14 gets -2 while frame 1 keeps 1, so older
// stays smaller across the wrap. Long-term frames are left out because their picNum holds the
// long-term index.
void PictureBuffer::RecomputePicNums(std::uint32_t frameNum) {
  for (std::uint32_t i = 0; i < size_; ++i) {
    DecodedPicture& p = pictures_[i];
    if (p.status == kPictureShortTerm || p.status == kPictureNonExisting) {
      p.picNum = p.frameNum > frameNum ? static_cast<std::int32_t>(p.frameNum) - static_cast<std::int32_t>(maxFrameNum_)
                                       : static_cast<std::int32_t>(p.frameNum);
    }
  }
}

DecodedPicture* PictureBuffer::FindShortTerm(std::int32_t picNum, bool nonExistingToo) {
  for (std::uint32_t i = 0; i < size_; ++i) {
    DecodedPicture& p = pictures_[i];
    if ((p.status == kPictureShortTerm || (nonExistingToo && p.status == kPictureNonExisting)) && p.picNum == picNum)
      return &p;
  }
  return nullptr;
}

DecodedPicture* PictureBuffer::FindLongTerm(std::int32_t picNum) {
  for (std::uint32_t i = 0; i < size_; ++i) {
    DecodedPicture& p = pictures_[i];
    if (p.status == kPictureLongTerm && p.picNum == picNum) return &p;
  }
  return nullptr;
}

// Relies on the last Sort: the first numRefFrames_ slots are the references, non-existing frames
// included. The other entries are cleared.
void PictureBuffer::InitReferenceList() {
  for (std::uint32_t i = 0; i < kPictureSlots; ++i) {
    list_[i] = (pictures_ && i < numRefFrames_ && i <= size_) ? &pictures_[i] : nullptr;
  }
}

// Edits list_ in place, so InitReferenceList has to run first. A refusal part way leaves the
// earlier commands applied.
int PictureBuffer::ReorderList(const Reordering& ro, std::uint32_t frameNum, std::uint32_t numRefIdxActive) {
  if (size_ == 0 || numRefIdxActive == 0 || numRefIdxActive > 16) return kParseRefused;
  if (!ro.flag) return kParseOk;
  RecomputePicNums(frameNum);
  const std::int64_t maxPicNum = maxFrameNum_;
  const std::int64_t currPicNum = frameNum;
  std::int64_t pred = currPicNum;
  std::uint32_t refIdx = 0;
  for (std::uint32_t k = 0; k < ro.count; ++k) {
    const ReorderingCommand& c = ro.commands[k];
    if (c.modificationOfPicNumsIdc == 3) break;
    if (refIdx >= numRefIdxActive) return kParseRefused;
    DecodedPicture* pic = nullptr;
    std::int64_t picNum = 0;
    if (c.modificationOfPicNumsIdc < 2) {
      // pred starts at the current number and carries the wrapped result to the next command. With
      // maxFrameNum_ 16 and current 2, a difference of 4 gives -2, wrapped to 14; that is above 2,
      // so picNum becomes -2, which is what RecomputePicNums gave frame 14.
      std::int64_t noWrap = c.modificationOfPicNumsIdc == 0 ? pred - c.absDiffPicNum : pred + c.absDiffPicNum;
      if (noWrap < 0) noWrap += maxPicNum;
      if (noWrap >= maxPicNum) noWrap -= maxPicNum;
      pred = noWrap;
      picNum = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
      pic = FindShortTerm(static_cast<std::int32_t>(picNum), true);
      // A non-existing frame has a number but no decoded samples, so the stream may not pick it
      // explicitly.
      if (pic == nullptr || pic->status == kPictureNonExisting) return kParseRefused;
    } else if (c.modificationOfPicNumsIdc == 2) {
      picNum = c.longTermPicNum;
      pic = picNum <= 0x7FFFFFFF ? FindLongTerm(static_cast<std::int32_t>(picNum)) : nullptr;
      if (pic == nullptr) return kParseRefused;
    } else {
      return kParseRefused;
    }
    // Insert at refIdx, shifting the rest; then drop a later copy of it.
    for (std::uint32_t i = numRefIdxActive; i > refIdx; --i) list_[i] = list_[i - 1];
    list_[refIdx++] = pic;
    // For a moment the list has one entry more than numRefIdxActive, so the shift loses nothing.
    // With three active entries A B C and C moved to the front, it goes from C A B C to C A B.
    std::uint32_t n = refIdx;
    for (std::uint32_t i = refIdx; i <= numRefIdxActive; ++i) {
      DecodedPicture* e = list_[i];
      if (e != pic) list_[n++] = e;
    }
    for (; n <= numRefIdxActive; ++n) list_[n] = nullptr;
  }
  for (std::uint32_t i = numRefIdxActive; i < kPictureSlots; ++i) list_[i] = nullptr;
  return kParseOk;
}

// Adds a placeholder for each skipped frame_num, so that the sliding window ages the buffer as if
// those frames had arrived. With prevRefFrameNum_ 3 and frameNum 6, frames 4 and 5 are added.
int PictureBuffer::CheckGap(std::uint32_t frameNum, bool reference) {
  if (size_ == 0) return kParseRefused;
  frameNum %= maxFrameNum_;
  const std::uint32_t next = (prevRefFrameNum_ + 1) % maxFrameNum_;
  if (frameNum != prevRefFrameNum_ && frameNum != next) {
    std::uint8_t* const spareMemory = pictures_[size_].data;
    for (std::uint32_t missing = next; missing != frameNum; missing = (missing + 1) % maxFrameNum_) {
      // The order matters: the window needs current numbers to find the oldest frame, the first
      // Sort brings a free slot to size_, and the second moves the placeholder among the
      // references and leaves a new spare.
      RecomputePicNums(missing);
      if (SlidingWindow() != kParseOk) return kParseRefused;
      Sort();
      DecodedPicture& spare = pictures_[size_];
      spare.status = kPictureNonExisting;
      spare.frameNum = missing;
      spare.picNum = static_cast<std::int32_t>(missing);
      spare.picOrderCnt = 0;
      spare.waitingForDisplay = false;
      spare.idr = false;
      ++numRefFrames_;
      ++fullness_;
      Sort();
    }
    // Never hand out memory the caller has not taken from the queue yet:
    // swap with the slot holding the spare's earlier memory or, when that
    // is queued too, with any non-existing or unused slot whose memory is
    // free (a non-existing frame's samples are never read).
    auto queued = [&](const std::uint8_t* data) {
      for (std::uint32_t i = outputRead_; i < outputCount_; ++i)
        if (output_[i].data == data) return true;
      return false;
    };
    DecodedPicture& spare = pictures_[size_];
    if (queued(spare.data)) {
      DecodedPicture* with = nullptr;
      for (std::uint32_t i = 0; i < size_ && with == nullptr; ++i)
        if (pictures_[i].data == spareMemory && !queued(spareMemory)) with = &pictures_[i];
      for (std::uint32_t i = 0; i < size_ && with == nullptr; ++i) {
        DecodedPicture& p = pictures_[i];
        if ((p.status == kPictureNonExisting || p.status == kPictureUnused) && !queued(p.data)) with = &p;
      }
      if (with != nullptr) {
        // data points into block, so the two must move together. Status and numbers stay with
        // their slots.
        std::swap(with->data, spare.data);
        std::swap(with->block, spare.block);
      }
    }
    if (reference) {
      prevRefFrameNum_ = frameNum;
    } else if (frameNum != prevRefFrameNum_) {
      // A non-reference picture does not become the previous reference; the last placeholder does,
      // so frameNum 6 gives 5. Adding maxFrameNum_ handles 0, which gives 15 when the maximum is
      // 16.
      prevRefFrameNum_ = (frameNum + maxFrameNum_ - 1) % maxFrameNum_;
    }
    return kParseOk;
  }
  if (reference) {
    // A reference picture must advance frame_num. A non-reference picture without a gap leaves
    // prevRefFrameNum_ as it was.
    if (frameNum == prevRefFrameNum_) return kParseRefused;
    prevRefFrameNum_ = frameNum;
  }
  return kParseOk;
}

// A null marking means a non-reference picture. A marking error does not end the call early: the
// picture is still queued if there is room and the slots are still sorted, so the next picture
// finds a spare.
int PictureBuffer::MarkPicture(const Marking* marking, std::uint32_t frameNum, std::int32_t picOrderCnt, bool idr,
                               std::uint32_t pictureId, std::uint32_t concealedMbs) {
  if (size_ == 0) return kParseRefused;
  DecodedPicture& cur = pictures_[size_];
  operation5_ = false;
  cur.waitingForDisplay = false;
  int result = kParseOk;
  if (marking == nullptr) {
    cur.status = kPictureUnused;
    cur.frameNum = frameNum;
    cur.picNum = static_cast<std::int32_t>(frameNum);
    cur.picOrderCnt = picOrderCnt;
  } else if (idr) {
    // Entries not yet taken are dropped here, so the caller has to read its outputs before an IDR
    // picture is marked.
    outputCount_ = outputRead_ = 0;
    for (std::uint32_t i = 0; i <= size_; ++i) pictures_[i].status = kPictureUnused;
    prevRefFrameNum_ = 0;
    if (marking->longTermReference) {
      cur.status = kPictureLongTerm;
      maxLongTermIdx_ = 0;
    } else {
      cur.status = kPictureShortTerm;
      maxLongTermIdx_ = kNoLongTermFrameIdx;
    }
    cur.frameNum = 0;
    cur.picNum = 0;
    cur.picOrderCnt = 0;
    numRefFrames_ = fullness_ = 1;
  } else {
    cur.frameNum = frameNum;
    cur.picOrderCnt = picOrderCnt;
    RecomputePicNums(frameNum);
    // Stays at the picture's own frame_num even after operation 5 sets cur.frameNum to 0, so later
    // operations still count from it.
    const std::int64_t currPicNum = frameNum;
    bool storedLongTerm = false;
    if (!marking->adaptive) {
      result = SlidingWindow();
    } else {
      for (std::uint32_t k = 0; k < marking->count && result == kParseOk; ++k) {
        const MarkingOperation& op = marking->operations[k];
        if (op.operation == 0) break;
        switch (op.operation) {
          case 1: {
            DecodedPicture* p = FindShortTerm(static_cast<std::int32_t>(currPicNum - op.differenceOfPicNums), true);
            // A picture that is not found is ignored here and in operation 2. Operation 3 refuses
            // instead, since it would have nothing to convert.
            if (p != nullptr) MarkUnused(*p);
            break;
          }
          case 2: {
            DecodedPicture* p =
                op.longTermPicNum <= 0x7FFFFFFF ? FindLongTerm(static_cast<std::int32_t>(op.longTermPicNum)) : nullptr;
            if (p != nullptr) MarkUnused(*p);
            break;
          }
          case 3: {
            DecodedPicture* p = FindShortTerm(static_cast<std::int32_t>(currPicNum - op.differenceOfPicNums), false);
            if (p == nullptr) {
              result = kParseRefused;
              break;
            }
            if (DecodedPicture* old = FindLongTerm(static_cast<std::int32_t>(op.longTermFrameIdx)); old && old != p)
              MarkUnused(*old);
            // The frame was already counted as a reference, so the counters do not change.
            p->status = kPictureLongTerm;
            p->picNum = static_cast<std::int32_t>(op.longTermFrameIdx);
            break;
          }
          case 4:
            // A new limit of 1 keeps long-term indices 0 and 1 and drops those from 2 up;
            // kNoLongTermFrameIdx drops all of them.
            maxLongTermIdx_ = op.maxLongTermFrameIdx;
            for (std::uint32_t i = 0; i < size_; ++i) {
              DecodedPicture& p = pictures_[i];
              if (p.status == kPictureLongTerm &&
                  (maxLongTermIdx_ == kNoLongTermFrameIdx || static_cast<std::uint32_t>(p.picNum) > maxLongTermIdx_))
                MarkUnused(p);
            }
            break;
          case 5:
            // The loop stops before slot size_, so the current picture survives and is stored
            // below with frame number 0, much like an IDR picture.
            for (std::uint32_t i = 0; i < size_; ++i) MarkUnused(pictures_[i]);
            maxLongTermIdx_ = kNoLongTermFrameIdx;
            numRefFrames_ = 0;
            operation5_ = true;
            cur.frameNum = 0;
            prevRefFrameNum_ = 0;
            break;
          case 6: {
            // Dropping the old holder of the index comes first, because that may already free a
            // place and spare a short-term frame.
            if (DecodedPicture* old = FindLongTerm(static_cast<std::int32_t>(op.longTermFrameIdx))) MarkUnused(*old);
            if (numRefFrames_ >= maxRefFrames_ && SlidingWindow() != kParseOk) {
              result = kParseRefused;
              break;
            }
            if (numRefFrames_ >= maxRefFrames_) {
              result = kParseRefused;
              break;
            }
            cur.status = kPictureLongTerm;
            cur.picNum = static_cast<std::int32_t>(op.longTermFrameIdx);
            ++numRefFrames_;
            ++fullness_;
            storedLongTerm = true;
            break;
          }
          default:
            result = kParseRefused;
            break;
        }
      }
    }
    // Unless operation 6 stored it, the picture becomes a short-term reference here. If the
    // operations freed too little and the count is still at its limit, it stays unused and the
    // call is refused.
    if (!storedLongTerm) {
      if (result == kParseOk && numRefFrames_ < maxRefFrames_) {
        cur.status = kPictureShortTerm;
        cur.picNum = static_cast<std::int32_t>(cur.frameNum);
        ++numRefFrames_;
        ++fullness_;
      } else {
        cur.status = kPictureUnused;
        result = kParseRefused;
      }
    }
    if (operation5_) cur.picOrderCnt = 0;
  }
  cur.idr = idr;
  cur.pictureId = pictureId;
  cur.concealedMbs = concealedMbs;
  // The entry holds the sample pointer, not a copy. A picture that is no longer a reference may
  // become the spare, and decoding the next one then overwrites it.
  if (outputCount_ <= size_) {
    output_[outputCount_++] = OutputEntry{cur.data, pictureId, concealedMbs, idr};
  } else {
    result = kParseRefused;  // the caller did not empty the queue
  }
  current_ = nullptr;
  // Puts a free slot at size_ for the next picture. current_ was cleared because its slot may now
  // hold another one.
  Sort();
  return result;
}

namespace {

std::int64_t FrameNumOffset(const OrderCountState& st, const SliceHeader& sh, const Sps& sps, bool idr) {
  if (idr) return 0;
  // A frame_num below the previous one means the counter wrapped: with maxFrameNum 16, going from
  // 15 to 0 raises the offset by 16.
  if (st.prevFrameNum > sh.frameNum) return st.prevFrameNumOffset + sps.maxFrameNum;
  return st.prevFrameNumOffset;
}

// Limits the 64-bit sum before narrowing, so an extreme stream value gives the nearest bound
// instead of a wrapped count.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

}  // namespace

// Returns the smaller of the top and bottom field counts. st is updated on the way, so pictures
// must be passed in decoding order, each one once.
std::int32_t ComputePicOrderCnt(OrderCountState& st, const Sps& sps, const SliceHeader& sh, std::uint8_t nalRefIdc,
                                bool idr, bool operation5) {
  std::int64_t top = 0, bottom = 0;
  if (sps.picOrderCntType == 0) {
    if (idr) st.prevPicOrderCntMsb = st.prevPicOrderCntLsb = 0;
    const std::int64_t maxLsb = sps.maxPicOrderCntLsb;
    const std::int64_t lsb = sh.picOrderCntLsb, prevLsb = st.prevPicOrderCntLsb;
    std::int64_t msb = st.prevPicOrderCntMsb;
    // The LSB wrapped if it jumps by about half its range. With maxLsb 16 and previous MSB 0,
    // going from 14 to 2 adds 16 and gives 18; going from 2 to 14 subtracts 16 and gives -2.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb += maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb -= maxLsb;
    }
    top = msb + lsb;
    bottom = top + sh.deltaPicOrderCntBottom;
    if (nalRefIdc != 0) {
      if (operation5) {
        st.prevPicOrderCntMsb = 0;
        // Operation 5 shifts the counts so that the smaller becomes 0. The top field is then above
        // 0 only when the bottom came earlier: a delta of -2 leaves 2.
        st.prevPicOrderCntLsb = sh.deltaPicOrderCntBottom < 0 ? -sh.deltaPicOrderCntBottom : 0;
      } else {
        st.prevPicOrderCntMsb = Clamp32(msb);
        st.prevPicOrderCntLsb = static_cast<std::int32_t>(lsb);
      }
    }
  } else {
    const std::int64_t offset = FrameNumOffset(st, sh, sps, idr);
    if (sps.picOrderCntType == 1) {
      const std::int64_t n = sps.numRefFramesInPicOrderCntCycle;
      // With an empty cycle the number stays 0, which also keeps the divisions by n below from
      // being reached.
      std::int64_t absFrameNum = n != 0 ? offset + sh.frameNum : 0;
      if (nalRefIdc == 0 && absFrameNum > 0) --absFrameNum;
      std::int64_t expected = 0;
      if (absFrameNum > 0) {
        std::int64_t deltaInCycle = 0;
        for (std::int32_t o : sps.offsetForRefFrame) deltaInCycle += o;
        const std::int64_t cycles = (absFrameNum - 1) / n, inCycle = (absFrameNum - 1) % n;
        // Whole cycles first, then the offsets up to the position inside the current one. With
        // offsets 2 and 4 and absFrameNum 5 there are 2 cycles and position 0, so 2 x 6 + 2 = 14.
        expected = cycles * deltaInCycle;
        for (std::int64_t i = 0; i <= inCycle; ++i) expected += sps.offsetForRefFrame[static_cast<std::size_t>(i)];
      }
      if (nalRefIdc == 0) expected += sps.offsetForNonRefPic;
      top = expected + sh.deltaPicOrderCnt[0];
      bottom = top + sps.offsetForTopToBottomField + sh.deltaPicOrderCnt[1];
    } else {
      // Reference pictures get even counts and others the odd number just below: a sum of 5 gives
      // 10 or 9.
      top = idr ? 0 : nalRefIdc == 0 ? 2 * (offset + sh.frameNum) - 1 : 2 * (offset + sh.frameNum);
      bottom = top;
    }
    // Unlike type 0, the history here is also updated by non-reference pictures, because a wrap is
    // judged against the picture just before.
    st.prevFrameNum = sh.frameNum;
    st.prevFrameNumOffset = offset;
    if (operation5) st.prevFrameNum = 0, st.prevFrameNumOffset = 0;
  }
  // A picture with operation 5 becomes the new origin of the order counts.
  if (operation5) return 0;
  return Clamp32(top < bottom ? top : bottom);
}

}  // namespace vexa::h264
