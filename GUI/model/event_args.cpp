/*
 * Registers the event argument classes with XAML by name, base and a function that creates them;
 * no members are declared. Two templates do the work, one for classes with a default constructor
 * and one for classes whose constructor takes a bool. RegisterEventArgsTypes calls one of them per
 * class.
 */
#include "GUI/model/event_args.h"

#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

namespace {

template <class T>
void Add(platform::xaml::markup::XamlTypeRegistry& registry, const char16_t* base) {
  // The class name comes from a member function, so an instance is needed just to ask for it. The
  // constructor of T therefore already runs once during registration, and the probe is dropped
  // afterwards.
  platform::Ref<T> probe = platform::make<T>();
  registry.Add(probe->GetRuntimeClassName(), base, [] { return platform::Ref<platform::Object>(platform::make<T>()); });
}

template <class T>
void AddWithFlag(platform::xaml::markup::XamlTypeRegistry& registry) {
  // The argument does not matter for the name, but the activation function below passes false as
  // well, so objects created through the registry start with that value.
  platform::Ref<T> probe = platform::make<T>(false);
  registry.Add(probe->GetRuntimeClassName(), u"Object",
               [] { return platform::Ref<platform::Object>(platform::make<T>(false)); });
}

}  // namespace

void RegisterEventArgsTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  // The base is chosen by hand in each call and not derived from T, so a class that changes its
  // base needs its line here changed too.
  constexpr const char16_t* kObject = u"Object";
  constexpr const char16_t* kDependencyObject = u"Windows.UI.Xaml.DependencyObject";
  Add<CIncommingMessageEventArgs>(registry, kObject);
  Add<CIncommingTypingEventArgs>(registry, kObject);
  Add<CIncommingAuthMessageEventArgs>(registry, kObject);
  Add<CIncommingFileSharingEventArgs>(registry, kObject);
  Add<CMyInfoEventArgs>(registry, kObject);
  Add<CIncommingMessageMultichatSystemArgs>(registry, kObject);
  Add<CContactChatActivationArgs>(registry, kObject);
  Add<CContactListUpdateArgs>(registry, kObject);
  Add<CContactListSizeChangedArgs>(registry, kObject);
  Add<CLoginErrorOccuredArgs>(registry, kObject);
  Add<CRegistrationErrorOccuredArgs>(registry, kObject);
  Add<CSearchQueryChangedArgs>(registry, kObject);
  Add<CKeyboardShowedArgs>(registry, kObject);
  Add<CCallMessageArgs>(registry, kObject);
  Add<CIncomingCallArgs>(registry, kObject);
  Add<CIncomingEMailArgs>(registry, kObject);
  Add<CRecentCallsItemsChangedArgs>(registry, kObject);
  Add<CRemoveContactArgs>(registry, kObject);
  Add<CServiceTextMessageEventArgs>(registry, kObject);
  Add<CActiveChatGroupEventArgs>(registry, kObject);
  AddWithFlag<EnableSoundsArgs>(registry);
  AddWithFlag<EnableEmailNotificationsArgs>(registry);
  Add<CTotalCallsEventArgs>(registry, kObject);
  Add<CLastUnreadMessageRequestArgs>(registry, kObject);
  Add<CContactsHistoryLoadedEventArgs>(registry, kObject);
  Add<CAppbarCommandArgs>(registry, kObject);
  Add<CMessageInputSizeChanged>(registry, kObject);
  Add<CMainControlLoadedArgs>(registry, kObject);
  Add<CSearchResultsReceivedArgs>(registry, kObject);
  Add<CCallTraceArgs>(registry, kObject);
  Add<CContactStatusChangedArgs>(registry, kObject);
  Add<CPlaySoundArgs>(registry, kObject);
  Add<CNewContactAddedArgs>(registry, kObject);
  Add<CUserAccountEventArgs>(registry, kObject);
  Add<CAddContactEventArgs>(registry, kDependencyObject);
  Add<CContactSelectionArgs>(registry, kDependencyObject);
  Add<CLoadMoreSearchItemsArgs>(registry, kDependencyObject);
  // GUI requests: message input, failed send and phone registration.
  Add<CMessageInputEventArgs>(registry, kDependencyObject);
  Add<CSendMessageEventArgs>(registry, kObject);
  Add<CPhoneRegistrationEventArgs>(registry, kObject);
}

}  // namespace GUI
