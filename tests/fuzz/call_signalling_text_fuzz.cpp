// libFuzzer target: a received signalling text. Any bytes, handed to a
// started call peer (real engines without devices, a transport over a core
// that keeps nothing) as a received text and as a text of its own
// transport: nothing crashes, the peer stays started, and what it then
// sends is one JSON object.
// links: vexa_api
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "vexa/api/jcall.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/engine/voice_engine_impl.h"

namespace {

class NullCore final : public vexa::transport::IJTransport {
 public:
  void ReceiveMsg(const std::string&) override {}
  bool CreateChannel(const std::string&) override { return true; }
  void DestroyChannel(const std::string&) override {}
  void SetMsgSink(vexa::transport::ISendMsg*) override {}
  void Connect() override {}
  void ClearMsgSink() override {}
  int SendPkt(const std::uint8_t*, std::size_t length, const std::string&) override {
    return static_cast<int>(length);
  }
  void SetEvents(vexa::transport::ICoreEvents*) override {}
};

struct Observer : voip::IJCall_Observer {
  void OnJCallState(const char*, int, int) override {}
  void OnJCallInfo(const char*, const voip::PeerInfo&) override {}
  int OnJCallSignal(const char*, const char* text) override {
    const std::string t(text);
    if (t.size() < 3 || t.front() != '{' || t.back() != '\n') std::abort();
    return 0;
  }
  void OnJCallApp(const char*, int, std::uint32_t, const std::string&) override {}
  void OnJCallRoute(const char*, int, int) override {}
  void OnJCallRemoteSending(const char*, bool, bool) override {}
};

struct World {
  World() {
    voice = std::make_unique<voip::VoEWrap>(voe::VoiceEngineImpl::Create(), voip::DebugLookup{});
    if (voice->Init(true) != 0) std::abort();
    video = std::make_unique<voip::ViEWrap>(vie::CreateVideoEngine());
    peer = std::make_unique<voip::JCall>(
        &observer, &signaller, &worker, voice.get(), video.get(), voip::kPeerInternet, "peer", voip::DebugLookup{},
        [](vexa::transport::TransportParams& params) {
          return std::make_unique<vexa::transport::JTransport>(params, vexa::transport::DebugLookup(),
                                                               std::make_unique<NullCore>());
        });
    if (peer->StartMedia(0) != 0) std::abort();
  }
  Observer observer;
  talk_base::Thread worker;
  talk_base::Thread signaller;
  std::unique_ptr<voip::VoEWrap> voice;
  std::unique_ptr<voip::ViEWrap> video;
  std::unique_ptr<voip::JCall> peer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  const std::string text(reinterpret_cast<const char*>(data), size);
  world->peer->ProcessSignalling(text.c_str());
  world->peer->SendMsg("audio_rtp", text, 0);
  // The flush and everything else queued, at once (the delays are not
  // waited for: messages run in order of their due times).
  world->worker.Post(world->peer.get(), voip::JCall::kMsgFlush);
  while (world->worker.RunDueForTest() + world->signaller.RunDueForTest() > 0) {
  }
  if (world->peer->MediaState() != voip::kMediaStarted) std::abort();
  return 0;
}
