/*
 * Implements a UTF-16 string whose text lives in a reference-counted block: assignment shares the
 * block, and a write first makes sure that it is private. Strings without text may point at one
 * static block that is neither counted nor written, so editing code treats it as shared.
 * AssignUnits, AppendUnits and PrepareWrite do the allocating and detaching for the higher
 * operations, and text_ is switched to a new block before the old one is released. 8-bit
 * conversion and raw filling use a second buffer, side_, separate from the counted block.
 */
#include "core/runtime/text/xobra_string.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/exception.h"
#include "platform/text/case_map.h"
#include "platform/text/wcrt.h"

namespace {

class HeapAllocator final : public XOBRA_CStringAllocator {
 public:
  void* Allocate(std::size_t bytes) override { return std::malloc(bytes); }
  void Free(void* block) override { std::free(block); }
  // The C heap can often grow a block where it lies (or remap a large one)
  // instead of copying it.
  void* Reallocate(void* block, std::size_t, std::size_t newBytes) override { return std::realloc(block, newBytes); }
};

// Largest text a block may hold; keeps every size computation inside int.
constexpr int kMaxUnits = (INT_MAX - 64) / 2;

std::size_t UnitLength(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(kMaxUnits)) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  return static_cast<int>(n);
}

}  // namespace

// Fallback for allocators that cannot grow a block themselves. On failure it returns null with the
// old block still valid, as realloc does, and AppendUnits depends on that to leave the string
// unchanged.
void* XOBRA_CStringAllocator::Reallocate(void* block, std::size_t oldBytes, std::size_t newBytes) {
  void* fresh = Allocate(newBytes);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(oldBytes, newBytes));
  Free(block);
  return fresh;
}

XOBRA_CStringAllocator* XOBRA_CStringAllocator::Default() {
  // Never destroyed: strings in static storage may be released after exit starts.
  static XOBRA_CStringAllocator* const instance = new HeapAllocator();
  return instance;
}

// Initialised at compile time, so strings built by other static constructors can use it at once.
// Its null allocator stands for the default one and its count stays 0, because assignment and
// release skip it.
constinit XOBRA_CString::EmptyStorage XOBRA_CString::empty_storage_{{nullptr, 0, 0, {0}}, {0, 0, 0, 0}};

XOBRA_CString::Block* XOBRA_CString::EmptyBlock() noexcept {
  static_assert(offsetof(EmptyStorage, zero) == sizeof(Block), "units must follow the header");
  return &empty_storage_.block;
}

std::size_t XOBRA_CString::BlockBytes(int capacity) noexcept {
  return sizeof(Block) + (static_cast<std::size_t>(capacity) + 1) * sizeof(char16_t);
}

XOBRA_CString::Block* XOBRA_CString::AllocBlock(Allocator* allocator, int capacity) {
  if (capacity < 0 || capacity > kMaxUnits) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  void* memory = allocator->Allocate(BlockBytes(capacity));
  if (memory == nullptr) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  Block* block = new (memory) Block{allocator, 0, capacity, {1}};
  block->Data()[0] = 0;
  return block;
}

void XOBRA_CString::ReleaseBlock(Block* block) noexcept {
  if (block == EmptyBlock()) return;
  // The release half publishes this holder's writes and the acquire half lets the last holder see
  // them before it frees the memory. The allocator pointer is taken out first, since it lives in
  // the block being destroyed.
  if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Allocator* allocator = block->allocator;
    block->~Block();
    allocator->Free(block);
  }
}

// --- construction ---

XOBRA_CString::XOBRA_CString(const char16_t* text) : text_(EmptyBlock()->Data()) {
  if (text != nullptr) AssignUnits(text, CheckedLength(UnitLength(text)));
}

XOBRA_CString::XOBRA_CString(const char16_t* text, int count) : text_(EmptyBlock()->Data()) {
  if (count < 0 || (text == nullptr && count != 0)) platform::ThrowHResult(platform::E_INVALIDARG);
  if (count > 0) AssignUnits(text, count);
}

XOBRA_CString::XOBRA_CString(const char* text) : text_(EmptyBlock()->Data()) {
  SetMultiByte(text, -1, CP_THREAD_ACP);
}

XOBRA_CString::XOBRA_CString(Allocator* allocator) : text_(EmptyBlock()->Data()) {
  if (allocator == nullptr) platform::ThrowHResult(platform::E_FAIL);
  // A custom allocator needs a block of its own even for an empty text, because the pointer is
  // stored in the block header and the static empty block would read as the default allocator.
  if (allocator != XOBRA_CStringAllocator::Default()) text_ = AllocBlock(allocator, 0)->Data();
}

XOBRA_CString::XOBRA_CString(const char* text, Allocator* allocator) : XOBRA_CString(allocator) {
  SetMultiByte(text, -1, CP_THREAD_ACP);
}

XOBRA_CString::XOBRA_CString(std::u16string_view text) : text_(EmptyBlock()->Data()) {
  if (!text.empty()) AssignUnits(text.data(), CheckedLength(text.size()));
}

// --- assignment and append ---

XOBRA_CString& XOBRA_CString::operator=(const XOBRA_CString& other) {
  if (other.text_ == text_) return *this;
  Block* mine = GetBlock();
  Block* theirs = other.GetBlock();
  // Relaxed order is enough for gaining a reference, as `other` already holds one that keeps the
  // block alive. The string also takes over the allocator stored in that block.
  if (theirs != EmptyBlock()) theirs->references.fetch_add(1, std::memory_order_relaxed);
  text_ = other.text_;
  ReleaseBlock(mine);
  return *this;
}

XOBRA_CString& XOBRA_CString::operator=(XOBRA_CString&& other) noexcept {
  if (this == &other) return *this;
  Block* mine = GetBlock();
  text_ = other.text_;
  // The reference moves over with the pointer, so the count stays as it is; the source is left as
  // an empty string on the default allocator.
  other.text_ = EmptyBlock()->Data();
  ReleaseBlock(mine);
  return *this;
}

XOBRA_CString& XOBRA_CString::operator=(const char16_t* text) {
  if (text == nullptr) {
    Empty();
  } else {
    AssignUnits(text, CheckedLength(UnitLength(text)));
  }
  return *this;
}

XOBRA_CString& XOBRA_CString::operator=(const char* text) {
  SetMultiByte(text, -1, CP_THREAD_ACP);
  return *this;
}

XOBRA_CString& XOBRA_CString::operator+=(const XOBRA_CString& text) {
  AppendUnits(text.text_, text.GetLength());
  return *this;
}

XOBRA_CString& XOBRA_CString::operator+=(const char16_t* text) {
  if (text != nullptr) AppendUnits(text, CheckedLength(UnitLength(text)));
  return *this;
}

namespace {

// Builds the joined text in one allocation. Either pointer may be null when its length is 0. The
// callers pass the allocator of the left string operand, or of the right one when the left is a
// plain pointer.
XOBRA_CString Concat(XOBRA_CStringAllocator* allocator, const char16_t* a, int na, const char16_t* b,
                     int nb) {
  XOBRA_CString result(allocator);
  if (na > kMaxUnits - nb) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  int total = na + nb;
  if (total == 0) return result;
  char16_t* out = result.GetBuffer(total);
  if (na > 0) std::memcpy(out, a, static_cast<std::size_t>(na) * sizeof(char16_t));
  if (nb > 0) std::memcpy(out + na, b, static_cast<std::size_t>(nb) * sizeof(char16_t));
  result.ReleaseBuffer(total);
  return result;
}

}  // namespace

XOBRA_CString XOBRA_CString::operator+(const char16_t* text) const {
  int n = text ? CheckedLength(UnitLength(text)) : 0;
  return Concat(GetAllocator(), text_, GetLength(), text, n);
}

XOBRA_CString operator+(const XOBRA_CString& a, const XOBRA_CString& b) {
  return Concat(a.GetAllocator(), a.GetString(), a.GetLength(), b.GetString(), b.GetLength());
}

XOBRA_CString operator+(const char16_t* a, const XOBRA_CString& b) {
  int n = a ? CheckedLength(UnitLength(a)) : 0;
  return Concat(b.GetAllocator(), a, n, b.GetString(), b.GetLength());
}

// --- access ---

int XOBRA_CString::GetLength() const noexcept { return GetBlock()->length; }

// Includes zeros embedded in the text. The view is valid only while the block is alive and
// unchanged, so it must not be used after an edit.
std::u16string_view XOBRA_CString::View() const noexcept {
  return std::u16string_view(text_, static_cast<std::size_t>(GetLength()));
}

platform::String XOBRA_CString::ToPlatformString() const { return platform::String(View()); }

XOBRA_CString::Allocator* XOBRA_CString::GetAllocator() const noexcept {
  Allocator* allocator = GetBlock()->allocator;
  return allocator != nullptr ? allocator : XOBRA_CStringAllocator::Default();
}

int XOBRA_CString::SharedCountForTest() const noexcept {
  Block* block = GetBlock();
  if (block == EmptyBlock()) return 0;
  return block->references.load(std::memory_order_acquire);
}

// --- internal editing ---

void XOBRA_CString::SetLength(int length) noexcept {
  GetBlock()->length = length;
  text_[length] = 0;
}

// Replaces the text, reusing the block when it is private and large enough. Otherwise a new block
// is allocated and filled before the old one is released, both because `units` may point into the
// old block and so that a failed allocation leaves the string as it was.
void XOBRA_CString::AssignUnits(const char16_t* units, int count) {
  Block* block = GetBlock();
  bool shared = block == EmptyBlock() || block->references.load(std::memory_order_acquire) > 1;
  if (count == 0) {
    // Clearing keeps a private block and its capacity for later writes; a shared one is given up
    // for the static empty block or, under a custom allocator, for a new block that carries the
    // allocator.
    if (!shared) {
      SetLength(0);
    } else if (GetAllocator() == XOBRA_CStringAllocator::Default()) {
      text_ = EmptyBlock()->Data();
      ReleaseBlock(block);
    } else {
      text_ = AllocBlock(GetAllocator(), 0)->Data();
      ReleaseBlock(block);
    }
    return;
  }
  if (!shared && block->capacity >= count) {
    // The source may lie inside this very block.
    std::memmove(text_, units, static_cast<std::size_t>(count) * sizeof(char16_t));
    SetLength(count);
    return;
  }
  Block* fresh = AllocBlock(GetAllocator(), count);
  std::memcpy(fresh->Data(), units, static_cast<std::size_t>(count) * sizeof(char16_t));
  fresh->length = count;
  fresh->Data()[count] = 0;
  text_ = fresh->Data();
  ReleaseBlock(block);
}

// Returns a private block with room for `capacity` units, copying at most `keep` units when it has
// to allocate. When the present block already qualifies, text and length stay whatever `keep`
// says, so a caller that changes the length must set it afterwards.
char16_t* XOBRA_CString::PrepareWrite(int capacity, int keep) {
  Block* block = GetBlock();
  bool shared = block == EmptyBlock() || block->references.load(std::memory_order_acquire) > 1;
  if (!shared && block->capacity >= capacity) return text_;
  keep = std::min(keep, block->length);
  Block* fresh = AllocBlock(GetAllocator(), std::max(capacity, keep));
  if (keep > 0) std::memcpy(fresh->Data(), text_, static_cast<std::size_t>(keep) * sizeof(char16_t));
  fresh->length = keep;
  fresh->Data()[keep] = 0;
  text_ = fresh->Data();
  ReleaseBlock(block);
  return text_;
}

// Adds units at the end: in place if the block is private and has room, by reallocating if it is
// private and full, and by copying into a new block if it is shared. The source may lie in this
// string's own text in all three cases.
void XOBRA_CString::AppendUnits(const char16_t* units, int count) {
  if (count <= 0) return;
  Block* block = GetBlock();
  int length = block->length;
  if (length > kMaxUnits - count) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  int needed = length + count;
  bool shared = block == EmptyBlock() || block->references.load(std::memory_order_acquire) > 1;
  if (!shared && block->capacity >= needed) {
    std::memmove(text_ + length, units, static_cast<std::size_t>(count) * sizeof(char16_t));
    SetLength(needed);
    return;
  }
  // Geometric growth keeps a run of appends amortised constant per unit.
  int grown = length > kMaxUnits / 2 ? kMaxUnits : std::max(length * 2, 16);
  // A short append doubles the capacity and a long one gets the exact size: 100 units plus 1 gives
  // 200, 10 plus 100 gives 110, and small texts start at 16.
  int capacity = std::max(needed, grown);
  if (!shared) {
    // A private block grows in place where the allocator can; the appended
    // units may lie in it, so they are found again by their offset.
    const char16_t* blockBegin = text_;
    const char16_t* blockEnd = text_ + block->capacity + 1;
    std::less<const char16_t*> before;
    const bool inside = !before(units, blockBegin) && before(units, blockEnd);
    const std::ptrdiff_t offset = units - blockBegin;
    Allocator* allocator = GetAllocator();
    void* moved = allocator->Reallocate(block, BlockBytes(block->capacity), BlockBytes(capacity));
    if (moved == nullptr) platform::ThrowHResult(platform::E_OUTOFMEMORY);
    // The header moves with the bytes (its counter is 1 and no other
    // string can see this block).
    Block* grownBlock = static_cast<Block*>(moved);
    grownBlock->capacity = capacity;
    text_ = grownBlock->Data();
    if (inside) units = text_ + offset;
    std::memmove(text_ + length, units, static_cast<std::size_t>(count) * sizeof(char16_t));
    SetLength(needed);
    return;
  }
  Block* fresh = AllocBlock(GetAllocator(), capacity);
  std::memcpy(fresh->Data(), text_, static_cast<std::size_t>(length) * sizeof(char16_t));
  // The appended units may come from the old block, which is still alive here.
  std::memcpy(fresh->Data() + length, units, static_cast<std::size_t>(count) * sizeof(char16_t));
  fresh->length = needed;
  fresh->Data()[needed] = 0;
  text_ = fresh->Data();
  ReleaseBlock(block);
}

// Replaces a block with much unused room by an exact one. For 100 units the limit is 114, so
// capacity 214 stays and 215 is copied. SetMultiByte needs this because it reserves one unit per
// byte: 200 two-byte letters and a terminator reserve 401 units for a length of 200, a surplus of
// 201 over a limit of 164.
void XOBRA_CString::ShrinkToFit() {
  Block* block = GetBlock();
  int length = block->length;
  // Only a large surplus is worth a copy.
  if (block->capacity - length <= length / 2 + 64) return;
  if (length == 0 && GetAllocator() == XOBRA_CStringAllocator::Default()) {
    text_ = EmptyBlock()->Data();
    ReleaseBlock(block);
    return;
  }
  Block* fresh = AllocBlock(GetAllocator(), length);
  std::memcpy(fresh->Data(), text_, static_cast<std::size_t>(length) * sizeof(char16_t));
  fresh->length = length;
  fresh->Data()[length] = 0;
  text_ = fresh->Data();
  ReleaseBlock(block);
}

// side_ comes from malloc, not from the string's allocator, so it goes back through free. Pointers
// handed out earlier by GetMultiByte or the buffer methods become invalid here.
void XOBRA_CString::FreeSide() noexcept {
  if (side_ == nullptr) return;
  std::free(side_);
  side_ = nullptr;
  side_size_ = 0;
}

// --- 8-bit conversion ---

const char* XOBRA_CString::GetMultiByte(std::uint32_t codePage) {
  std::u16string_view withTerminator(text_, static_cast<std::size_t>(GetLength()) + 1);
  std::size_t measured = platform::text::WideCharToMultiByteLength(codePage, withTerminator);
  FreeSide();
  if (measured == 0) {
    side_ = static_cast<char*>(std::malloc(1));
    if (side_ == nullptr) platform::ThrowHResult(platform::E_OUTOFMEMORY);
    side_[0] = 0;
    side_size_ = 1;
    return side_;
  }
  side_ = static_cast<char*>(std::malloc(measured + 1));
  if (side_ == nullptr) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  side_size_ = measured + 1;
  std::size_t written = platform::text::WideCharToMultiByte(codePage, withTerminator, side_, measured);
  // The spare byte guarantees a terminator, even if the conversion wrote fewer bytes than were
  // measured.
  side_[std::min(written, measured)] = 0;
  return side_;
}

int XOBRA_CString::GetMultiByteLength(std::uint32_t codePage) const {
  std::size_t n = platform::text::WideCharToMultiByteLength(codePage, View());
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// A length of -1 means zero-terminated input; any other negative length clears the string, as null
// and 0 do. The text ends at the first converted zero, so the five bytes "ab", zero, "cd" give the
// two units ab.
void XOBRA_CString::SetMultiByte(const char* data, int length, std::uint32_t codePage) {
  if (data == nullptr || length == 0 || length < -1) {
    Empty();
    return;
  }
  std::size_t bytes = length == -1 ? std::strlen(data) + 1 : static_cast<std::size_t>(length);
  std::string_view source(data, bytes);
  // No supported code page gives more UTF-16 units than it has bytes, so the
  // byte count bounds the conversion and a separate measuring pass is needed
  // only for input too large for that bound.
  std::size_t units = bytes;
  if (units > static_cast<std::size_t>(kMaxUnits)) {
    units = platform::text::MultiByteToWideCharLength(codePage, source);
    if (units == 0 || units > static_cast<std::size_t>(kMaxUnits)) {
      Empty();
      return;
    }
  }
  // Converted straight into this string's own block (the bytes cannot lie in it).
  char16_t* out = PrepareWrite(static_cast<int>(units), 0);
  std::size_t written = platform::text::MultiByteToWideChar(codePage, source, out, units);
  // The result is taken as zero-terminated text; nothing converted is the empty string.
  std::size_t end = 0;
  while (end < written && out[end] != 0) ++end;
  SetLength(static_cast<int>(end));
  ShrinkToFit();
}

void XOBRA_CString::SetMultiByteAuto(const char* data, int length) {
  if (data == nullptr || length < -1) {
    Empty();
    return;
  }
  std::size_t bytes = length == -1 ? std::strlen(data) : static_cast<std::size_t>(length);
  if (bytes > static_cast<std::size_t>(INT_MAX)) bytes = INT_MAX;
  // Plain ASCII passes as UTF-8. Text in an 8-bit code page can fail the check, for instance at a
  // byte 0xE9 followed by a space, and is then read by the thread's code page.
  std::uint32_t codePage = XOBRA_IsValidUtf8(data, bytes) ? CP_UTF8 : CP_THREAD_ACP;
  SetMultiByte(data, static_cast<int>(bytes), codePage);
}

bool XOBRA_CString::operator!=(const char* text) const {
  // Null converts to an empty string, so comparing with null tests for non-empty text. The other
  // side is decoded by the thread's code page before the comparison.
  XOBRA_CString other(text, GetAllocator());
  return Compare(other.text_) != 0;
}

XOBRA_CString XOBRA_StringFromStd(const std::string& s, std::uint32_t codePage) {
  XOBRA_CString result;
  if (s.empty()) return result;
  int n = s.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(s.size());
  result.SetMultiByte(s.data(), n, codePage);
  return result;
}

XOBRA_CString XOBRA_StringFromStdAuto(const std::string& s) {
  XOBRA_CString result;
  if (s.empty()) return result;
  int n = s.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(s.size());
  result.SetMultiByteAuto(s.data(), n);
  return result;
}

// Decodes each sequence and checks the code point it gives. E2 82 AC has lead E2, so two more
// bytes are due and cp starts at 2; the next bytes make it 0x82 and then 0x20AC, which is above
// the minimum 0x800 and accepted. Empty input is valid even with a null pointer.
bool XOBRA_IsValidUtf8(const char* data, std::size_t length) {
  if (length == 0) return true;
  if (data == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < length) {
    unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    std::uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07;
      minimum = 0x10000;
    } else {
      return false;  // a continuation byte or 11111xxx as lead
    }
    // The remaining length counts the lead byte as well, so it must exceed `extra`; the loop below
    // can then read p[i + k] without leaving the input.
    if (length - i <= static_cast<std::size_t>(extra)) return false;  // cut off
    for (int k = 1; k <= extra; ++k) {
      unsigned char c = p[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum) return false;                 // overlong
    if (cp > 0x10FFFF) return false;                // beyond Unicode
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // surrogate
    if (cp == 0xFFFE || cp == 0xFFFF) return false;  // non-characters
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// --- raw side buffers ---

char* XOBRA_CString::AllocMultiByteBuffer(int n) {
  // Starts the raw filling sequence: allocate, write through the pointer or SetMultiByteAt, then
  // call ReleaseMultiByteBuffer to convert and free. The bytes are uninitialised and a previous
  // side buffer is lost, but a size of 0 or less returns null and leaves that buffer alone.
  if (n <= 0) return nullptr;
  FreeSide();
  side_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(n)));
  if (side_ == nullptr) platform::ThrowHResult(platform::E_OUTOFMEMORY);
  side_size_ = static_cast<std::size_t>(n);
  return side_;
}

void XOBRA_CString::SetMultiByteAt(int index, char byte) {
  if (side_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= side_size_) return;
  side_[index] = byte;
}

void XOBRA_CString::ReleaseMultiByteBuffer(std::uint32_t codePage) {
  if (side_ == nullptr) return;
  // The bytes up to their terminating zero, which is converted with them; a
  // buffer without one is bounded by its size.
  std::size_t n = strnlen(side_, side_size_);
  // At least one byte is counted this way, so SetMultiByte sees a positive length even if the
  // buffer starts with a zero.
  if (n < side_size_) ++n;
  int count = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
  try {
    SetMultiByte(side_, count, codePage);
  } catch (...) {
    FreeSide();
    throw;
  }
  FreeSide();
}

// The size is in bytes: 10 gives room for 5 units. It is the same side buffer as the 8-bit one, so
// starting either kind discards the other.
char16_t* XOBRA_CString::AllocWideBuffer(int bytes) {
  return reinterpret_cast<char16_t*>(AllocMultiByteBuffer(bytes));
}

void XOBRA_CString::SetWideAt(int index, char16_t unit) {
  if (side_ == nullptr || index < 0) return;
  std::size_t offset = static_cast<std::size_t>(index) * sizeof(char16_t);
  if (offset + sizeof(char16_t) > side_size_) return;
  std::memcpy(side_ + offset, &unit, sizeof unit);
}

void XOBRA_CString::ReleaseWideBuffer() {
  if (side_ == nullptr) return;
  const auto* units = reinterpret_cast<const char16_t*>(side_);
  std::size_t capacity = side_size_ / sizeof(char16_t);
  std::size_t n = 0;
  while (n < capacity && units[n] != 0) ++n;
  try {
    if (n == 0) {
      Empty();
    } else {
      AssignUnits(units, CheckedLength(n));
    }
  } catch (...) {
    FreeSide();
    throw;
  }
  FreeSide();
}

// --- case mapping ---

void XOBRA_CString::MakeUpper() {
  int length = GetLength();
  if (length == 0) return;
  char16_t* p = PrepareWrite(length, length);
  platform::text::ToUpperInPlace(p, static_cast<std::size_t>(length));
}

void XOBRA_CString::MakeLower() {
  int length = GetLength();
  if (length == 0) return;
  char16_t* p = PrepareWrite(length, length);
  platform::text::ToLowerInPlace(p, static_cast<std::size_t>(length));
}

// --- numbers ---

int XOBRA_CString::ToInt(bool isSigned, int base) const {
  if (isSigned) return platform::text::_wtoi(text_);
  return static_cast<int>(platform::text::wcstoul(text_, nullptr, base));
}

std::int64_t XOBRA_CString::ToInt64(bool isSigned, int radix) const {
  if (isSigned) return platform::text::_wcstoi64(text_, nullptr, radix);
  return static_cast<std::int64_t>(platform::text::_wcstoui64(text_, nullptr, radix));
}

// --- substrings and search ---

XOBRA_CString XOBRA_CString::Mid(int start, int count) const {
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  // Guards the sum start + count; the checks after it clamp to the text. Mid(2, 10) on "abcde" has
  // 3 units left and returns "cde".
  if (start > INT_MAX - count) platform::ThrowHResult(platform::E_ARITHMETIC_OVERFLOW);
  int length = GetLength();
  if (start > length) return XOBRA_CString(GetAllocator());
  if (count > length - start) count = length - start;
  if (start == 0 && count == length) return *this;
  XOBRA_CString result(GetAllocator());
  if (count > 0) result.AssignUnits(text_ + start, count);
  return result;
}

XOBRA_CString XOBRA_CString::Mid(int start) const {
  if (start < 0) return Mid(0, GetLength());
  if (start >= GetLength()) return XOBRA_CString(GetAllocator());
  return Mid(start, GetLength() - start);
}

XOBRA_CString XOBRA_CString::Left(int count) const {
  if (count < 0) return XOBRA_CString(GetAllocator());
  if (count >= GetLength()) return *this;
  return Mid(0, count);
}

int XOBRA_CString::Find(const char16_t* sub, int start) const {
  int length = GetLength();
  // A start equal to the length is allowed, and an empty `sub` is found right at `start`. The
  // overload for one unit refuses that start, as no unit lies there.
  if (sub == nullptr || start < 0 || start > length) return -1;
  std::size_t pos = View().find(std::u16string_view(sub, UnitLength(sub)), static_cast<std::size_t>(start));
  return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int XOBRA_CString::Find(char16_t unit, int start) const {
  int length = GetLength();
  if (start < 0 || start >= length) return -1;
  std::size_t pos = View().find(unit, static_cast<std::size_t>(start));
  return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int XOBRA_CString::Compare(const char16_t* text) const {
  if (text == nullptr) platform::ThrowHResult(platform::E_FAIL);
  const char16_t* a = text_;
  const char16_t* b = text;
  // Compares unit values, not language order, up to the first difference or zero. The terminator
  // is the smallest value, so a prefix sorts first: "ab" against "abc" gives -1. Text behind an
  // embedded zero is not looked at.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int XOBRA_CString::CompareNoCase(const char16_t* text) const {
  if (text == nullptr) platform::ThrowHResult(platform::E_FAIL);
  return platform::text::_wcsicmp(text_, text);
}

char16_t XOBRA_CString::GetAt(int index) const {
  // Reading at the length is allowed and returns the terminator; SetAt excludes that index, since
  // the terminator must stay zero.
  if (index < 0 || index > GetLength()) platform::ThrowHResult(platform::E_INVALIDARG);
  return text_[index];
}

void XOBRA_CString::SetAt(int index, char16_t unit) {
  int length = GetLength();
  if (index < 0 || index >= length) platform::ThrowHResult(platform::E_INVALIDARG);
  PrepareWrite(length, length)[index] = unit;
}

// Works left to right without rescanning inserted text: replacing "aa" by "b" in "aaa" matches
// once at 0, continues at 2 and gives "ba", returning 1. A null `newText` deletes the matches.
int XOBRA_CString::Replace(const char16_t* oldText, const char16_t* newText) {
  if (oldText == nullptr || oldText[0] == 0) return 0;
  std::u16string_view from(oldText, UnitLength(oldText));
  std::u16string_view to = newText ? std::u16string_view(newText, UnitLength(newText)) : std::u16string_view();
  std::u16string_view text = View();
  // Built apart from the string, because both arguments and `text` may point into the block that
  // AssignUnits overwrites.
  std::u16string result;
  int replaced = 0;
  std::size_t position = 0;
  for (;;) {
    std::size_t found = text.find(from, position);
    if (found == std::u16string_view::npos) break;
    if (replaced == 0) result.reserve(text.size());
    result.append(text.substr(position, found - position));
    result.append(to);
    if (result.size() > static_cast<std::size_t>(kMaxUnits)) platform::ThrowHResult(platform::E_OUTOFMEMORY);
    position = found + from.size();
    ++replaced;
  }
  if (replaced == 0) return 0;
  result.append(text.substr(position));
  AssignUnits(result.data(), CheckedLength(result.size()));
  return replaced;
}

XOBRA_CString& XOBRA_CString::TrimLeft(const char16_t* set) {
  if (set == nullptr || set[0] == 0) return *this;
  std::u16string_view units(set, UnitLength(set));
  std::u16string_view text = View();
  std::size_t first = text.find_first_not_of(units);
  if (first == 0) return *this;
  if (first == std::u16string_view::npos) {
    AssignUnits(text_, 0);
  } else {
    AssignUnits(text_ + first, static_cast<int>(text.size() - first));
  }
  return *this;
}

XOBRA_CString& XOBRA_CString::TrimRight(const char16_t* set) {
  if (set == nullptr || set[0] == 0) return *this;
  std::u16string_view units(set, UnitLength(set));
  std::u16string_view text = View();
  std::size_t last = text.find_last_not_of(units);
  std::size_t keep = last == std::u16string_view::npos ? 0 : last + 1;
  if (keep == text.size()) return *this;
  AssignUnits(text_, static_cast<int>(keep));
  return *this;
}

XOBRA_CString& XOBRA_CString::Trim(const char16_t* set) {
  TrimRight(set);
  return TrimLeft(set);
}

// Call with position 0 and repeat with the updated value until it becomes -1, which marks the end;
// a further call with -1 throws. Runs of separators collapse: ",a,,b" split at a comma gives "a"
// with position 3, then "b" with position 6, then an empty string with -1.
XOBRA_CString XOBRA_CString::Tokenize(const char16_t* set, int& position) const {
  if (position < 0) platform::ThrowHResult(platform::E_INVALIDARG);
  int length = GetLength();
  if (set == nullptr || set[0] == 0) {
    if (position < length) return Mid(position);
  } else if (position < length) {
    std::u16string_view units(set, UnitLength(set));
    std::u16string_view text = View();
    std::size_t from = text.find_first_not_of(units, static_cast<std::size_t>(position));
    if (from != std::u16string_view::npos) {
      std::size_t until = text.find_first_of(units, from);
      if (until == std::u16string_view::npos) until = text.size();
      position = static_cast<int>(until) + 1;
      return Mid(static_cast<int>(from), static_cast<int>(until - from));
    }
  }
  position = -1;
  return XOBRA_CString(GetAllocator());
}

// --- direct writing ---

char16_t* XOBRA_CString::GetBuffer(int minLength) {
  // Returns writable private memory for at least minLength units plus the terminator, with the
  // present text kept. ReleaseBuffer must follow, as the stored length does not change while the
  // caller writes.
  if (minLength < 0) platform::ThrowHResult(platform::E_INVALIDARG);
  int length = GetLength();
  return PrepareWrite(std::max(minLength, length), length);
}

void XOBRA_CString::ReleaseBuffer(int newLength) {
  if (newLength < -1) platform::ThrowHResult(platform::E_INVALIDARG);
  Block* block = GetBlock();
  if (block == EmptyBlock()) {
    if (newLength > 0) platform::ThrowHResult(platform::E_INVALIDARG);
    return;
  }
  // Never write into a block that others share.
  PrepareWrite(block->capacity, block->length);
  block = GetBlock();
  if (newLength == -1) {
    // A length of -1 takes the text up to its first zero, or the whole capacity if none is found.
    int n = 0;
    while (n < block->capacity && text_[n] != 0) ++n;
    newLength = n;
  }
  if (newLength > block->capacity) platform::ThrowHResult(platform::E_INVALIDARG);
  SetLength(newLength);
}

void XOBRA_CString::Empty() { AssignUnits(text_, 0); }
