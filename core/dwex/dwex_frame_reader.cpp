/*
 * Cuts a received byte stream into packets of a fixed-size header and a body. In buffer_, the
 * bytes before offset_ have been handed out, those from offset_ to scan_ are complete packets, and
 * the rest is one unfinished packet. Feed appends bytes and lets Advance move scan_; Next moves
 * offset_. An unacceptable body length stops the reader for good, but packets completed earlier
 * can still be fetched.
 */
#include "core/dwex/dwex_frame_reader.h"

#include <algorithm>

#include "platform/core/byte_order.h"

namespace {

constexpr std::size_t kDlenOffset = 16;

}  // namespace

DwexFrameReader::DwexFrameReader(std::uint32_t maxBodyLength) : max_body_length_(maxBodyLength) {}

void DwexFrameReader::Advance() {
  for (;;) {
    const std::size_t have = buffer_.size() - scan_;
    if (have < kDwexHeaderSize) return;
    const std::uint32_t dlen = platform::bytes::LoadLE32(buffer_.data() + scan_ + kDlenOffset);
    if (!DwexIsAcceptableBodyLength(dlen, max_body_length_)) {
      // The packets completed before the bad header still come out; the
      // bad header and whatever followed it are dropped.
      failed_ = true;
      buffer_.resize(scan_);
      if (offset_ == scan_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        offset_ = scan_ = 0;
      }
      return;
    }
    // Subtracting from `have`, known to be at least a header, avoids a sum that could overflow a
    // 32-bit size_t.
    if (have - kDwexHeaderSize < dlen) return;
    scan_ += kDwexHeaderSize + dlen;
  }
}

bool DwexFrameReader::Feed(const std::uint8_t* data, std::size_t size) {
  if (failed_) return false;
  if (!data) return true;
  while (size > 0 && !failed_) {
    // Erasing only once half the buffer is used up means never moving more bytes than are dropped:
    // with 100 bytes and offset_ 60, 40 move.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
      scan_ -= offset_;
      offset_ = 0;
    }
    const std::size_t have = buffer_.size() - scan_;
    // Asks for the rest of the header first, so a bad length is caught before any of its body is
    // stored.
    std::size_t want = kDwexHeaderSize - std::min(have, kDwexHeaderSize);
    if (want == 0) {
      // The header is complete and its length was accepted by Advance.
      const std::uint32_t dlen = platform::bytes::LoadLE32(buffer_.data() + scan_ + kDlenOffset);
      want = kDwexHeaderSize + dlen - have;
    }
    const std::size_t take = std::min(size, want);
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    size -= take;
    Advance();
  }
  return !failed_;
}

std::uint64_t DwexFrameReader::MissingOfBody() const {
  const std::size_t have = buffer_.size() - scan_;
  // Zero also covers an incomplete header, so it does not mean that a packet is ready.
  if (failed_ || have < kDwexHeaderSize) return 0;
  const std::uint32_t dlen = platform::bytes::LoadLE32(buffer_.data() + scan_ + kDlenOffset);
  return kDwexHeaderSize + static_cast<std::uint64_t>(dlen) - have;
}

bool DwexFrameReader::Next(Frame& frame) {
  if (offset_ >= scan_) return false;
  auto header = std::make_shared<dwex_packet_header_t>();
  dwex_packet_header_t::Load(buffer_.data() + offset_, kDwexHeaderSize, *header);
  const std::uint8_t* body = buffer_.data() + offset_ + kDwexHeaderSize;
  frame.body.assign(body, body + header->dlen);
  frame.header = std::move(header);
  // Uses the body's size because `header` has been moved from.
  offset_ += kDwexHeaderSize + frame.body.size();
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    if (failed_) buffer_.shrink_to_fit();
    offset_ = scan_ = 0;
  }
  return true;
}
