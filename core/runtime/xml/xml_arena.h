// XMLArena: the markup reader's memory, shared by the elements of one parse
// (xml_tag_reader.cpp makes it, xml_tag.cpp gives elements, attributes and
// text from it). Internal to the XML folder; one parse on one thread at a
// time; allocation failure throws std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime/xml/xml_tag.h"

namespace xml_detail {

struct alignas(std::max_align_t) ArenaBlock {
  ArenaBlock* next;
};

// The first block; each next one is twice the last, up to kArenaMaxBlockSize.
// A large document so takes few blocks, and its large blocks come from the
// system's own mappings: the C library then keeps the memory of later
// documents instead of handing the top of its heap back after each one and
// faulting it in again (blocks of one size, all below its mapping
// threshold, were faulted in anew on every parse).
constexpr std::size_t kArenaBlockSize = 64 * 1024;
constexpr std::size_t kArenaMaxBlockSize = 4 * 1024 * 1024;

}  // namespace xml_detail

// The reader's memory: blocks that elements, attributes and converted text
// are carved from, all freed together. Shared by the elements of one parse.
class XMLArena : public std::enable_shared_from_this<XMLArena> {
 public:
  // The state of the tree whose parse made this arena.
  std::shared_ptr<XMLParseState> state;
  // No element made here has been given anything from outside the arena (a
  // child or attribute made by new, a moved-in element, a parse of its own):
  // dropping the arena then releases the whole document at once.
  bool pristine = true;

  XMLArena() = default;
  XMLArena(const XMLArena&) = delete;
  XMLArena& operator=(const XMLArena&) = delete;
  ~XMLArena() {
    for (StringsNode* n = strings_; n != nullptr; n = n->next) n->strings.~XMLStrings();
    while (blocks_ != nullptr) {
      xml_detail::ArenaBlock* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
  }

  XMLStrings* NewStrings() {
    auto* node = new (Allocate(sizeof(StringsNode), alignof(StringsNode))) StringsNode();
    node->next = strings_;
    strings_ = node;
    return &node->strings;
  }

  // `bytes` aligned to `align` (a power of two, at most that of any type).
  void* Allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t)) {
    auto at = (reinterpret_cast<std::uintptr_t>(next_) + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    if (next_ == nullptr || at + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
      Grow(bytes);
      at = reinterpret_cast<std::uintptr_t>(next_);
    }
    next_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }
  // Room for `units` characters; the unused tail of the last text taken
  // can be given back with ShrinkText.
  char16_t* AllocateText(std::size_t units) {
    return static_cast<char16_t*>(Allocate(units * sizeof(char16_t), alignof(char16_t)));
  }
  void ShrinkText(char16_t* text, std::size_t reserved, std::size_t used) {
    if (reinterpret_cast<char*>(text + reserved) == next_) next_ = reinterpret_cast<char*>(text + used);
  }

 private:
  void Grow(std::size_t bytes) {
    const std::size_t size = std::max(block_size_, bytes + sizeof(xml_detail::ArenaBlock));
    block_size_ = std::min(block_size_ * 2, xml_detail::kArenaMaxBlockSize);
    auto* block = static_cast<xml_detail::ArenaBlock*>(::operator new(size));
    block->next = blocks_;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block) + sizeof(xml_detail::ArenaBlock);
    end_ = reinterpret_cast<char*>(block) + size;
  }

  struct StringsNode {
    XMLStrings strings;
    StringsNode* next = nullptr;
  };

  xml_detail::ArenaBlock* blocks_ = nullptr;
  StringsNode* strings_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t block_size_ = xml_detail::kArenaBlockSize;  // of the next block
};
