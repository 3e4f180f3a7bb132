// A call page that counts what its callers asked of it (Show, Hide with the
// tab, CreateRenderer, Detach) and then does it as the real page does.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/calls/video_page.h"

namespace velkin_test {

class RecordingVideoPage : public GUI::VideoPage {
 public:
  void Show() override {
    ++shows;
    GUI::VideoPage::Show();
  }
  void Hide(std::int32_t tab) override {
    hidden_tabs.push_back(tab);
    GUI::VideoPage::Hide(tab);
  }
  void CreateRenderer() override {
    ++renderers;
    GUI::VideoPage::CreateRenderer();
  }
  void Detach() override {
    ++detaches;
    GUI::VideoPage::Detach();
  }
  int ShowCount() const { return shows; }
  const std::vector<std::int32_t>& HiddenTabs() const { return hidden_tabs; }

  int shows = 0;
  std::vector<std::int32_t> hidden_tabs;
  int renderers = 0;
  int detaches = 0;
};

}  // namespace velkin_test
