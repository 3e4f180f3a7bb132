// The GUI's XAML type information and the application object's hooks.
//
// GUI::XamlTypes() is the registry of the GUI's own types ("GUI.*"): each
// GUI class registers itself beside its code (type name, base type,
// activator, bindable members with getter and setter) through a static
// GUI::XamlTypeRegistration, so every screen can be loaded and bound as soon
// as its classes exist. XamlTypeInfo::InfoProvider::XamlTypeInfoProvider
// answers type queries from it, and from the layer's own registry for
// platform types.
//
// GUI::XamlApplicationHooks is what the application object (GUI::App)
// carries for the platform's XAML machinery: the two type queries (by full
// name and by type name), which create the provider on the first query of
// either kind and keep it for the object's life; the namespace-definitions
// query (a new empty array each call); and a Connect that wires nothing and
// only sets the loaded flag. GUI::StartApplication<App>() is the program's
// entry: Application::Start with a callback that creates one App and keeps
// no reference (the platform holds the running application).
// Threading: registration at start-up (static initialisation); queries on
// the UI thread. Failures: a name nobody registered answers null.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/object.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "platform/xaml/style.h"

namespace GUI {

// The registry of the GUI's own types.
platform::xaml::markup::XamlTypeRegistry& XamlTypes();

// A registration made at static initialisation, beside the class it names.
struct XamlTypeRegistration {
  explicit XamlTypeRegistration(const std::function<void(platform::xaml::markup::XamlTypeRegistry&)>& fill) {
    fill(XamlTypes());
  }
};

// Lets bindings read and write the members the GUI's type entries give
// (paths such as "RootIM.SelfInfo.Nick" over the program's own classes):
// a member of the object's runtime class or of one of its bases. Called by
// the program's type table when it is filled.
void InstallTypeTableMemberResolver();

}  // namespace GUI

namespace XamlTypeInfo::InfoProvider {

class XamlTypeInfoProvider : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return u"XamlTypeInfo.InfoProvider.XamlTypeInfoProvider"; }
  // The type of that full name: a GUI registration, else a platform type;
  // null when neither holds it.
  platform::Ref<platform::xaml::markup::XamlType> FindTypeByName(const platform::String& full_name) const;
  platform::Ref<platform::xaml::markup::XamlType> FindTypeByTypeName(const platform::xaml::TypeName& type) const;
};

}  // namespace XamlTypeInfo::InfoProvider

namespace GUI {

// One XML namespace definition (the platform's XmlnsDefinition).
struct XmlnsDefinition {
  platform::String XmlNamespace;
  platform::String Namespace;
};

class XamlApplicationHooks : public platform::xaml::markup::IXamlMetadataProvider,
                             public platform::xaml::markup::IComponentConnector {
 public:
  platform::Ref<platform::xaml::markup::XamlType> GetXamlType(const platform::String& full_name) override;
  platform::Ref<platform::xaml::markup::XamlType> GetXamlType(const platform::xaml::TypeName& type);
  std::vector<XmlnsDefinition> GetXmlnsDefinitions() const { return {}; }
  void Connect(std::int32_t connection_id, const platform::Ref<platform::Object>& target) override;

  bool IsLoadedComponent() const { return loaded_; }
  // The provider (null until the first type query).
  const platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider>& TypeInfoProvider() const {
    return provider_;
  }

 private:
  const XamlTypeInfo::InfoProvider::XamlTypeInfoProvider& Provider();

  platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider> provider_;
  bool loaded_ = false;
};

// A step the program's entry runs before it makes the application object,
// registered while the program's libraries initialise; each runs in the
// order registered, every time StartApplication runs (steps are expected
// to do their work once).
struct BeforeApplicationStart {
  explicit BeforeApplicationStart(void (*step)());
};
void RunBeforeApplicationSteps();

// The program's entry: runs the steps before the start, then starts the platform's application with a callback
// that creates one App (which the platform then holds).
template <class App>
int StartApplication() {
  RunBeforeApplicationSteps();
  {
    platform::xaml::ApplicationInitializationCallback callback =
        [](const platform::Ref<platform::xaml::ApplicationInitializationCallbackParams>&) {
          (void)platform::make<App>();
        };
    platform::xaml::Application::Start(callback);
  }  // the callback object is released here
  return 0;
}

}  // namespace GUI
