// A voice engine that is the real one but for its base and codec faces,
// which record every call and fail the steps a test names.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/engine/voice_engine.h"

namespace vexa_media_test {

// One log serves both recorders and the test's own call hooks, so its order shows how engine steps
// and hooks interleave. The lock allows notes from several threads.
class CallLog {
 public:
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(what);
  }
  // Returns a copy, so a test can go through it while more calls are being noted.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // Forgets the calls but keeps armed failures; Reset drops both.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
    failing_.clear();
  }
  // The named step answers -1 (names as noted, e.g. "StartPlayout -1").
  void Fail(const std::string& what) {
    // Armed steps add up and fail every time until Reset, not just once.
    std::lock_guard<std::mutex> guard(lock_);
    failing_[what] = true;
  }
  // The match is on the whole string, so a misspelt step never fails.
  bool Failing(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    return failing_.count(what) != 0;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::map<std::string, bool> failing_;
};

// Channel steps go through Step and are noted; Init, Terminate, observers, transports and incoming
// packets pass through unnoted, so exact log comparisons need not list them. A step set to fail
// never reaches the real engine, which keeps its state: a failed StopPlayout leaves the channel
// playing.
class RecordingBase final : public voe::VoEBase {
 public:
  RecordingBase(voe::VoEBase* real, CallLog* log) : real_(real), log_(log) {}
  // The recorder is a member of RecordingVoiceEngine and not counted; the real interface is
  // released in that class's destructor.
  int Release() override { return 0; }
  int RegisterVoiceEngineObserver(voe::VoiceEngineObserver& o) override { return real_->RegisterVoiceEngineObserver(o); }
  int DeRegisterVoiceEngineObserver() override { return real_->DeRegisterVoiceEngineObserver(); }
  int Init(bool noDevices) override { return real_->Init(noDevices); }
  int Terminate() override { return real_->Terminate(); }
  // No channel number exists yet, so this is noted and armed as "CreateChannel -1".
  int CreateChannel() override { return Step("CreateChannel", -1) ? -1 : real_->CreateChannel(); }
  int DeleteChannel(int c) override { return Step("DeleteChannel", c) ? -1 : real_->DeleteChannel(c); }
  int RegisterExternalTransport(int c, voe::TransportExt& t) override { return real_->RegisterExternalTransport(c, t); }
  int DeRegisterExternalTransport(int c) override { return real_->DeRegisterExternalTransport(c); }
  int ReceivedRTPPacket(int c, const void* d, std::size_t n) override { return real_->ReceivedRTPPacket(c, d, n); }
  int ReceivedRTCPPacket(int c, const void* d, std::size_t n) override { return real_->ReceivedRTCPPacket(c, d, n); }
  int StartReceive(int c) override { return Step("StartReceive", c) ? -1 : real_->StartReceive(c); }
  int StopReceive(int c) override { return Step("StopReceive", c) ? -1 : real_->StopReceive(c); }
  int StartPlayout(int c) override { return Step("StartPlayout", c) ? -1 : real_->StartPlayout(c); }
  int StopPlayout(int c) override { return Step("StopPlayout", c) ? -1 : real_->StopPlayout(c); }
  int StartSend(int c) override { return Step("StartSend", c) ? -1 : real_->StartSend(c); }
  int StopSend(int c) override { return Step("StopSend", c) ? -1 : real_->StopSend(c); }

 private:
  // Notes "name" with the channel as "ch" (any channel >= 0) or "-1";
  // true when the step is to fail.
  bool Step(const char* name, int channel) {
    const std::string what = std::string(name) + (channel >= 0 ? " ch" : " -1");
    // Noted before the failure check, so a failed step appears in the log too.
    log_->Note(what);
    return log_->Failing(what);
  }
  voe::VoEBase* real_;
  CallLog* log_;
};

class RecordingCodec final : public voe::VoECodec {
 public:
  RecordingCodec(voe::VoECodec* real, CallLog* log) : real_(real), log_(log) {}
  int Release() override { return 0; }
  int NumOfCodecs() override { return real_->NumOfCodecs(); }
  int GetCodec(int index, voe::CodecInst& codec) override {
    const int result = real_->GetCodec(index, codec);
    // Hides the 32 kHz ISAC when asked to.
    if (result == 0 && hideIsacUwb && std::string(codec.plname) == "ISAC" && codec.plfreq == 32000) {
      // The name becomes "xSAC" in the caller's copy only. Count and indexes stay as they were,
      // and the 16 kHz entry with the same name is left alone because plfreq is compared too.
      codec.plname[0] = 'x';
    }
    return result;
  }
  int SetSendCodec(int c, const voe::CodecInst& codec) override {
    log_->Note(std::string("SetSendCodec ") + codec.plname);
    // Checked without the codec name, so one Fail("SetSendCodec") covers every codec although the
    // note above names it.
    if (log_->Failing("SetSendCodec")) return -1;
    return real_->SetSendCodec(c, codec);
  }
  int GetSendCodec(int c, voe::CodecInst& codec) override { return real_->GetSendCodec(c, codec); }
  int SetISACInitTargetRate(int c, int rate, bool fixed) override { return real_->SetISACInitTargetRate(c, rate, fixed); }
  // Read on each GetCodec, so a change affects the next listing, not lists already made.
  bool hideIsacUwb = false;

 private:
  voe::VoECodec* real_;
  CallLog* log_;
};

class RecordingVoiceEngine final : public voe::VoiceEngine {
 public:
  // Takes one reference on each real interface and keeps it for its whole life. Members are
  // initialised in declaration order, so baseReal_ and codecReal_ must stay declared above the
  // recorders built from them.
  RecordingVoiceEngine(voe::VoiceEngine& real, CallLog* log)
      : real_(real), baseReal_(real.GetBase()), codecReal_(real.GetCodec()), base_(baseReal_, log),
        codec_(codecReal_, log) {}
  // Gives back the two references taken in the constructor, so the real engine must outlive this
  // object.
  ~RecordingVoiceEngine() override {
    baseReal_->Release();
    codecReal_->Release();
  }
  // Every call returns the same recorder without counting, which pairs with its Release doing
  // nothing.
  voe::VoEBase* GetBase() override { return &base_; }
  // This and the other plain forwards return the real interfaces, so calls on them are neither
  // noted nor made to fail, and their references count on the real engine.
  voe::VoEHardware* GetHardware() override { return real_.GetHardware(); }
  voe::VoEVolumeControl* GetVolumeControl() override { return real_.GetVolumeControl(); }
  voe::VoEAudioProcessing* GetAudioProcessing() override { return real_.GetAudioProcessing(); }
  voe::VoECodec* GetCodec() override { return &codec_; }
  voe::VoERTP_RTCP* GetRtpRtcp() override { return real_.GetRtpRtcp(); }
  voe::VoEDtmf* GetDtmf() override { return real_.GetDtmf(); }
  voe::VoEExternalMedia* GetExternalMedia() override { return real_.GetExternalMedia(); }
  RecordingCodec& Codec() { return codec_; }

 private:
  voe::VoiceEngine& real_;
  voe::VoEBase* baseReal_;
  voe::VoECodec* codecReal_;
  RecordingBase base_;
  RecordingCodec codec_;
};

}  // namespace vexa_media_test
