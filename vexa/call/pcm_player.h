// Plays a PCM source into one voice channel: hooked into the channel's
// playout, it replaces every 10 ms of the channel's audio with the source's
// samples resampled to the engine's rate.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/call/pcm_input.h"
#include "vexa/engine/resampler.h"
#include "vexa/engine/voice_engine.h"

namespace voip {

class VoEWrap;

class PCMPlayer final : public voe::VoEMediaProcess {
 public:
  PCMPlayer();
  ~PCMPlayer() override;
  PCMPlayer(const PCMPlayer&) = delete;
  PCMPlayer& operator=(const PCMPlayer&) = delete;

  // The engine's playout hook (its playout thread, every 10 ms).
  void Process(int channel, voe::ProcessingTypes type, std::int16_t audio[], std::size_t length, int samplingFreq,
               bool isStereo) override;

  // Takes `source` (owned from now on, also on failure); 0, or -1 when the
  // engine refuses the hook (the player stays idle).
  int Start(VoEWrap* wrapper, int channel, PCMInput* source);
  void Stop();
  void SetLoop(bool loop);
  bool Playing() const;

 private:
  // Unhooks the player (under `registration`, which it releases) and drops
  // the source.
  void Finish(std::unique_lock<std::mutex>& registration);

  VoEWrap* wrapper_ = nullptr;
  int channel_ = -1;
  int sourceRate_ = 0;
  bool stereo_ = false;
  std::unique_ptr<PCMInput> source_;
  std::unique_ptr<voe::Resampler> resampler_;
  std::vector<std::int16_t> samples_;
  bool playing_ = false;
  bool loop_ = false;
  mutable std::mutex registrationLock_;
  std::mutex dataLock_;
};

}  // namespace voip
