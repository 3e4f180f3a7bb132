// The GUI's XAML type information and the application object's hooks.
//
// GUI::XamlTypes() is the registry the GUI's screens fill beside their
// classes (type name, base type, activator, bindable members with getter and
// setter), through a static GUI::XamlTypeRegistration or their
// Register...Types function: the activators and accessors the program's type
// table binds its rows to.
//
// XamlTypeInfo::InfoProvider::XamlTypeInfoProvider is the program's
// metadata provider: it answers from the type and member tables
// (xaml_type_table.h) alone, exactly and case-sensitively. FindTypeByName
// keeps the entries it made weakly (one entry per name while someone holds
// it, a new one after); LookupXamlMember keeps the member records it made
// for its own life. A name the tables do not hold costs one hash look-up,
// allocates nothing and is not remembered. The list of other providers is
// always empty.
//
// GUI::XamlApplicationHooks is what the application object (GUI::App)
// carries for the platform's XAML machinery: the two type queries (by full
// name and by type name), which create the provider on the first query of
// either kind, keep it for the object's life and answer from it alone; the
// namespace-definitions query (a new empty array each call); and a Connect
// that wires nothing and only sets the loaded flag.
// GUI::StartApplication<App>() is the program's entry: Application::Start
// with a callback that creates one App and keeps no reference (the platform
// holds the running application).
// Bindings (InstallTypeTableMemberResolver) and frame navigation by type
// name (ActivateXamlType) go through the same provider: the running
// application's, else one the process keeps for code that runs without an
// application object.
// Threading: registration at start-up (static initialisation); queries on
// the UI thread. Failures: a name the tables do not hold answers null.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "GUI/xaml/xaml_type_entries.h"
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

// Lets bindings read and write the program's members (paths such as
// "RootIM.SelfInfo.Nick" over the program's own classes): the member the
// type table gives the object's runtime class or one of its bases, whether
// or not the table marks the type bindable. Called by the program's type
// table when it is filled.
void InstallTypeTableMemberResolver();

}  // namespace GUI

namespace XamlTypeInfo::InfoProvider {

class XamlTypeInfoProvider : public platform::Object {
 public:
  XamlTypeInfoProvider();
  ~XamlTypeInfoProvider() override;
  platform::String GetRuntimeClassName() const override { return u"XamlTypeInfo.InfoProvider.XamlTypeInfoProvider"; }

  // The entry of that full name: the live one made earlier, else a new one;
  // null for a null, empty or unknown name.
  platform::Ref<IXamlType> FindTypeByName(const platform::String& full_name);
  platform::Ref<IXamlType> FindTypeByTypeName(const platform::xaml::TypeName& type);
  // A new entry for a name of the table (its base chain through
  // FindTypeByName), null for any other name.
  platform::Ref<IXamlType> CreateXamlType(const platform::String& full_name);
  // The record of a long member name ("GUI.CContact.Nick"), made once and
  // kept; null for a null, empty or unknown name.
  platform::Ref<XamlMember> LookupXamlMember(const platform::String& long_name);
  // A new record for a long name of the table, null for any other name.
  platform::Ref<XamlMember> CreateXamlMember(const platform::String& long_name);
  // Other metadata providers asked after the tables: none, ever.
  const std::vector<platform::xaml::markup::IXamlMetadataProvider*>& OtherProviders() const {
    return other_providers_;
  }

  // By table row (what entries use for their members and bases).
  platform::Ref<IXamlType> TypeAt(int row);
  platform::Ref<XamlMember> MemberAt(int row);

 private:
  struct KnownProperty {
    bool known = false;
    platform::Ref<platform::xaml::DependencyProperty> property;
  };
  platform::Ref<IXamlType> CreateTypeAt(int row);
  platform::Ref<XamlMember> CreateMemberAt(int row);
  // The dependency property a member's screen registered (looked up once).
  platform::Ref<platform::xaml::DependencyProperty> DependencyPropertyAt(int row);

  std::vector<platform::WeakRef<IXamlType>> type_cache_;  // by type row
  std::vector<platform::Ref<XamlMember>> member_cache_;   // by member row
  std::vector<KnownProperty> dependency_properties_;       // by member row
  std::vector<platform::xaml::markup::IXamlMetadataProvider*> other_providers_;
};

}  // namespace XamlTypeInfo::InfoProvider

namespace GUI {

// The provider that bindings and navigation use: the current application's
// when it carries the hooks, else one kept for the process.
platform::Ref<XamlTypeInfo::InfoProvider::XamlTypeInfoProvider> ProgramTypeInfo();
// A new object of the table's type of that name; null when the table does
// not hold it or the type cannot be made.
platform::Ref<platform::Object> ActivateXamlType(const platform::String& full_name);

}  // namespace GUI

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
  // The provider, made by this call when there is none yet.
  XamlTypeInfo::InfoProvider::XamlTypeInfoProvider& Provider();

 private:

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
