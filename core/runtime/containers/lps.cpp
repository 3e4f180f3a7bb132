/*
 * Builds, copies and converts C-heap blocks made of a 4-byte length and the bytes it counts, and
 * lets XOBRA_CLPS own one such block. Duplication, Create and ReadFrom get their blocks from
 * XOBRA_LPSAllocate, so they share its length limit, and the caller then fills in the bytes.
 * XOBRA_CLPS keeps size_ beside the block, and its meaning depends on the last call: Set stores L,
 * ReadFrom stores L + 4. Set and assignment duplicate the new block before freeing the old one,
 * while ReadFrom frees first.
 */
#include "core/runtime/containers/lps.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime/containers/buffer_streams.h"
#include "platform/text/code_page.h"

namespace {

// Lengths from here on are refused, so L + 4 never wraps.
constexpr std::uint32_t kMaxBlockSize = 0xF0000000u;

// The bytes have no terminator, so the search for a zero must stop at length. Bytes 41 42 00 43
// with length 4 give 2; without a zero the answer is length itself.
std::size_t BoundedStrlen(const std::uint8_t* bytes, std::uint32_t length) {
  const void* zero = length ? std::memchr(bytes, 0, length) : nullptr;
  return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes) : length;
}

}  // namespace

XOBRA_LPS* XOBRA_LPSAllocate(std::uint32_t length) {
  if (length >= kMaxBlockSize) return nullptr;
  auto* block = static_cast<XOBRA_LPS*>(std::malloc(static_cast<std::size_t>(length) + 4));
  if (block) block->SetLength(length);
  return block;
}

char* XOBRA_LPSToCString(const XOBRA_LPS* block) {
  if (!block) return nullptr;
  const std::uint32_t length = block->Length();
  auto* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (!text) return nullptr;
  if (length) std::memcpy(text, block->Bytes(), length);
  text[length] = '\0';
  return text;
}

char16_t* XOBRA_LPSToWideString(const XOBRA_LPS* block) {
  if (!block) return nullptr;
  // Length counts bytes: 5 bytes give 2 units, so 3 are allocated and the terminator lands at
  // index 2.
  const std::uint32_t units = block->Length() / 2;
  auto* text = static_cast<char16_t*>(std::malloc((static_cast<std::size_t>(units) + 1) * sizeof(char16_t)));
  if (!text) return nullptr;
  const std::u16string unitsRead = XOBRA_LPSWUnits(block->Bytes(), block->Length());
  std::copy(unitsRead.begin(), unitsRead.end(), text);
  text[units] = u'\0';
  return text;
}

XOBRA_LPS* XOBRA_LPSDuplicate(const XOBRA_LPS* block) {
  if (!block) return nullptr;
  XOBRA_LPS* copy = XOBRA_LPSAllocate(block->Length());
  if (copy && block->Length()) std::memcpy(copy->Bytes(), block->Bytes(), block->Length());
  return copy;
}

int XOBRA_LPSConvertToWide(const XOBRA_LPS* block, std::uint32_t codePage, char16_t* buffer, int capacity) {
  // Emptied before the checks, so the early exits below leave a terminated string behind.
  if (buffer && capacity > 0) buffer[0] = u'\0';
  if (!block || !buffer || capacity <= 0) return 0;
  const std::size_t bytes = BoundedStrlen(block->Bytes(), block->Length());
  if (bytes == 0) return 0;
  const std::string_view source(reinterpret_cast<const char*>(block->Bytes()), bytes);
  // One unit is held back for the terminator, so the index written below stays inside the buffer
  // even when the text fills it.
  const std::size_t units =
      platform::text::MultiByteToWideChar(codePage, source, buffer, static_cast<std::size_t>(capacity - 1));
  buffer[units] = u'\0';
  return static_cast<int>(units);
}

// --- XOBRA_CLPS ---

XOBRA_CLPS::XOBRA_CLPS(const XOBRA_CLPS& other)
    : size_(other.size_), block_(XOBRA_LPSDuplicate(other.block_)), reserved_(other.reserved_) {}

XOBRA_CLPS& XOBRA_CLPS::operator=(const XOBRA_CLPS& other) {
  if (this == &other) return *this;
  // Copied before FreeBlock, because the old block must stay intact until the new one has been
  // built.
  XOBRA_LPS* copy = XOBRA_LPSDuplicate(other.block_);
  FreeBlock();
  block_ = copy;
  size_ = other.size_;
  reserved_ = other.reserved_;
  return *this;
}

XOBRA_CLPS::~XOBRA_CLPS() {
  FreeBlock();
  size_ = 4;
}

void XOBRA_CLPS::FreeBlock() noexcept {
  std::free(block_);
  block_ = nullptr;
}

std::uint32_t XOBRA_CLPS::Set(const XOBRA_LPS* block) {
  if (!block) return 0;
  const std::uint32_t length = block->Length();
  if (length >= kMaxBlockSize) return 0;
  // Duplicating first means a failed allocation leaves the object unchanged, and passing this
  // object's own block works too.
  XOBRA_LPS* copy = XOBRA_LPSDuplicate(block);
  if (!copy) return 0;
  FreeBlock();
  block_ = copy;
  size_ = length;
  return length;
}

std::uint32_t XOBRA_CLPS::ReadFrom(XOBRA_CInputStream& stream) {
  XOBRA_BOOL ok = 0;
  const auto length = static_cast<std::uint32_t>(stream.ReadInt32(&ok));
  // For example 0xFFFFFFFF + 4 wraps to 3, which the size < 4 test catches. The largest length
  // that passes the size tests is 0xEFFFFFFB.
  const std::uint32_t size = length + 4;  // wraps below 4 for the largest lengths
  FreeBlock();
  // Comparing with the unread bytes before allocating keeps a bogus length from requesting a huge
  // block. It also bounds length by an int, so the casts in the Read call below lose nothing.
  if (!ok || size < 4 || size >= kMaxBlockSize || length > static_cast<std::uint32_t>(stream.GetAvailable())) {
    size_ = 0;
    return 0;
  }
  XOBRA_LPS* block = XOBRA_LPSAllocate(length);
  if (!block || (length && stream.Read(block->Bytes(), static_cast<int>(length)) != static_cast<int>(length))) {
    std::free(block);
    size_ = 0;
    return 0;
  }
  block_ = block;
  size_ = size;
  return length;
}

XOBRA_CString XOBRA_CLPS::ToString(std::uint32_t codePage) const {
  XOBRA_CString text;
  if (block_ && block_->Length()) {
    text.SetMultiByte(reinterpret_cast<const char*>(block_->Bytes()), static_cast<int>(block_->Length()),
                      codePage);
  }
  return text;
}

XOBRA_CString XOBRA_CLPS::ToWideString() const {
  if (!block_) return XOBRA_CString();
  return XOBRA_CString(std::u16string_view(XOBRA_LPSWUnits(block_->Bytes(), block_->Length())));
}

XOBRA_LPS* XOBRA_CLPS::Create(const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length >= kMaxBlockSize) return nullptr;
  XOBRA_LPS* block = XOBRA_LPSAllocate(static_cast<std::uint32_t>(length));
  if (block && length) std::memcpy(block->Bytes(), text, length);
  return block;
}
