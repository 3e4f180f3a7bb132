// The application object's services in the program: the GUI dispatcher
// (CGUIDispatcher), the core's root dispatcher in its process-wide slot,
// the core's settings store for the language, the resource loader, the
// tiles and the account container.
#include "GUI/app/program_app_services.h"

#include "GUI/app/gui_dispatcher.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings_pages.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "platform/resources/application_languages.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/window.h"

#include "GUI/app/tiles.h"

namespace GUI {

namespace {

// Gives null when the dispatcher is some other kind of CGUIDispatcherBase. The callers below test
// for that and then do nothing or return null.
CGUIDispatcher* AsProgramDispatcher(CGUIDispatcherBase& gui) { return dynamic_cast<CGUIDispatcher*>(&gui); }

class ProgramAppServices final : public AppServices {
 public:
  platform::String ReadActiveLanguage() override {
    auto settings = XOBRA_GetLoginSettings();
    // Without a settings store the tag is empty, which OverrideLanguage also accepts.
    return settings ? settings->GetActiveLanguageTag().ToPlatformString() : platform::String();
  }
  void OverrideLanguage(const platform::String& language) override {
    platform::resources::ApplicationLanguages::PrimaryLanguageOverride(language);
    // An empty tag still reaches the override above, but the loader keeps the language it already
    // has.
    if (!language.IsEmpty()) platform::resources::ResourceLoader::Default().Language(language);
  }
  std::shared_ptr<CGUIDispatcherBase> CreateGuiDispatcher(const platform::Ref<App>& app) override {
    // Needs a current window on the calling thread, since the new dispatcher is built around that
    // window's Dispatcher.
    return std::make_shared<CGUIDispatcher>(app, platform::xaml::Window::Current()->Dispatcher());
  }
  void SetLanguage(CGUIDispatcherBase& gui, const platform::String& language) override {
    if (auto* d = AsProgramDispatcher(gui)) d->SetLanguage(language);
  }
  void SetPendingActivation(CGUIDispatcherBase& gui, const platform::Ref<CActivationInfo>& info) override {
    if (auto* d = AsProgramDispatcher(gui)) d->SetPendingActivation(info);
  }
  std::shared_ptr<IGuiRootDispatcher> CreateRootDispatcher(CGUIDispatcherBase& gui) override {
    auto* d = AsProgramDispatcher(gui);
    if (!d) return nullptr;
    auto root = std::make_shared<CRootDispatcher>(static_cast<IGuiDispatcher*>(d));
    // The core's slot and the caller get the same object. ReleaseRootDispatcher depends on this
    // when it compares the two.
    XOBRA_SetRootDispatcher(root);
    return root;
  }
  void ReleaseRootDispatcher(const std::shared_ptr<IGuiRootDispatcher>& root) override {
    auto current = XOBRA_GetRootDispatcher();
    // Clears the slot only while it still holds the root being released. If root A is created and
    // then root B, releasing A finds B in the slot and leaves it there. The cast brings both sides
    // to the same base type, so that the addresses can be compared. A null root matches nothing.
    if (current && static_cast<IGuiRootDispatcher*>(current.get()) == root.get()) XOBRA_SetRootDispatcher(nullptr);
  }
  void PostSettings(CGUIDispatcherBase& gui) override {
    if (auto* d = AsProgramDispatcher(gui)) d->PostSettings();
  }
  void PostAppState(CGUIDispatcherBase& gui, const Container& container) override {
    if (auto* d = AsProgramDispatcher(gui)) d->PostAppState(container);
  }
  void Shutdown(CGUIDispatcherBase& gui) override {
    if (auto* d = AsProgramDispatcher(gui)) d->Shutdown();
  }
  void ClearTiles(CGUIDispatcherBase& gui) override;
  platform::Ref<CContactChatActivationArgs> RouteActivation(CGUIDispatcherBase& gui,
                                                            const platform::Ref<CActivationInfo>& info) override {
    auto* d = AsProgramDispatcher(gui);
    return d ? d->RouteActivation(info) : nullptr;
  }
  platform::Ref<CBaseIM> GetRootIM(CGUIDispatcherBase& gui) override {
    auto ims = gui.GetIMContainer();
    // The account container can be null, which gives the same answer as having no account.
    return ims ? ims->GetRootIM() : nullptr;
  }
  platform::Ref<platform::xaml::controls::UserControl> CreateSettingsPage(const platform::String& id) override {
    // The GUI:: qualifier is required: without it the name would resolve to this method, which
    // would call itself without end.
    return GUI::CreateSettingsPage(id);
  }
  platform::Ref<platform::xaml::controls::Frame> GetRootFrame(CGUIDispatcherBase&) override { return nullptr; }
};

void ProgramAppServices::ClearTiles(CGUIDispatcherBase& gui) {
  if (auto* d = AsProgramDispatcher(gui)) {
    // Does nothing unless the dispatcher's tiles object really is a CTiles.
    if (auto tiles = platform::as<CTiles>(d->GetTiles())) tiles->ClearAll();
  }
}

}  // namespace

void InstallProgramAppServices() {
  // The factory builds a new object on each call. The class has no fields, so separate instances
  // behave alike and nothing needs to be shared between them.
  SetAppServicesFactory([] { return std::make_shared<ProgramAppServices>(); });
}

}  // namespace GUI
