// A call screen's video renderer that draws nothing: every operation does
// nothing and both renders are empty. Fakes override what they watch.
#pragma once

#include "core/p2p/video_render.h"

namespace velkin_test {

class NullVideoRender : public p2p::CVideoRender {
 public:
  p2p::VideoRenderPtr GetRemoteRender() override { return nullptr; }
  p2p::VideoRenderPtr GetLocalRender() override { return nullptr; }
  void ShowRemoteFullPanel() override {}
  void ShowRemote(bool) override {}
  void SetLocalPreviewRect(const p2p::PreviewRect&) override {}
  void ShowLocal(bool) override {}
  p2p::PreviewRect GetLocalPreviewRect() const override { return {}; }
  void HideAll() override {}
  void Refresh() override {}
};

}  // namespace velkin_test
