// GUI::AppbarManager: the builder of the application bars, made on first use
// by the GUI dispatcher, which runs InitCommands once right after making it.
// Only the members that the GUI's present code uses are declared here; the
// main screen adds the rest. UI thread only.
#pragma once

namespace GUI {

class AppbarManager {
 public:
  AppbarManager() = default;
  virtual ~AppbarManager() = default;
  AppbarManager(const AppbarManager&) = delete;
  AppbarManager& operator=(const AppbarManager&) = delete;

  // Builds the bar's commands; the base builds none.
  virtual void InitCommands() {}
};

}  // namespace GUI
