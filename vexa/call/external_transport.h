// The network side of one call as the media engines see it: the call sends
// the engines' packets and hears the RTCP application packets they receive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voip {

// Stream kinds of a call's media packets.
inline constexpr int kStreamAudioRtp = 0;
inline constexpr int kStreamAudioRtcp = 1;
inline constexpr int kStreamVideoRtp = 2;
inline constexpr int kStreamVideoRtcp = 3;

class IExternalTransport {
 public:
  // Sends one media packet; 0 when it could not be sent.
  virtual int SendPacket(int streamKind, int channel, const void* data, std::size_t length) = 0;  // 0
  virtual void OnApplicationData(int streamKind, int channel, std::uint8_t subType, std::uint32_t name,
                                 const std::uint8_t* data, std::uint16_t length) = 0;  // 1
  virtual ~IExternalTransport() = default;                                          // 2
};

}  // namespace voip
