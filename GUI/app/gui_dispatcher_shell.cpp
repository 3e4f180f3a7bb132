// CGUIDispatcher's ties to the application shell: the tiles object (the
// live tile, badge and toasts) and the store page opened by the forced
// update notice.
#include "GUI/app/gui_dispatcher.h"

#include "GUI/app/notification_manager.h"

#include "GUI/app/tiles.h"

#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"

namespace GUI {

platform::Ref<platform::Object> CGUIDispatcher::MakeTiles(const platform::Ref<CGUINotificationManager>& hub) {
  return platform::make<CTiles>(hub);
}

void CGUIDispatcher::ClearTiles() {
  if (auto tiles = platform::as<CTiles>(tiles_)) tiles->ClearAll();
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
