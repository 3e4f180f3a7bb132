/*
 * Drives decoding from input bytes to finished pictures, one NAL unit at a time. DecodeStream
 * loops over DecodeNalUnit, which extracts a unit, checks whether it opens a new access unit and
 * passes it on as a slice or a parameter set. All state lives in DecoderStorage: it owns the sets,
 * while the active pointers, the `sets` view and the slice context only borrow and must be
 * refreshed when an owner changes. Two events hand the same unit back to be decoded again: newly
 * activated headers, and a new access unit that first closes an unfinished picture.
 */
#include "vexa/h264/decoder/decoder_instance.h"

#include <algorithm>
#include <new>

#include "vexa/h264/decoder/picture_repair.h"

namespace vexa::h264 {

namespace {

// The largest picture the decoder allocates storage for, in macroblocks
// (4096 x 2304).
constexpr std::uint32_t kMaxPicSizeInMbs = 36864;

bool VuiEqual(const Sps& a, const Sps& b) { return (a.vui != nullptr) == (b.vui != nullptr); }

// Whether two sequence parameter sets differ in a field that changes decoding.
bool SpsDiffers(const Sps& a, const Sps& b) {
  if (a.profileIdc != b.profileIdc || a.levelIdc != b.levelIdc || a.log2MaxFrameNum != b.log2MaxFrameNum ||
      a.picOrderCntType != b.picOrderCntType)
    return true;
  // Only the fields that belong to the order count type in use are compared; the others have no
  // effect on decoding.
  if (a.picOrderCntType == 0 && a.log2MaxPicOrderCntLsb != b.log2MaxPicOrderCntLsb) return true;
  if (a.picOrderCntType == 1 &&
      (a.deltaPicOrderAlwaysZero != b.deltaPicOrderAlwaysZero || a.offsetForNonRefPic != b.offsetForNonRefPic ||
       a.offsetForTopToBottomField != b.offsetForTopToBottomField ||
       a.numRefFramesInPicOrderCntCycle != b.numRefFramesInPicOrderCntCycle ||
       a.offsetForRefFrame != b.offsetForRefFrame))
    return true;
  if (a.numRefFrames != b.numRefFrames || a.gapsInFrameNumAllowed != b.gapsInFrameNumAllowed ||
      a.picWidthInMbs != b.picWidthInMbs || a.picHeightInMapUnits != b.picHeightInMapUnits ||
      a.frameCropping != b.frameCropping)
    return true;
  if (a.frameCropping && (a.cropLeft != b.cropLeft || a.cropRight != b.cropRight || a.cropTop != b.cropTop ||
                          a.cropBottom != b.cropBottom))
    return true;
  return !VuiEqual(a, b);
}

// Drops every borrowed pointer to the active pair, so it must run before the active sequence set
// is replaced. The ids are parameters because "none yet" and "invalidated" are told apart by their
// values.
void ClearActive(DecoderStorage& s, std::uint32_t spsId, std::uint32_t ppsId) {
  s.activeSpsId = spsId;
  s.activePpsId = ppsId;
  s.activeSps = nullptr;
  s.activePps = nullptr;
  s.sets.active = nullptr;
}

// Whether `sps` took the place of the stored set.
bool StoreSps(DecoderStorage& s, std::unique_ptr<Sps> sps) {
  const std::uint32_t id = sps->seqParameterSetId;
  if (s.sps[id] != nullptr && id == s.activeSpsId) {
    // Returning false destroys the new copy and keeps the stored object, so pointers to it stay
    // valid and the picture in progress is undisturbed.
    if (!SpsDiffers(*s.sps[id], *sps)) return false;  // the same set again
    ClearActive(s, kInvalidatedSps, kInvalidatedPps);
    s.previousSpsId = kInvalidatedSps;  // the next activation reports new headers
    s.needIdr = true;
  }
  s.sps[id] = std::move(sps);
  // The raw view must follow the owner at once, since the move has just destroyed the former set.
  s.sets.sps[id] = s.sps[id].get();
  return true;
}

void StorePps(DecoderStorage& s, std::unique_ptr<Pps> pps) {
  const std::uint32_t id = pps->picParameterSetId;
  // Taken before activePpsId can change below; the last line needs to know whether this id was
  // active on entry.
  const bool active = id == s.activePpsId;
  if (active && pps->seqParameterSetId != s.activeSpsId) {
    s.activePpsId = kInvalidatedPps;
    s.activePps = nullptr;
  }
  s.pps[id] = std::move(pps);
  s.sets.pps[id] = s.pps[id].get();
  // The move freed the object activePps pointed to, so a set that stays active needs the new
  // address.
  if (active && s.activePpsId == id) s.activePps = s.pps[id].get();
}

// Makes `pps` and its sequence set the active pair; memory follows at the
// next activation.
void ActivatePair(DecoderStorage& s, std::uint32_t ppsId, const Pps& pps, const Sps& sps) {
  s.activePpsId = ppsId;
  s.activeSpsId = pps.seqParameterSetId;
  s.activePps = &pps;
  s.activeSps = &sps;
  s.sets.active = &sps;
  s.picSizeInMbs = sps.PicSizeInMbs();
  s.widthInMbs = sps.picWidthInMbs;
  s.heightInMbs = sps.picHeightInMapUnits;
  s.pendingActivation = true;
}

// Builds the per-picture memory for the active pair. The old arrays go first, so old and new never
// exist together. An allocation failure is answered separately from other refusals because
// DecodeSlice reports the two differently.
int AllocateStorage(DecoderStorage& s) {
  const Sps& sps = *s.activeSps;
  s.mbs.reset();
  s.sliceGroupMap.reset();
  s.mbs.reset(new (std::nothrow) MacroblockRecord[s.picSizeInMbs]);
  s.sliceGroupMap.reset(new (std::nothrow) std::uint32_t[s.picSizeInMbs]());
  // Forgets the old picture so that no pointer into the former buffer survives the Create below.
  s.currentPicture = nullptr;
  if (s.mbs == nullptr || s.sliceGroupMap == nullptr) return kParseNoMemory;
  LinkNeighbours(s.mbs.get(), s.widthInMbs, s.heightInMbs);
  const int r = s.buffer.Create(s.picSizeInMbs, sps.maxDpbFrames, sps.numRefFrames, sps.maxFrameNum, s.noReordering);
  if (r == kParseNoMemory) return kParseNoMemory;
  if (r != kParseOk) return kParseRefused;
  s.slice.decodedMbs = 0;
  s.slice.sliceId = 0;
  return kParseOk;
}

// Parameter set activation for the first slice of a picture.
int Activate(DecoderStorage& s, std::uint32_t ppsId, bool idr) {
  const Pps* pps = ppsId < 256 ? s.pps[ppsId].get() : nullptr;
  const Sps* sps = pps != nullptr ? s.sps[pps->seqParameterSetId].get() : nullptr;
  if (pps == nullptr || sps == nullptr || !PpsFitsSps(*pps, *sps)) return kParseRefused;
  // Bounds the size before anything is allocated from it: 4096 x 2304 is 256 x 144 = 36864
  // macroblocks, the largest accepted.
  if (sps->PicSizeInMbs() == 0 || sps->PicSizeInMbs() > kMaxPicSizeInMbs) return kParseRefused;
  // The active sequence set was replaced, so decoding can resume only at an IDR picture. The flag
  // is cleared only where a new pair is activated.
  if (s.needIdr && !idr) return kParseRefused;
  // Second visit for the same slice, after the headers were reported: the pair was chosen last
  // time, and now its memory is built.
  if (s.pendingActivation) {
    s.pendingActivation = false;
    return AllocateStorage(s);
  }
  // Also taken after an invalidation, which leaves activePps null under a different id.
  if (s.activePpsId == kNoActivePps || s.activePps == nullptr) {
    ActivatePair(s, ppsId, *pps, *sps);
    s.needIdr = false;
    return kParseOk;
  }
  if (ppsId == s.activePpsId) return kParseOk;
  // Picture size and buffer depend on the sequence set alone, so another picture set on the same
  // one needs no new storage.
  if (pps->seqParameterSetId == s.activeSpsId) {
    s.activePpsId = ppsId;
    s.activePps = pps;
    return kParseOk;
  }
  // Changing the sequence set replaces the picture buffer, which is possible only where no earlier
  // picture is referenced.
  if (!idr) return kParseRefused;
  ActivatePair(s, ppsId, *pps, *sps);
  s.needIdr = false;
  return kParseOk;
}

// Tells DecodeStream whether a failed activation leaves any stored pair that a later slice could
// still use.
bool AnyUsablePair(const DecoderStorage& s) {
  for (const auto& p : s.pps) {
    if (p == nullptr) continue;
    const Sps* sps = s.sps[p->seqParameterSetId].get();
    if (sps != nullptr && PpsFitsSps(*p, *sps)) return true;
  }
  return false;
}

// Copies the borrowed pointers and sizes into the slice context. Call it after activation and
// after currentPicture is chosen, and before decoding or concealing. The decodedMbs and sliceId
// counters also live in the context and are left alone here.
void PrepareSliceContext(DecoderStorage& s) {
  SliceContext& c = s.slice;
  c.sps = s.activeSps;
  c.pps = s.activePps;
  c.mbs = s.mbs.get();
  c.sliceGroupMap = s.sliceGroupMap.get();
  c.widthInMbs = s.widthInMbs;
  c.heightInMbs = s.heightInMbs;
  c.picSizeInMbs = s.picSizeInMbs;
  c.picture = s.currentPicture;
  c.buffer = &s.buffer;
  c.layer = s.layer.get();
}

// Operation 5 drops all reference pictures, which changes how the order count is computed. The
// walk stops at 67 entries even if count is larger.
bool HasOperation5(const Marking& m) {
  for (std::uint32_t i = 0; i < m.count && i < 67; ++i)
    if (m.operations[i].operation == 5) return true;
  return false;
}

void ResetSliceStorage(DecoderStorage& s) {
  s.slice.decodedMbs = 0;
  s.slice.sliceId = 0;
  for (std::uint32_t i = 0; s.mbs != nullptr && i < s.picSizeInMbs; ++i) {
    s.mbs[i].sliceId = 0;
    s.mbs[i].decoded = 0;
  }
}

// Closes the current picture: deblock, reset, compute the order count, then hand the picture to
// the buffer. Deblocking works from the macroblock records, so it must come before the reset. The
// NAL header and marking used are those of the last accepted slice.
int FinishPicture(DecoderStorage& s) {
  if (s.mbs != nullptr && s.currentPicture != nullptr)
    DeblockPicture(s.mbs.get(), s.widthInMbs, s.heightInMbs, s.currentPicture);
  ResetSliceStorage(s);
  if (s.activeSps != nullptr) {
    const SliceHeader& h = s.currentHeader;
    const bool idr = s.previousNal.idr != 0;
    const std::int32_t poc =
        ComputePicOrderCnt(s.orderCount, *s.activeSps, h, s.previousNal.nalRefIdc, idr, HasOperation5(h.marking));
    // Marks the picture only if a slice was accepted and currentPicture is still the buffer's slot
    // at index Size().
    if (s.validSliceInAccessUnit && s.buffer.Size() > 0 && s.currentPicture == s.buffer.Slot(s.buffer.Size()).data) {
      s.buffer.MarkPicture(s.previousNal.nalRefIdc > 0 ? &h.marking : nullptr, h.frameNum, poc, idr,
                           s.currentPictureId, s.concealedMbs);
    }
  }
  s.pictureStarted = false;
  s.validSliceInAccessUnit = false;
  return kNalPictureReady;
}

// The picture is over before all its macroblocks arrived: conceal the rest.
void ConcealUnfinished(DecoderStorage& s) {
  std::uint32_t sliceType = s.currentHeader.sliceType;
  // No slice header was accepted, so no picture has been taken yet; one is taken now and concealed
  // as P from the initial reference list.
  if (!s.validSliceInAccessUnit) {
    s.currentPicture = s.buffer.TakeFreshPicture();
    s.buffer.InitReferenceList();
    sliceType = 0;  // P
  }
  PrepareSliceContext(s);
  if (s.currentPicture == nullptr || s.mbs == nullptr) return;
  s.concealedMbs += ConcealPicture(s.slice, sliceType, s.concealmentMethod);
}

bool PictureComplete(const DecoderStorage& s) {
  // The running counter decides for primary slices. After a redundant slice each macroblock's own
  // flag is checked instead.
  if (s.currentHeader.redundantPicCnt == 0) return s.slice.decodedMbs == s.picSizeInMbs;
  for (std::uint32_t i = 0; i < s.picSizeInMbs; ++i)
    if (s.mbs[i].decoded == 0) return false;
  return true;
}

// Decodes one slice. Until a slice of the access unit has been accepted, each one goes through
// activation and picks the output picture; later slices reuse both. Finishing the last macroblock
// also finishes the picture.
int DecodeSlice(DecoderStorage& s, BitReader& r, const NalHeader& h, std::uint32_t pictureId, std::size_t& consumed) {
  // Set once the picture is complete, so the remaining slices of the access unit are ignored until
  // the next one starts.
  if (s.skipRedundantSlices) return kNalReady;
  s.pictureStarted = true;
  if (!s.validSliceInAccessUnit) {
    s.concealedMbs = 0;
    s.currentPictureId = pictureId;
    std::uint32_t ppsId = 0;
    if (PeekPpsId(r, h, ppsId) != kParseOk) return kNalError;
    const int a = Activate(s, ppsId, h.idr != 0);
    if (a != kParseOk) {
      // Returns to the state before any activation, so the next slice chooses a pair afresh and
      // reports its headers again.
      ClearActive(s, kNoActiveSps, kNoActivePps);
      s.previousSpsId = kNoActiveSps;
      s.pendingActivation = false;
      return a == kParseNoMemory ? kNalMemoryError : kNalParamSetError;
    }
    if (s.activeSpsId != s.previousSpsId) {
      // Consuming nothing makes the caller present this unit again. previousSpsId now matches, so
      // the second pass goes on to decode instead of reporting once more.
      consumed = 0;
      s.unfinishedBuffer = true;
      s.previousSpsId = s.activeSpsId;
      return kNalHeadersReady;
    }
  }
  if (s.pendingActivation || s.activeSps == nullptr || s.activePps == nullptr) return kNalError;
  // Parsed into a scratch header, so a refused slice leaves currentHeader intact for
  // FinishPicture.
  if (ParseSliceHeader(r, h, *s.activeSps, *s.activePps, s.scratchHeader) != kParseOk) return kNalError;
  if (!s.validSliceInAccessUnit) {
    if (!h.idr) {
      s.buffer.ClearOutput();
      if (s.activeSps->gapsInFrameNumAllowed &&
          s.buffer.CheckGap(s.scratchHeader.frameNum, h.nalRefIdc > 0) != kParseOk)
        return kNalError;
    }
    s.currentPicture = s.buffer.TakeFreshPicture();
  }
  s.currentHeader = s.scratchHeader;
  s.validSliceInAccessUnit = true;
  s.previousNal = h;
  const SliceHeader& sh = s.currentHeader;
  // Recomputed for each slice, because sliceGroupChangeCycle comes from the slice header.
  ComputeSliceGroupMap(*s.activePps, s.picSizeInMbs, s.widthInMbs, sh.sliceGroupChangeCycle, s.sliceGroupMap.get());
  // Restores the initial list first; otherwise the reordering of the previous slice would carry
  // over into this one.
  s.buffer.InitReferenceList();
  if (sh.IsP() && s.buffer.ReorderList(sh.reordering, sh.frameNum, sh.numRefIdxActive) != kParseOk) return kNalError;
  PrepareSliceContext(s);
  // A failed slice does not end the picture: pictureStarted stays set, and the next access unit
  // conceals what is missing.
  if (DecodeSliceData(r, s.slice, sh) != 0) {
    MarkSliceCorrupted(s.slice, sh);
    return kNalError;
  }
  if (!PictureComplete(s)) return kNalReady;
  s.skipRedundantSlices = true;
  return FinishPicture(s);
}

// Stores a sequence or picture set together with the bytes it came from. Parsing goes into a new
// object, so a refused unit leaves the stored set as it was.
int StoreParameterSet(DecoderStorage& s, BitReader& r, const NalHeader& h) try {
  const bool isPps = h.nalUnitType == 8;
  const std::uint8_t* const unit = r.start;
  const std::uint32_t unitSize = r.size;
  // A sender repeats its sets before every key frame: a unit equal to the
  // one the stored set of its id came in changes nothing (and allocates
  // nothing).
  BitReader ahead = r;
  if (!isPps) SkipBits(ahead, 24);  // profile, constraint flags, level
  std::uint32_t id = 0;
  // The id is range-checked here because it indexes the stored units before the full parse has
  // run. `ahead` is a copy, so `r` still starts at the first field.
  if (ReadUe(ahead, id) && !ahead.overrun && id < (isPps ? 256u : 32u)) {
    const std::vector<std::uint8_t>& stored = isPps ? s.ppsUnit[id] : s.spsUnit[id];
    const bool present = isPps ? s.pps[id] != nullptr : s.sps[id] != nullptr;
    if (present && stored.size() == unitSize && std::equal(stored.begin(), stored.end(), unit)) return kNalReady;
  }
  if (isPps) {
    auto pps = std::make_unique<Pps>();
    if (ParsePps(r, *pps) != kParseOk) return kNalError;
    // Saved now because the object is moved away before its bytes are recorded.
    const std::uint32_t ppsId = pps->picParameterSetId;
    StorePps(s, std::move(pps));
    s.ppsUnit[ppsId].assign(unit, unit + unitSize);
  } else {
    auto sps = std::make_unique<Sps>();
    if (ParseSps(r, *sps) != kParseOk || sps->seqParameterSetId >= 32) return kNalError;
    const std::uint32_t spsId = sps->seqParameterSetId;
    // When StoreSps keeps the old object, the bytes recorded for it are kept too.
    if (StoreSps(s, std::move(sps))) s.spsUnit[spsId].assign(unit, unit + unitSize);
  }
  return kNalReady;
} catch (const std::bad_alloc&) {
  return kNalError;
}

}  // namespace

// Builds an instance with no active sets. The handle stays null on failure and is filled in only
// once every allocation has succeeded.
int CreateDecoderInstance(DecoderInstance** handle, void* /*reserved*/, int /*createFlag*/) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  auto* inst = new (std::nothrow) DecoderInstance();
  if (inst == nullptr) return kStreamNoMemory;
  inst->storage.layer.reset(new (std::nothrow) MacroblockLayer());
  if (inst->storage.layer == nullptr) {
    delete inst;
    return kStreamNoMemory;
  }
  DecoderStorage& s = inst->storage;
  s.activeSpsId = kNoActiveSps;
  s.activePpsId = kNoActivePps;
  s.boundary.firstCall = true;
  s.noReordering = true;
  inst->decodeState = 1;
  inst->pictureCounter = 0;
  *handle = inst;
  return 0;
}

int DecodeNalUnit(DecoderInstance& inst, std::uint8_t* data, std::size_t length, std::uint32_t pictureId,
                  std::size_t& consumed) {
  DecoderStorage& s = inst.storage;
  BitReader r;
  // Resumes a unit handed back earlier. Its escapes were already removed in place, so extracting
  // it again would misread the bytes; the saved reader and length are used instead. This requires
  // the caller to pass the same pointer with its contents unchanged.
  if (s.unfinishedBuffer && data == s.unfinishedPointer) {
    r = s.savedReader;
    consumed = s.unfinishedConsumed;
  } else {
    s.unfinishedBuffer = false;
    if (ExtractNal(data, length, r, consumed) != kParseOk) {
      if (consumed == 0) consumed = length;
      return kNalError;
    }
    s.unfinishedPointer = data;
    // Saved before the NAL header is read, so that a resumed unit replays from its first bit.
    s.savedReader = r;
    s.unfinishedConsumed = consumed;
  }
  s.unfinishedBuffer = false;
  NalHeader h;
  if (ParseNalHeader(r, h) != kParseOk) return kNalError;
  bool newAccessUnit = false;
  const int b = CheckAccessUnitBoundary(s.boundary, h, r, s.sets, newAccessUnit);
  if (b == kParseParamSetError) return kNalParamSetError;
  if (b != kParseOk) return kNalError;
  if (newAccessUnit) {
    s.skipRedundantSlices = false;
    // This unit belongs to the next picture. The previous one is concealed and output first, and
    // the unit is handed back; pictureStarted is then false, so the second pass does not come here
    // again.
    if (s.pictureStarted && s.activeSps != nullptr) {
      if (s.pendingActivation) return kNalError;
      ConcealUnfinished(s);
      consumed = 0;
      s.unfinishedBuffer = true;
      return FinishPicture(s);
    }
    if (s.pictureStarted && s.activeSps == nullptr) {
      // The sets of the started picture were invalidated: it is dropped,
      // and the next picture starts afresh.
      ResetSliceStorage(s);
      s.pictureStarted = false;
    }
    if (!s.pictureStarted) s.validSliceInAccessUnit = false;
  }
  switch (h.nalUnitType) {
    // Types 1 and 5 are non-IDR and IDR slices, and 20 is an extension slice. Below, 7 and 15 are
    // sequence sets and 8 is a picture set; other types are passed over.
    case 1:
    case 5:
    case 20:
      return DecodeSlice(s, r, h, pictureId, consumed);
    case 7:
    case 15:
    case 8:
      return StoreParameterSet(s, r, h);
    default:
      return kNalReady;
  }
}

// Decodes units until there is something to report or the input runs out. `next` is where the
// following call must start; after new headers or a concealed picture it still points at the unit
// just seen. The loop ends because zero bytes are consumed only with results that return.
int DecodeStream(DecoderInstance* instance, const StreamInput* input, std::uint8_t** next) {
  if (input == nullptr || next == nullptr || input->stream == nullptr || input->length == 0) return kStreamBadArgument;
  if (instance == nullptr || instance->decodeState != 1) return kStreamNotReady;
  DecoderStorage& s = instance->storage;
  s.concealmentMethod = input->concealmentMethod;
  std::uint8_t* p = input->stream;
  std::size_t n = input->length;
  for (;;) {
    std::size_t c = 0;
    const int result = DecodeNalUnit(*instance, p, n, input->pictureId, c);
    c = std::min(c, n);
    n -= c;
    p += c;
    *next = p;
    switch (result) {
      case kNalPictureReady:
        ++instance->pictureCounter;
        return n == 0 ? kStreamPictureDone : kStreamPictureMore;
      case kNalHeadersReady:
        return kStreamHeadersReady;
      case kNalParamSetError:
        // Decoding moves on to the next unit either way. The difference shows when the input ends
        // here: the error is reported only if no stored pair is usable, otherwise the input counts
        // as consumed.
        if (!AnyUsablePair(s)) {
          if (n == 0) return kStreamParamSetError;
          continue;
        }
        break;
      case kNalMemoryError:
        return kStreamNoMemory;
      // A damaged unit is skipped, and decoding continues with the one after it.
      default:
        break;
    }
    if (n == 0) return kStreamConsumed;
  }
}

// Describes the active sequence set, so it has an answer as soon as new headers are reported,
// before any picture is decoded.
int GetStreamInfo(const DecoderInstance* instance, StreamInfo* info) {
  if (instance == nullptr || info == nullptr) return -1;
  const DecoderStorage& s = instance->storage;
  if (s.activeSps == nullptr || s.activePps == nullptr) return kStreamNoInfo;
  const Sps& sps = *s.activeSps;
  *info = StreamInfo{};
  info->profileIdc = sps.profileIdc;
  info->width = sps.picWidthInMbs * 16;
  info->height = sps.picHeightInMapUnits * 16;
  const Vui* vui = sps.vuiParametersPresent ? sps.vui.get() : nullptr;
  if (vui != nullptr && vui->videoSignalTypePresent) {
    info->videoFullRange = vui->videoFullRange;
    if (vui->colourDescriptionPresent) info->matrixCoefficients = vui->matrixCoefficients;
  }
  static constexpr std::uint16_t kSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                                                {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                                                {18, 11}, {15, 11}, {64, 33}, {160, 99}};
  // No aspect ratio information counts as square samples, 1:1, while an unspecified or unknown
  // code ends up as 0:0 below.
  if (vui == nullptr || !vui->aspectRatioInfoPresent) {
    info->sarWidth = info->sarHeight = 1;
  } else if (vui->aspectRatioIdc >= 1 && vui->aspectRatioIdc <= 13) {
    info->sarWidth = kSar[vui->aspectRatioIdc][0];
    info->sarHeight = kSar[vui->aspectRatioIdc][1];
  } else if (vui->aspectRatioIdc == 255 && vui->sarWidth != 0 && vui->sarHeight != 0) {
    info->sarWidth = vui->sarWidth;
    info->sarHeight = vui->sarHeight;
  } else {
    info->sarWidth = info->sarHeight = 0;
  }
  // Crop offsets count in units of two luma samples. For 120 x 68 macroblocks and cropBottom 4,
  // height is 1088 and cropHeight is 1088 - 8 = 1080.
  if (sps.frameCropping) {
    info->cropping = 1;
    info->cropLeft = 2 * sps.cropLeft;
    info->cropWidth = info->width - 2 * (sps.cropLeft + sps.cropRight);
    info->cropTop = 2 * sps.cropTop;
    info->cropHeight = info->height - 2 * (sps.cropTop + sps.cropBottom);
  }
  return 0;
}

// Frees what the storage owns and clears the borrowed pointers with it, so none is left dangling;
// the storage object itself stays with the caller.
void DestroyDecoderStorage(DecoderStorage* storage) {
  if (storage == nullptr) return;
  for (auto& p : storage->sps) p.reset();
  for (auto& p : storage->pps) p.reset();
  // Assigning an empty vector gives the memory back, where clear() would keep the capacity.
  for (auto& u : storage->spsUnit) u = std::vector<std::uint8_t>();
  for (auto& u : storage->ppsUnit) u = std::vector<std::uint8_t>();
  storage->sets = ParameterSets{};
  ClearActive(*storage, kNoActiveSps, kNoActivePps);
  storage->layer.reset();
  storage->mbs.reset();
  storage->sliceGroupMap.reset();
  storage->buffer.Free();
  storage->slice = SliceContext{};
  storage->currentPicture = nullptr;
}

void FreeDecoderInstance(DecoderInstance* instance) { delete instance; }

}  // namespace vexa::h264
