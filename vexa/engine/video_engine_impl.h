// The video engine over the media-engine substrate: channels with their
// encoders, RTP payload formats (VP8, H.264) through the substrate's
// packetisers, RTCP (sender and receiver reports, key-frame requests, NACK)
// through its RTCP packets, cameras through the capture source, and a direct
// decode on the receive side until a decode module is installed.
#pragma once

#include <functional>
#include <memory>

#include "vexa/engine/video_engine.h"
#include "vexa/media/video/engine_coders.h"

namespace vie {

// The H.264 coders, installed by the H.264 codec's owner (until then the
// engine cannot send or decode "H264").
using EncoderMaker = std::function<std::unique_ptr<vie::VideoEncoder>()>;
using DecoderMaker = std::function<std::unique_ptr<vie::VideoDecoder>()>;
void SetH264CoderMakers(EncoderMaker encoder, DecoderMaker decoder);
// True once both H.264 makers are installed: only then is "H264" offered to
// a peer.
bool H264CodersInstalled();
// A new decoder of the codec type (VP8, or H.264 once installed), or null.
std::unique_ptr<vie::VideoDecoder> MakeVideoDecoder(int codecType);

}  // namespace vie
