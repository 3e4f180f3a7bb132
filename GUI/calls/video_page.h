// GUI::VideoPage: the full-window video page of one call. Only what the
// main screen and the call use so far: Show brings the page up; the call
// gives the page itself (Call, held weakly), lets it make its video
// renderer (CreateRenderer) and lets it go at its end (Detach). Counted until
// the call screens build the page. UI thread only; nothing throws.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"

namespace GUI {

class CCall;

class VideoPage : public platform::Object {
 public:
  VideoPage() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.VideoPage"; }

  virtual void Show() { ++shows_; }
  int ShowCount() const { return shows_; }
  // Sends the page away, leaving the main screen on tab `tab`.
  virtual void Hide(std::int32_t tab) { hidden_tabs_.push_back(tab); }
  const std::vector<std::int32_t>& HiddenTabs() const { return hidden_tabs_; }

  // The call the page shows (weak: a page never keeps its call alive).
  const platform::WeakRef<CCall>& Call() const { return call_; }
  virtual void Call(platform::WeakRef<CCall> call) { call_ = std::move(call); }
  virtual void CreateRenderer() { ++renderers_; }
  int CreateRendererCount() const { return renderers_; }
  virtual void Detach() { ++detaches_; }
  int DetachCount() const { return detaches_; }

 private:
  int shows_ = 0;
  std::vector<std::int32_t> hidden_tabs_;
  platform::WeakRef<CCall> call_;
  int renderers_ = 0;
  int detaches_ = 0;
};

}  // namespace GUI
