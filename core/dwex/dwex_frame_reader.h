// DwexFrameReader: cuts the bytes received on a connection into packets, by
// the wire rule: 44 header bytes, then exactly dlen body bytes. Bytes may
// arrive in any pieces (one byte at a time included); complete packets come
// out in order. magic, protocol, from and fromport are not checked.
//
// A header whose dlen exceeds the limit (kDwexDefaultMaxBodyLength unless
// given) is a connection failure: the reader fails as soon as that header
// is complete, before any of its body is kept, and takes nothing more; the
// packets completed before it still come out of Next, in order, then the
// caller drops the connection. Bytes are kept only up to the end of the
// packet being received. One reader belongs to one connection thread; no
// locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dwex/dwex_message.h"

class DwexFrameReader {
 public:
  struct Frame {
    std::shared_ptr<dwex_packet_header_t> header;
    std::vector<std::uint8_t> body;
  };

  explicit DwexFrameReader(std::uint32_t maxBodyLength = kDwexDefaultMaxBodyLength);

  // Takes received bytes; false when the reader has failed (now or before).
  bool Feed(const std::uint8_t* data, std::size_t size);
  // The next complete packet; false when none is complete (after a failure,
  // the packets completed before the bad header, then none).
  bool Next(Frame& frame);

  bool Failed() const { return failed_; }
  // Bytes received and not yet handed out.
  std::size_t Buffered() const { return buffer_.size() - offset_; }
  // The bytes still missing from the packet being received once its header
  // is complete; 0 while no header is complete (or after a failure).
  std::uint64_t MissingOfBody() const;

 private:
  // Moves scan_ past every complete packet; fails on a bad length.
  void Advance();

  std::uint32_t max_body_length_;
  std::vector<std::uint8_t> buffer_;
  std::size_t offset_ = 0;  // start of the first packet not handed out
  std::size_t scan_ = 0;    // start of the first packet not complete
  bool failed_ = false;
};
