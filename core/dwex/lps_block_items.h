// Small helpers of the packets that carry packed blocks with fixed items
// (file-transfer and call packets): reading a block's first items as
// bounded input streams, and making the items of a block to write.
//
// Each item read is a complete LPS (its length field included), as
// XOBRA_ReadLpsBlock copies it; ItemStream views one without copying. Nothing
// here throws; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dwex/dwex_stream.h"
#include "core/dwex/lps_block.h"

// Reads one block (flags as XOBRA_ReadLpsBlock) and keeps up to its first
// `wanted` items; `declared` is the count the block declares (0 for an empty
// block). False when the block is unreadable; the caller checks `declared`.
inline bool DwexReadBlockItems(DwexInputStream& in, int flags, int wanted, std::vector<XOBRA_CReaderWriter>& items,
                               int& declared) {
  declared = 0;
  items.assign(static_cast<std::size_t>(wanted), XOBRA_CReaderWriter());
  std::vector<XOBRA_CReaderWriter*> pointers;
  for (auto& item : items) pointers.push_back(&item);
  int count = wanted;
  if (!XOBRA_ReadLpsBlock(in, flags, &count, pointers)) return false;
  declared = count;
  return true;
}

// A bounded view of the unread bytes of an item (valid while the item is).
inline DwexInputStream DwexItemStream(XOBRA_CReaderWriter& item) {
  return DwexInputStream(item.GetData() + item.GetReadPosition(), static_cast<std::size_t>(item.GetUnreadSize()));
}

// An item holding LPS(4) with a u32.
inline std::shared_ptr<XOBRA_CReaderWriter> DwexMakeU32Item(std::uint32_t value) {
  auto item = std::make_shared<XOBRA_CReaderWriter>();
  DwexWriteU32(*item, 4);
  DwexWriteU32(*item, value);
  return item;
}

// An item holding one LPS of the given bytes.
inline std::shared_ptr<XOBRA_CReaderWriter> DwexMakeBytesItem(const void* bytes, std::size_t length) {
  auto item = std::make_shared<XOBRA_CReaderWriter>();
  DwexWriteLpsBytes(*item, bytes, length);
  return item;
}

// Reads the u32 of an LPS(4) item; false for any other length.
inline bool DwexReadU32Item(XOBRA_CReaderWriter& item, std::uint32_t& value) {
  DwexInputStream in = DwexItemStream(item);
  std::uint32_t length = 0;
  return in.ReadU32(length) && length == 4 && in.ReadU32(value);
}

// Reads 16 bytes after an item's length field (the length is not checked).
inline bool DwexReadId16Item(XOBRA_CReaderWriter& item, std::array<std::uint8_t, 16>& id) {
  DwexInputStream in = DwexItemStream(item);
  if (!in.Skip(4) || in.Remaining() < 16) return false;
  for (std::size_t i = 0; i < 16; ++i) id[i] = in.Current()[i];
  return true;
}
