// The sound device's streams: format choice, stream set-up, start and stop,
// and the render and capture threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/media/audio/file_audio_client.h"
#include "vexa/media/audio/audio_device_core.h"

namespace voe {

namespace audio = platform::media::audio;
using platform::com::Failed;
using platform::com::S_OK;
using Lock = std::unique_lock<std::recursive_mutex>;

namespace {

// The audio session both clients join.
constexpr platform::com::GUID kSessionGuid{
    0xBC696841, 0xA90A, 0x4A1B, {0xA1, 0x58, 0xC7, 0x7A, 0x52, 0xB5, 0x7F, 0xD8}};
// Tried in this order, so 48 kHz wins wherever the endpoint takes it. Each rate divides by 100
// into whole frames for a 10 ms block; 44100 gives 441, which SearchFormat treats specially.
constexpr uint32_t kRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
// Keeps the session's volume and mute from being remembered across restarts; set for capture
// clients, not for render.
constexpr uint32_t kStreamFlagsNoPersist = 0x00080000;
constexpr uint32_t kStartWaitMs = 1000;
// Render treats this long without a ready event as a dead stream, while capture treats its much
// shorter timeout as a cue to look for packets anyway.
constexpr uint32_t kRenderWaitMs = 500;
constexpr uint32_t kCaptureWaitMs = 10;

int64_t Qpc() { return audio::PerformanceCounter(); }

// Takes over the reference that Activate or GetService has already counted for the caller, so no
// further reference is added and the ComPtr's release balances it.
template <class T>
platform::com::ComPtr<T> AdoptAs(void* raw) {
  return platform::com::ComPtr<T>::Adopt(static_cast<T*>(raw));
}

}  // namespace

// --- Threads ---

std::unique_ptr<webrtc::ThreadWindows> AudioDeviceWindowsCore::StartThread(webrtc::ThreadRunFunction run,
                                                                           webrtc::ThreadPriority priority,
                                                                           const char* name) {
  auto thread = std::make_unique<webrtc::ThreadWindows>(run, this, priority, name);
  {
    // The run is counted before the thread starts: a loop that fails at once could otherwise call
    // RunEnded before the increment. A failed start takes the count back.
    std::lock_guard<std::mutex> guard(runsLock_);
    ++activeRuns_;
  }
  if (!thread->Start()) {
    RunEnded();
    return nullptr;
  }
  return thread;
}

void AudioDeviceWindowsCore::RunEnded() {
  // Notifying with the mutex held stops a waiter from seeing zero and destroying the condition
  // variable while notify_all is still using it.
  std::lock_guard<std::mutex> guard(runsLock_);
  --activeRuns_;
  runsDone_.notify_all();
}

// The order matters: renderEnded_ is a member, so it must be set before RunEnded, after which a
// waiting destructor may free the object. Nothing may touch d after RunEnded. One started thread
// counts as one run, so false is returned to end it after a single pass.
bool AudioDeviceWindowsCore::RenderRun(void* self) {
  auto* d = static_cast<AudioDeviceWindowsCore*>(self);
  d->RenderLoop();
  d->renderEnded_->Set();
  d->RunEnded();
  return false;
}

bool AudioDeviceWindowsCore::CaptureRun(void* self) {
  auto* d = static_cast<AudioDeviceWindowsCore*>(self);
  d->CaptureLoop();
  d->captureEnded_->Set();
  d->RunEnded();
  return false;
}

bool AudioDeviceWindowsCore::GetVolumeRun(void* self) {
  auto* d = static_cast<AudioDeviceWindowsCore*>(self);
  d->GetCaptureVolumeLoop();
  d->RunEnded();
  return false;
}

bool AudioDeviceWindowsCore::SetVolumeRun(void* self) {
  auto* d = static_cast<AudioDeviceWindowsCore*>(self);
  d->SetCaptureVolumeLoop();
  d->RunEnded();
  return false;
}

// --- Set-up ---

AudioDeviceWindowsCore::ComPtr<audio::IAudioClient> AudioDeviceWindowsCore::ActivateClient(IMMDevice* device) {
  void* raw = nullptr;
  // A null device, a failed call and a success without an object all come back as an empty
  // pointer, so callers need one test.
  if (device == nullptr || Failed(device->Activate(audio::IID_IAudioClient, audio::CLSCTX_ALL, nullptr, &raw)) ||
      raw == nullptr) {
    return nullptr;
  }
  return AdoptAs<audio::IAudioClient>(raw);
}

// Walks the rates, and within each rate both channel counts in preference order, and stops at the
// first format accepted. With stereo preferred, 48 kHz mono is therefore chosen before 44.1 kHz
// stereo. The direction's rate, block and frame sizes are stored as a side effect; if nothing is
// accepted they keep their earlier values.
bool AudioDeviceWindowsCore::SearchFormat(audio::IAudioClient* client, bool render, audio::WaveFormat* chosen) {
  const uint16_t* prefs = render ? playChannelsPrioList_ : recChannelsPrioList_;
  bool found = false;
  for (uint32_t rate : kRates) {
    for (int k = 0; k < 2 && !found; ++k) {
      audio::WaveFormat f = audio::MakePcmFormat(rate, prefs[k], 16);
      *chosen = f;  // the last candidate stays when none is taken
      audio::WaveFormat closest;
      // An exact match is required. S_FALSE, which comes with a nearby format in closest, counts
      // as a refusal because the threads exchange 16-bit PCM at a known rate with the audio
      // buffer.
      if (client->IsFormatSupported(audio::AUDCLNT_SHAREMODE_SHARED, &f, &closest) != S_OK) continue;
      found = true;
      const uint32_t block = rate / 100;
      if (render) {
        playFrameSize_ = f.blockAlign;
        devPlaySampleRate_ = rate;
        devPlayBlockSize_ = block;
        playSampleRate_ = rate;
        playBlockSize_ = block;
        playChannels_ = f.channels;
        // 44.1 kHz is presented to the audio buffer as 44 kHz in blocks of 440 frames, while
        // devPlaySampleRate_ and devPlayBlockSize_ keep the true 44100 and 441 for delay
        // arithmetic.
        if (block == 441) {
          playSampleRate_ = 44000;
          playBlockSize_ = 440;
        }
      } else {
        recFrameSize_ = f.blockAlign;
        recSampleRate_ = rate;
        recBlockSize_ = block;
        recChannels_ = f.channels;
        if (block == 441) {
          recSampleRate_ = 44000;
          recBlockSize_ = 440;
        }
      }
    }
    if (found) break;
  }
  // Drift depends on both directions, so it is worked out again whichever of them has just been
  // searched.
  SetDrift();
  return found;
}

void AudioDeviceWindowsCore::SetDrift() {
  // The value is added once per captured block and its whole part is reported. At 480/440, about
  // 1.09, most blocks report 1 and the fraction builds up until one reports 2. When both
  // directions or neither run at the nominal 44000, no drift is reported.
  driftAccumulator_ = 0.0f;
  if (playSampleRate_ == 44000 && recSampleRate_ != 44000) {
    sampleDriftAt48kHz_ = 480.0f / 440.0f;
  } else if (recSampleRate_ == 44000 && playSampleRate_ != 44000) {
    sampleDriftAt48kHz_ = -480.0f / 441.0f;
  } else {
    sampleDriftAt48kHz_ = 0.0f;
  }
}

// The caller holds lock_. The initialised flag is raised as the last step, so a failure anywhere
// leaves the direction uninitialised with its client and service released. The client has to be
// initialised before its buffer size, event or service can be asked for, and needs its event
// before the loop calls Start.
int32_t AudioDeviceWindowsCore::SetUpStream(bool render) {
  auto& client = render ? clientOut_ : clientIn_;
  auto fail = [&] {
    client.Reset();
    (render ? renderClient_.Reset() : captureClient_.Reset());
    return -1;
  };
  // A client can be initialised once in its life, so each set-up activates a new one instead of
  // reusing the old.
  client.Reset();
  client = ActivateClient((render ? outputDevice_ : inputDevice_).Get());
  if (!client) return fail();
  audio::WaveFormat mix;
  // The mix format is not used for the stream; a client that cannot report one is refused here,
  // before the format search.
  if (Failed(client->GetMixFormat(&mix))) return fail();
  audio::WaveFormat format;
  // A stream no format was accepted for is refused: its block size is unset.
  if (!SearchFormat(client.Get(), render, &format)) return fail();
  const uint32_t flags = render ? audio::AUDCLNT_STREAMFLAGS_EVENTCALLBACK
                                : audio::AUDCLNT_STREAMFLAGS_EVENTCALLBACK | kStreamFlagsNoPersist;
  // 30 ms for a 44.1 kHz speaker, else the engine's minimum.
  const audio::REFERENCE_TIME duration = render && devPlaySampleRate_ == 44100 ? 300000 : 0;
  // The duration is in units of 100 ns, so 300000 is 30 ms. The period stays 0, as shared mode
  // requires.
  if (Failed(client->Initialize(audio::AUDCLNT_SHAREMODE_SHARED, flags, duration, 0, &format, &kSessionGuid))) {
    return fail();
  }
  // The buffer is given the nominal rate, 44000 for a 44.1 kHz endpoint, so that it matches the
  // 440-frame blocks the loops will exchange.
  if (buffer_ != nullptr && render) {
    buffer_->SetPlayoutSampleRate(playSampleRate_);
    buffer_->SetPlayoutChannels(static_cast<uint8_t>(playChannels_));
  } else if (buffer_ != nullptr) {
    buffer_->SetRecordingSampleRate(recSampleRate_);
    buffer_->SetRecordingChannels(static_cast<uint8_t>(recChannels_));
  }
  uint32_t frames = 0;
  if (Failed(client->GetBufferSize(&frames))) return fail();
  if (Failed(client->SetEventHandle(events_[render ? kRenderReady : kCaptureReady].get()))) return fail();
  (render ? renderClient_.Reset() : captureClient_.Reset());
  void* raw = nullptr;
  const auto& service = render ? audio::IID_IAudioRenderClient : audio::IID_IAudioCaptureClient;
  if (Failed(client->GetService(service, &raw)) || raw == nullptr) return fail();
  if (render) {
    renderClient_ = AdoptAs<audio::IAudioRenderClient>(raw);
  } else {
    captureClient_ = AdoptAs<audio::IAudioCaptureClient>(raw);
  }
  (render ? playoutInitialized_ : recordingInitialized_) = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::InitPlayout() {
  Lock lock(lock_);
  if (playing_) return -1;
  // An existing set-up is kept as it is, so a changed channel preference takes effect after
  // StopPlayout and another InitPlayout.
  if (playoutInitialized_) return 0;
  if (!outputDevice_) return -1;
  (void)InitSpeaker();
  // The speaker's volume is optional and its failure is ignored, but the device itself is checked
  // again before a client is activated on it.
  if (!outputDevice_) return -1;
  return SetUpStream(true);
}

int32_t AudioDeviceWindowsCore::InitRecording() {
  Lock lock(lock_);
  if (recording_) return -1;
  if (recordingInitialized_) return 0;
  // The factor turns counter ticks into 100 ns units, the unit of the capture packets' timestamps:
  // a 2.5 MHz counter would give 4.0. CaptureLoop needs it for the packet's age.
  perfCounterFreq_ = audio::kPerformanceFrequency;
  perfCounterFactor_ = 10'000'000.0 / static_cast<double>(perfCounterFreq_);
  if (!inputDevice_) return -1;
  (void)InitMicrophone();
  if (!inputDevice_) return -1;
  return SetUpStream(false);
}

int32_t AudioDeviceWindowsCore::PlayoutIsAvailable(bool& available) {
  available = false;
  // The answer comes from a real set-up that is undone at once. StopPlayout also ends a stream
  // that was set up or playing before, so this belongs before InitPlayout, not during a call.
  const int32_t r = InitPlayout();
  StopPlayout();
  available = r != -1;
  return 0;
}

int32_t AudioDeviceWindowsCore::RecordingIsAvailable(bool& available) {
  available = false;
  const int32_t r = InitRecording();
  StopRecording();
  available = r != -1;
  return 0;
}

// --- Start and stop ---

int32_t AudioDeviceWindowsCore::StartPlayout() {
  // Receives the thread of a failed start, so that it can be stopped after lock_ has been
  // released.
  std::unique_ptr<webrtc::ThreadWindows> failed;
  {
    Lock lock(lock_);
    if (!playoutInitialized_) return -1;
    if (renderThread_ || playing_) return 0;
    // The event is manual reset and stays set from the previous run; left set, it could end the
    // wait below before the new loop has begun.
    renderEnded_->Reset();
    renderThread_ = StartThread(&RenderRun, webrtc::kRealtimePriority, "ADM RenderThread");
    if (!renderThread_) return -1;
  }
  // Waited for without lock_, because RenderLoop takes that lock before it can signal. Index 0
  // means started; an early end or a timeout counts as failure.
  const uint32_t r = platform::sync::WaitAny({events_[kRenderStarted].get(), renderEnded_.get()}, kStartWaitMs);
  if (r != platform::sync::kWaitObject0) {
    // The loop failed or did not signal: stop the thread it runs on, so that
    // a later Start really starts.
    events_[kRenderShutdown]->Set();
    // The thread is taken out under the lock but stopped outside it, since the loop needs lock_ on
    // its way out.
    Lock lock(lock_);
    failed = std::move(renderThread_);
    lock.unlock();
    failed->Stop();
    // A loop that failed by itself did not consume the shutdown signal, and the next run would
    // stop on it immediately.
    events_[kRenderShutdown]->Reset();
    return -1;
  }
  Lock lock(lock_);
  playing_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::StopPlayout() {
  Lock lock(lock_);
  // Safe to repeat: without a set-up there is nothing to stop and the answer is 0. A direction
  // that was set up but not started just drops its objects.
  if (!playoutInitialized_) return 0;
  if (!renderThread_) {
    clientOut_.Reset();
    renderClient_.Reset();
    playoutInitialized_ = false;
    playing_ = false;
    return 0;
  }
  events_[kRenderShutdown]->Set();
  webrtc::ThreadWindows* thread = renderThread_.get();
  // The loop must be able to take lock_ to finish, and sleeps for about one endpoint buffer first,
  // so stopping it with the lock held would block both sides.
  lock.unlock();
  const bool stopped = thread->Stop();
  lock.lock();
  // A thread past its stop bound is dropped; the destructor waits for its
  // run before anything it uses goes.
  std::unique_ptr<webrtc::ThreadWindows> gone = std::move(renderThread_);
  playoutInitialized_ = false;
  playing_ = false;
  // After a missed bound the shutdown event stays set and the clients stay in place, because the
  // late thread still has to see the one and use the others.
  if (!stopped) return -1;
  events_[kRenderShutdown]->Reset();
  clientOut_.Reset();
  renderClient_.Reset();
  return 0;
}

// Recording needs three threads: the capture loop and the two of gain control, which start even
// while gain control is off. If one of them cannot start, or the loop does not signal in time,
// StopRecording undoes the rest.
int32_t AudioDeviceWindowsCore::StartRecording() {
  {
    Lock lock(lock_);
    if (!recordingInitialized_) return -1;
    if (captureThread_ || recording_) return 0;
    captureEnded_->Reset();
    captureThread_ = StartThread(&CaptureRun, webrtc::kRealtimePriority, "ADM RecThread");
    if (!captureThread_) return -1;
    getVolumeThread_ = StartThread(&GetVolumeRun, webrtc::kNormalPriority, "ADM GetCaptureVolumeThread");
    if (getVolumeThread_) {
      setVolumeThread_ = StartThread(&SetVolumeRun, webrtc::kNormalPriority, "ADM SetCaptureVolumeThread");
    }
  }
  bool ok = false;
  {
    Lock lock(lock_);
    // A thread that failed to start is noticed here, outside the first block, so that
    // StopRecording runs without lock_ held by this call.
    ok = getVolumeThread_ && setVolumeThread_;
  }
  if (ok) {
    ok = platform::sync::WaitAny({events_[kCaptureStarted].get(), captureEnded_.get()}, kStartWaitMs) ==
         platform::sync::kWaitObject0;
  }
  if (!ok) {
    // Stop what was started, so that a later Start really starts.
    (void)StopRecording();
    // StopRecording cleared the initialised flag; the clients of a failed
    // loop are gone, so the direction is set up again on the next Init.
    return -1;
  }
  Lock lock(lock_);
  // Render time gathered before recording began would otherwise be charged to the first captured
  // block.
  playAcc_ = 0;
  avgCPULoad_ = 0.0f;
  recording_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::StopRecording() {
  Lock lock(lock_);
  if (!recordingInitialized_) return 0;
  if (!captureThread_) {
    clientIn_.Reset();
    captureClient_.Reset();
    recordingInitialized_ = false;
    recording_ = false;
    return 0;
  }
  // One Set has to reach all three threads, hence the manual reset; it is cleared below once each
  // of them has been stopped.
  events_[kCaptureShutdown]->Set();
  // Plain pointers are taken under the lock and used outside it, as the capture loop needs lock_
  // to end. An entry is null when its thread did not start.
  webrtc::ThreadWindows* threads[3] = {captureThread_.get(), getVolumeThread_.get(), setVolumeThread_.get()};
  lock.unlock();
  int32_t result = 0;
  for (webrtc::ThreadWindows* t : threads) {
    if (t != nullptr && !t->Stop()) result = -1;
  }
  lock.lock();
  events_[kCaptureShutdown]->Reset();
  recordingInitialized_ = false;
  recording_ = false;
  // Threads past their stop bound are dropped with the others; the
  // destructor waits for their runs.
  captureThread_.reset();
  getVolumeThread_.reset();
  setVolumeThread_.reset();
  return result;
}

// --- The render loop ---

int32_t AudioDeviceWindowsCore::RenderLoop() {
  // The multimedia scheduler is absent here: the thread runs at the thread
  // layer's priority.
  Lock lock(lock_);
  bool failed = false;
  // These copies serve the set-up steps. The loop below reads the members again after each time
  // the lock was free, so that it notices a stream released meanwhile.
  auto client = clientOut_;
  auto render = renderClient_;
  uint32_t bufferLength = 0;
  double endpointBufferMs = 0.0;
  if (!client || !render || playBlockSize_ == 0 || Failed(client->GetBufferSize(&bufferLength))) {
    failed = true;
  } else {
    audio::REFERENCE_TIME latency = 0, period = 0;
    (void)client->GetStreamLatency(&latency);
    (void)client->GetDevicePeriod(&period, nullptr);
    // A first estimate until the capture loop measures it: whole blocks in the buffer plus latency
    // and period, converted from 100 ns to ms. With 1056 frames, blocks of 480 and 10 ms each of
    // latency and period, 20 + 20 gives 40 ms.
    sndCardPlayDelay_ = static_cast<int32_t>(10 * (bufferLength / playBlockSize_) + (latency + period) / 10000);
    writtenSamples_ = 0;
    endpointBufferMs = 10.0 * bufferLength / devPlayBlockSize_;
    uint8_t* data = nullptr;
    // The endpoint is filled with silence before Start so it does not run dry before the first
    // block. Those frames count as written, because the stream's clock will count them as played.
    failed = Failed(render->GetBuffer(bufferLength, &data)) ||
             Failed(render->ReleaseBuffer(bufferLength, audio::AUDCLNT_BUFFERFLAGS_SILENT)) || Failed(client->Start());
    if (!failed) writtenSamples_ += bufferLength;
  }
  if (!failed) {
    lock.unlock();
    events_[kRenderStarted]->Set();
    bool done = false;
    while (!done && !failed) {
      const uint32_t w =
          platform::sync::WaitAny({events_[kRenderShutdown].get(), events_[kRenderReady].get()}, kRenderWaitMs);
      if (w == platform::sync::kWaitObject0) {
        done = true;
        break;
      }
      // A timeout lands here as well: 500 ms without a ready event ends playout with an error.
      if (w != platform::sync::kWaitObject0 + 1) {
        lock.lock();
        if (clientOut_) clientOut_->Stop();
        lock.unlock();
        failed = true;
        break;
      }
      lock.lock();
      for (;;) {
        if (!clientOut_ || !renderClient_) {
          failed = true;
          break;
        }
        uint32_t padding = 0;
        if (Failed(clientOut_->GetCurrentPadding(&padding))) {
          failed = true;
          break;
        }
        // The min keeps the unsigned subtraction from wrapping. With 1056 frames and 576 still
        // queued, 480 are free, which is one block at 48 kHz.
        const uint32_t available = bufferLength - std::min(padding, bufferLength);
        if (available < playBlockSize_) break;
        // After these blocks the padding is read again, so room freed during the callbacks is
        // filled before the next wait.
        for (uint32_t n = available / playBlockSize_; n > 0 && !failed; --n) {
          uint8_t* data = nullptr;
          if (Failed(renderClient_->GetBuffer(playBlockSize_, &data))) {
            failed = true;
            break;
          }
          const int64_t t1 = Qpc();
          if (buffer_ != nullptr) {
            AudioDeviceBuffer* b = buffer_;
            // The owner produces the block without lock_, so other calls on the device are not
            // held up. The stream and the buffer may go in that time and are checked again before
            // the copy.
            lock.unlock();
            b->RequestPlayoutData(playBlockSize_);
            lock.lock();
            if (!clientOut_ || !renderClient_ || buffer_ == nullptr) {
              failed = true;
              break;
            }
            buffer_->GetPlayoutData(data);
          }
          // Counter ticks spent on the block; the capture loop adds them to its own and clears the
          // sum.
          playAcc_ += Qpc() - t1;
          if (Failed(renderClient_->ReleaseBuffer(playBlockSize_, 0))) {
            failed = true;
            break;
          }
          writtenSamples_ += playBlockSize_;
        }
        if (failed) break;
      }
      lock.unlock();
    }
    if (done) {
      const auto ms = static_cast<int64_t>(std::lround(endpointBufferMs));
      // Lets the audio already queued play out before the client stops. It waits one endpoint
      // buffer, 22 ms for 1056 frames at 48 kHz, or 5 ms if that rounds to 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms == 0 ? 5 : ms));
      lock.lock();
      if (clientOut_ && Failed(clientOut_->Stop())) clientOut_->Stop();
      return 0;
    }
  }
  // A set-up failure arrives here with the lock held and a loop failure without it; this brings
  // both to the same state.
  if (lock.owns_lock()) lock.unlock();
  lock.lock();
  if (clientOut_) {
    clientOut_->Stop();
    clientOut_->Reset();
  }
  // The owner learns of the failure by polling this. The loop leaves playing_ and the thread in
  // place, so StopPlayout is still needed.
  playoutError_ = 1;
  return -1;
}

// --- The capture loop ---

int32_t AudioDeviceWindowsCore::CaptureLoop() {
  readSamples_ = 0;
  Lock lock(lock_);
  bool failed = false;
  bool done = false;
  uint32_t bufferLength = 0;
  std::vector<uint8_t> acc;
  auto client = clientIn_;
  if (!client || !captureClient_ || recBlockSize_ == 0 || Failed(client->GetBufferSize(&bufferLength))) {
    failed = true;
  } else {
    // Room for two endpoint buffers in bytes: 1056 frames of 4 bytes give 8448. It holds the part
    // block left from earlier packets and the new packet.
    acc.resize(std::size_t(2) * bufferLength * recFrameSize_);
    audio::REFERENCE_TIME latency = 0, period = 0;
    (void)client->GetStreamLatency(&latency);
    (void)client->GetDevicePeriod(&period, nullptr);
    failed = Failed(client->Start());
  }
  const uint32_t capacity = bufferLength * 2;  // frames
  uint32_t index = 0;                          // frames held
  int32_t recDelay = 0;

  // Hands every whole block held to the audio buffer (step 8 of a packet).
  auto deliverBlocks = [&]() -> bool {
    // Entered and left with lock_ held, though it is free during delivery. False means the stream
    // was released in that time and the loop must end.
    while (index >= recBlockSize_) {
      int32_t drift = 0;
      if (buffer_ != nullptr) {
        buffer_->SetRecordedBuffer(acc.data(), recBlockSize_);
        driftAccumulator_ += sampleDriftAt48kHz_;
        drift = static_cast<int32_t>(driftAccumulator_);
        driftAccumulator_ -= static_cast<float>(drift);
        buffer_->SetVQEData(sndCardPlayDelay_, recDelay, drift);
        const int64_t t1 = Qpc();
        AudioDeviceBuffer* b = buffer_;
        lock.unlock();
        b->DeliverRecordedData();
        lock.lock();
        const int64_t t2 = Qpc();
        // A running average in which the 0.99 decay and the 10 ms block cancel out to a share of
        // real time: 1 ms of work per block settles at 0.001 / 0.01 = 0.1.
        avgCPULoad_ = static_cast<float>(avgCPULoad_ * 0.99 +
                                         static_cast<double>(playAcc_ + (t2 - t1)) / static_cast<double>(perfCounterFreq_));
        playAcc_ = 0;
        if (!clientIn_ || !captureClient_) return false;
      }
      const std::size_t blockBytes = std::size_t(recBlockSize_) * recFrameSize_;
      // Moves the frames not yet delivered to the front; the ranges can overlap, which memcpy does
      // not allow. What follows is one block younger, so the delay drops by 10 ms.
      std::memmove(acc.data(), acc.data() + blockBytes, std::size_t(index - recBlockSize_) * recFrameSize_);
      recDelay = std::max(0, recDelay - 10);
      index -= recBlockSize_;
    }
    return true;
  };

  if (!failed) {
    lock.unlock();
    events_[kCaptureStarted]->Set();
    while (!done && !failed) {
      const uint32_t w =
          platform::sync::WaitAny({events_[kCaptureShutdown].get(), events_[kCaptureReady].get()}, kCaptureWaitMs);
      if (w == platform::sync::kWaitObject0) {
        done = true;
        break;
      }
      // A timeout is not an error here: the packets are polled even if the ready event did not
      // come.
      if (w != platform::sync::kWaitObject0 + 1 && w != platform::sync::kWaitTimeout) {
        lock.lock();
        if (clientIn_) clientIn_->Stop();
        lock.unlock();
        failed = true;
        break;
      }
      lock.lock();
      for (;;) {
        if (!clientIn_ || !captureClient_) {
          failed = true;
          break;
        }
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        uint64_t devicePosition = 0, qpcPosition = 0;
        const audio::HRESULT hr = captureClient_->GetBuffer(&data, &frames, &flags, &devicePosition, &qpcPosition);
        if (Failed(hr)) {
          failed = true;
          break;
        }
        if (hr == audio::AUDCLNT_S_BUFFER_EMPTY) break;
        // A packet flagged silent has no meaningful samples, so zeros are stored in its place and
        // the timing stays intact.
        const bool silent = (flags & audio::AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr;

        // The recording delay: the packet's age plus what is held, less the
        // block on its way. Computed signed and kept at 0 or more.
        const int64_t now = static_cast<int64_t>(static_cast<double>(Qpc()) * perfCounterFactor_);
        const int64_t age = std::max<int64_t>(0, (now - static_cast<int64_t>(qpcPosition)) / 10000);
        const uint64_t held = uint64_t(index) + frames;
        // With an age of 5 ms, 240 frames held, 480 arriving and blocks of 480, this is 5 + 15 -
        // 10 = 10 ms.
        recDelay = static_cast<int32_t>(std::max<int64_t>(
            0, std::min<int64_t>(age + static_cast<int64_t>(10 * held / recBlockSize_) - 10, INT32_MAX)));
        sndCardRecDelay_ = recDelay;
        // The playout delay from the render stream's clock.
        if (clientOut_) {
          void* rawClock = nullptr;
          if (Failed(clientOut_->GetService(audio::IID_IAudioClock, &rawClock)) || rawClock == nullptr) {
            // Releasing 0 frames hands the packet back unread before the loop gives up.
            captureClient_->ReleaseBuffer(0);
            failed = true;
            break;
          }
          auto clock = AdoptAs<audio::IAudioClock>(rawClock);
          uint64_t position = 0, frequency = 0;
          if (platform::com::Succeeded(clock->GetPosition(&position, nullptr)) &&
              platform::com::Succeeded(clock->GetFrequency(&frequency)) &&
              frequency != 0 && devPlaySampleRate_ != 0) {
            // Seconds written less seconds played, at the endpoint's true rate: 50400 frames at
            // 48000 are 1.05 s, and a clock at 1.00 s leaves 50 ms. The result is rounded to the
            // nearest millisecond.
            const double x = (static_cast<double>(writtenSamples_) / devPlaySampleRate_ -
                              static_cast<double>(position) / static_cast<double>(frequency)) *
                             1000.0;
            sndCardPlayDelay_ = static_cast<int32_t>(x >= 0 ? x + 0.5 : x - 0.5);
          }
        }

        // Copy the packet; one larger than the room left is split over
        // blocks delivered on the way, so nothing is written past the buffer.
        uint32_t copied = 0;
        // With room for 960 frames, 300 held and 1000 arriving, 660 are copied, two blocks of 480
        // go out, and the last 340 start the buffer again.
        while (copied < frames && !failed) {
          const uint32_t n = std::min(frames - copied, capacity - index);
          uint8_t* to = acc.data() + std::size_t(index) * recFrameSize_;
          if (silent) {
            std::memset(to, 0, std::size_t(n) * recFrameSize_);
          } else {
            std::memcpy(to, data + std::size_t(copied) * recFrameSize_, std::size_t(n) * recFrameSize_);
          }
          copied += n;
          index += n;
          if (copied < frames && !deliverBlocks()) failed = true;
        }
        if (failed) break;
        // The packet is given back after its last frame is copied, since data points into the
        // endpoint's own memory until then.
        if (Failed(captureClient_->ReleaseBuffer(frames))) {
          failed = true;
          break;
        }
        readSamples_ += frames;
        if (!deliverBlocks()) {
          failed = true;
          break;
        }
        // A level of 0 means no change is proposed. Others are capped to 16 bits and left in
        // newMicLevel_ before the event announces them.
        if (agc_ && buffer_ != nullptr) {
          const uint32_t level = buffer_->NewMicLevel();
          if (level != 0) {
            newMicLevel_ = static_cast<uint16_t>(std::min<uint32_t>(level, 0xFFFF));
            events_[kSetCaptureVolume]->Set();
          }
        }
        // Gives a waiting caller a chance at the lock between packets; the stream is checked again
        // at the top of the loop.
        lock.unlock();
        lock.lock();
      }
      lock.unlock();
    }
  }
  if (!lock.owns_lock()) lock.lock();
  if (done) {
    if (clientIn_ && Failed(clientIn_->Stop())) clientIn_->Stop();
  } else {
    if (clientIn_) {
      clientIn_->Stop();
      clientIn_->Reset();
    }
    recordingError_ = 1;
  }
  // A started stream is released here by its own thread, which is why StopRecording does not reset
  // these after stopping the threads.
  clientIn_.Reset();
  captureClient_.Reset();
  return done ? 0 : -1;
}

// --- Settings ---

int32_t AudioDeviceWindowsCore::SetStereoPlayout(bool enable) {
  Lock lock(lock_);
  // Sets the order in which the next format search tries the channel counts; a stream already set
  // up keeps its format.
  playChannelsPrioList_[0] = enable ? 2 : 1;
  playChannelsPrioList_[1] = enable ? 1 : 2;
  playChannels_ = enable ? 2 : 1;
  return 0;
}

int32_t AudioDeviceWindowsCore::StereoPlayout(bool& enabled) const {
  Lock lock(lock_);
  // After a set-up this tells what the endpoint accepted, not what was asked for: a mono endpoint
  // answers false even after stereo was enabled.
  enabled = playChannels_ == 2;
  return 0;
}

int32_t AudioDeviceWindowsCore::SetStereoRecording(bool enable) {
  Lock lock(lock_);
  recChannelsPrioList_[0] = enable ? 2 : 1;
  recChannelsPrioList_[1] = enable ? 1 : 2;
  recChannels_ = enable ? 2 : 1;
  return 0;
}

int32_t AudioDeviceWindowsCore::StereoRecording(bool& enabled) const {
  Lock lock(lock_);
  enabled = recChannels_ == 2;
  return 0;
}

int32_t AudioDeviceWindowsCore::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
  Lock lock(lock_);
  playoutBufferType_ = type;
  // The size counts for a fixed buffer alone; with an adaptive one it is ignored and the earlier
  // fixed delay is kept.
  if (type == kFixedBufferSize) playoutDelayMs_ = sizeMS;
  return 0;
}

int32_t AudioDeviceWindowsCore::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  Lock lock(lock_);
  type = static_cast<BufferType>(playoutBufferType_);
  // An adaptive buffer reports the delay last estimated or measured by the device threads.
  sizeMS = type == kFixedBufferSize ? playoutDelayMs_ : static_cast<uint16_t>(sndCardPlayDelay_.load());
  return 0;
}

int32_t AudioDeviceWindowsCore::PlayoutDelay(uint16_t& delayMS) const {
  Lock lock(lock_);
  delayMS = static_cast<uint16_t>(sndCardPlayDelay_.load());
  return 0;
}

int32_t AudioDeviceWindowsCore::RecordingDelay(uint16_t& delayMS) const {
  Lock lock(lock_);
  delayMS = static_cast<uint16_t>(sndCardRecDelay_.load());
  return 0;
}

int32_t AudioDeviceWindowsCore::CPULoad(uint16_t& load) const {
  // The average is a fraction, so 0.1 is reported as 10 percent, with decimals cut off. It is
  // atomic and read without lock_.
  load = static_cast<uint16_t>(static_cast<uint32_t>(avgCPULoad_.load() * 100.0f));
  return 0;
}

}  // namespace voe
