/*
 * Feeds a PCM source into a channel's playout in 10 ms blocks. Start prepares source, buffer and
 * resampler under dataLock_, then registers the hook under registrationLock_. Process reads a
 * block, mixes it down to mono, resamples it and overwrites the engine's buffer. Stop and the end
 * of an unlooped source both go through Finish. No method here holds both locks at once, so a
 * callback that needs dataLock_ can return while Finish is unhooking the player.
 */
#include "vexa/call/pcm_player.h"

#include <algorithm>

#include "vexa/call/voe_wrap.h"

namespace voip {

namespace {
constexpr int kEngineRate = 16000;
}

PCMPlayer::PCMPlayer() : samples_(320) {}

PCMPlayer::~PCMPlayer() { Stop(); }

void PCMPlayer::SetLoop(bool loop) {
  std::lock_guard<std::mutex> guard(dataLock_);
  loop_ = loop;
}

bool PCMPlayer::Playing() const {
  std::lock_guard<std::mutex> guard(registrationLock_);
  return playing_;
}

int PCMPlayer::Start(VoEWrap* wrapper, int channel, PCMInput* source) {
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    channel_ = channel;
    // Passing the pointer already held keeps the source; resetting to it would delete the object
    // and leave the player with a dangling pointer.
    if (source_.get() != source) source_.reset(source);
    PCMFormat format;
    if (source_ == nullptr || source_->GetFormat(&format) == nullptr) return -1;
    sourceRate_ = format.sampleRate;
    stereo_ = format.channels != 1;
    if (sourceRate_ < 8000 || sourceRate_ > 48000) return -1;
    // One 10 ms block at the source's rate: 44100 Hz stereo gives 441 * 2 = 882 values.
    samples_.assign(static_cast<std::size_t>(sourceRate_ / 100) * (stereo_ ? 2 : 1), 0);
    resampler_ = std::make_unique<voe::Resampler>();
    resampler_->Reset(sourceRate_, kEngineRate, 1);
  }
  std::lock_guard<std::mutex> guard(registrationLock_);
  wrapper_ = wrapper;
  if (wrapper_ == nullptr || playing_) return playing_ ? 0 : -1;
  if (wrapper_->ExternalMedia()->RegisterExternalMediaProcessing(channel, voe::kPlaybackPerChannel, *this) != 0) {
    return -1;
  }
  playing_ = true;
  return 0;
}

void PCMPlayer::Stop() {
  std::unique_lock<std::mutex> registration(registrationLock_);
  Finish(registration);
}

void PCMPlayer::Finish(std::unique_lock<std::mutex>& registration) {
  if (playing_) {
    wrapper_->ExternalMedia()->DeRegisterExternalMediaProcessing(channel_, voe::kPlaybackPerChannel);
    playing_ = false;
  }
  registration.unlock();
  std::lock_guard<std::mutex> guard(dataLock_);
  source_.reset();
  resampler_.reset();
}

void PCMPlayer::Process(int /*channel*/, voe::ProcessingTypes /*type*/, std::int16_t audio[], std::size_t length,
                        int samplingFreq, bool isStereo) {
  bool finished = false;
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    if (source_ == nullptr || resampler_ == nullptr || audio == nullptr) return;
    // Start assumes 16000 Hz output; the real rate is known here, and a channel running at another
    // rate makes the resampler set itself up again.
    if (!resampler_->IsSetFor(sourceRate_, samplingFreq, 1) && resampler_->Reset(sourceRate_, samplingFreq, 1) != 0) {
      return;
    }
    const std::size_t want = samples_.size();
    std::size_t got = 0;
    if (source_->Read(samples_.data(), want, &got) != 0) {
      // The end: this 10 ms keeps the channel's own audio.
      if (loop_) {
        source_->Rewind();
      } else {
        finished = true;
      }
    } else {
      // A short read is topped up from the source's start when looping: with 100 of 160 samples
      // read, the other 60 come after a rewind. Without loop the rest is silence, and the end is
      // noticed on the next callback.
      while (got < want) {
        std::size_t more = 0;
        if (!loop_ || !source_->Rewind() || source_->Read(samples_.data() + got, want - got, &more) != 0 ||
            more == 0) {
          std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(got), samples_.end(), 0);
          break;
        }
        got += more;
      }
      std::size_t mono = want;
      if (stereo_) {
        mono = want / 2;
        for (std::size_t i = 0; i < mono; ++i) {
          // Averages each pair in place: slot i is written after pair i is read, and later pairs
          // lie further on. The sum is an int, so it can't overflow.
          samples_[i] = static_cast<std::int16_t>((samples_[2 * i] + samples_[2 * i + 1]) >> 1);
        }
      }
      const std::size_t frames = isStereo ? length / 2 : length;
      std::vector<std::int16_t> out(static_cast<std::size_t>(samplingFreq / 100));
      const int made = resampler_->Push(samples_.data(), mono, out.data(), out.size());
      if (made > 0) {
        const std::size_t n = std::min(frames, static_cast<std::size_t>(made));
        for (std::size_t i = 0; i < n; ++i) {
          if (isStereo) {
            audio[2 * i] = audio[2 * i + 1] = out[i];
          } else {
            audio[i] = out[i];
          }
        }
      }
    }
  }
  if (!finished) return;
  // The end of a source without loop: the player stops itself. A Stop on
  // another thread may hold the registration lock while it waits for this
  // callback to return; it then does the stopping.
  std::unique_lock<std::mutex> registration(registrationLock_, std::try_to_lock);
  if (registration.owns_lock()) Finish(registration);
}

}  // namespace voip
