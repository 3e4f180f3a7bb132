// CGUIDispatcher's ties to the application shell: the tiles object (the
// live tile, badge and toasts) and the store page opened by the forced
// update notice.
#include "GUI/app/gui_dispatcher.h"

#include "GUI/app/notification_manager.h"

#if __has_include("GUI/app/tiles.h")
#include "GUI/app/tiles.h"
#define VELKIN_GUI_HAS_TILES 1
#endif

#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"

namespace GUI {

platform::Ref<platform::Object> CGUIDispatcher::MakeTiles(const platform::Ref<CGUINotificationManager>& hub) {
#ifdef VELKIN_GUI_HAS_TILES
  return platform::make<CTiles>(hub);
#else
  static_cast<void>(hub);
  return nullptr;
#endif
}

void CGUIDispatcher::ClearTiles() {
#ifdef VELKIN_GUI_HAS_TILES
  if (auto tiles = platform::as<CTiles>(tiles_)) tiles->ClearAll();
#endif
  if (parts_.tilesCleared) parts_.tilesCleared();
}

void CGUIDispatcher::OpenStorePage() {
  platform::Ref<platform::Uri> uri;
  try {
    uri = platform::make<platform::Uri>(StorePageUrl());
  } catch (const platform::Exception&) {
    // A store link setting that is no link opens nothing.
    ReportFailure("OpenStorePage", "the store link is not a valid address");
    return;
  }
  // The launcher opens only web and mail links; the result is not awaited.
  static_cast<void>(platform::system::Launcher::LaunchUriAsync(uri));
}

}  // namespace GUI
