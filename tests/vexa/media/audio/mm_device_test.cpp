// The endpoint model over the scripted registry, with a real UI thread.
#include "vexa/media/audio/mm_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/audio_endpoint_fixture.h"

namespace {

namespace audio = platform::media::audio;
using audio::DeviceClass;
using audio::MakeEndpoint;
using audio::ScriptedEndpointRegistry;
using platform::com::ComPtr;
using platform::com::E_FAIL;
using platform::com::E_NOINTERFACE;
using platform::com::S_OK;
using voe::CMMDeviceEnumerator;
using voe::IMMDevice;
using voe::IMMDeviceCollection;

// Takes over the reference a call has handed out through its out parameter, without adding one, so
// the ComPtr's release is the one the caller owes. As a free function it lets T be deduced from
// the raw pointer.
template <class T>
ComPtr<T> Adopt(T* p) {
  return ComPtr<T>::Adopt(p);
}

// Copies the id before freeing it, because GetId hands over a CoTaskMem string that the caller
// owns. A null id becomes an empty string, so a failed GetId shows up as a test failure and not as
// a crash here.
std::u16string IdOf(IMMDevice* device) {
  char16_t* id = nullptr;
  EXPECT_EQ(device->GetId(&id), S_OK);
  std::u16string text = id ? id : u"";
  platform::com::CoTaskMemFree(id);
  return text;
}

class EndpointModelTest : public velkin_test::AudioEndpointFixture {
 protected:
  // Sets the scene the tests count on: two capture endpoints, the second of them disabled, and one
  // render endpoint that is the default for both roles. No default is named for capture.
  void SetUp() override {
    AudioEndpointFixture::SetUp();
    registry_->SetEndpoints(DeviceClass::AudioCapture, {MakeEndpoint(DeviceClass::AudioCapture, "mic-a", "Mic A"),
                                                        MakeEndpoint(DeviceClass::AudioCapture, "mic-b", "Mic B", false)});
    registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk", "Speaker")});
    registry_->SetDefault(DeviceClass::AudioRender, audio::AudioDeviceRole::Default, "spk");
    registry_->SetDefault(DeviceClass::AudioRender, audio::AudioDeviceRole::Communications, "spk");
    enumerator_ = platform::com::MakeCom<CMMDeviceEnumerator>();  // over the installed registry
  }

  // Fetches one endpoint by its index in the listing for `flow`. The collection is released on
  // return, so the device handed back has to live without it. The checks are EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  ComPtr<IMMDevice> Endpoint(voe::EDataFlow flow, std::uint32_t index) {
    IMMDeviceCollection* list = nullptr;
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(flow, voe::DEVICE_STATE_ACTIVE, &list), S_OK);
    auto owned = Adopt(list);
    IMMDevice* device = nullptr;
    EXPECT_EQ(owned->Item(index, &device), S_OK);
    return Adopt(device);
  }

  ComPtr<CMMDeviceEnumerator> enumerator_;
};

TEST_F(EndpointModelTest, DefaultCaptureWithoutMicrophoneFailsWithoutWaiting) {
  registry_->HoldCompletions(true);  // anything started would stay held
  // A marker address that is compared but not dereferenced. If it is still there after the call,
  // the failing path did not write to the out pointer; the other tests use 0x1 in the same way.
  IMMDevice* device = reinterpret_cast<IMMDevice*>(0x1);
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(voe::eCapture, voe::eConsole, &device), E_FAIL);
  EXPECT_EQ(device, reinterpret_cast<IMMDevice*>(0x1));
  // Completions are being held, so a lookup that had been started would be counted here. Zero
  // shows that the failure came without starting one.
  EXPECT_EQ(registry_->HeldCount(), 0u);
}

TEST_F(EndpointModelTest, AllListsCaptureEndpointsWhateverTheMask) {
  // The mask changes nothing: the disabled mic-b is listed even when active endpoints alone are
  // asked for, and a mask of 0 does not empty the list.
  for (std::uint32_t mask : {0u, voe::DEVICE_STATE_ACTIVE, voe::DEVICE_STATEMASK_ALL}) {
    SCOPED_TRACE(mask);
    IMMDeviceCollection* raw = nullptr;
    ASSERT_EQ(enumerator_->EnumAudioEndpoints(voe::eAll, mask, &raw), S_OK);
    auto list = Adopt(raw);
    std::uint32_t count = 0;
    ASSERT_EQ(list->GetCount(&count), S_OK);
    // Two, not three: eAll leaves out the speaker that SetUp registered for render.
    ASSERT_EQ(count, 2u);
    const std::pair<const char16_t*, std::uint32_t> expected[] = {{u"mic-a", voe::DEVICE_STATE_ACTIVE},
                                                                  {u"mic-b", voe::DEVICE_STATE_DISABLED}};
    for (std::uint32_t i = 0; i < count; ++i) {
      IMMDevice* device = nullptr;
      ASSERT_EQ(list->Item(i, &device), S_OK);
      auto owned = Adopt(device);
      EXPECT_EQ(IdOf(device), expected[i].first);
      std::uint32_t state = 0;
      EXPECT_EQ(device->GetState(&state), S_OK);
      EXPECT_EQ(state, expected[i].second);
    }
  }
}

// Console and multimedia both ask the registry for its Default role; communications has a role of
// its own. As "spk" is the answer to both, the id can't tell them apart, so the test reads the
// recorded queries.
TEST_F(EndpointModelTest, RolesAskDefaultOrCommunications) {
  const std::pair<voe::ERole, audio::AudioDeviceRole> rows[] = {
      {voe::eConsole, audio::AudioDeviceRole::Default},
      {voe::eMultimedia, audio::AudioDeviceRole::Default},
      {voe::eCommunications, audio::AudioDeviceRole::Communications}};
  for (const auto& [role, asked] : rows) {
    SCOPED_TRACE(role);
    // The query log keeps growing over the rows, so each row compares against its own starting
    // size. Growth by exactly one also rules out a second, fallback query.
    const std::size_t before = registry_->DefaultQueries().size();
    IMMDevice* device = nullptr;
    ASSERT_EQ(enumerator_->GetDefaultAudioEndpoint(voe::eRender, role, &device), S_OK);
    auto owned = Adopt(device);
    EXPECT_EQ(owned->RefCountForTesting(), 1u);  // the caller's one reference
    EXPECT_EQ(IdOf(device), u"spk");
    const auto queries = registry_->DefaultQueries();
    ASSERT_EQ(queries.size(), before + 1);
    EXPECT_EQ(queries.back().first, DeviceClass::AudioRender);
    EXPECT_EQ(queries.back().second, asked);
  }
}

TEST_F(EndpointModelTest, ItemAtCountFailsAndTwoItemsAreTwoObjects) {
  IMMDeviceCollection* raw = nullptr;
  ASSERT_EQ(enumerator_->EnumAudioEndpoints(voe::eCapture, voe::DEVICE_STATE_ACTIVE, &raw), S_OK);
  auto list = Adopt(raw);
  IMMDevice* untouched = reinterpret_cast<IMMDevice*>(0x1);
  // With two capture endpoints the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(list->Item(2, &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<IMMDevice*>(0x1));
  IMMDevice* first = nullptr;
  IMMDevice* second = nullptr;
  ASSERT_EQ(list->Item(0, &first), S_OK);
  ASSERT_EQ(list->Item(0, &second), S_OK);
  auto a = Adopt(first);
  auto b = Adopt(second);
  // Each Item call makes a new object, even for the same index. Code that wants to know whether
  // two devices are the same endpoint must compare ids, not pointers.
  EXPECT_NE(first, second);
  EXPECT_EQ(IdOf(first), IdOf(second));
}

TEST_F(EndpointModelTest, ListingFailureAndLateCompletion) {
  registry_->FailListing(DeviceClass::AudioRender, true);
  IMMDeviceCollection* raw = nullptr;
  EXPECT_EQ(enumerator_->EnumAudioEndpoints(voe::eRender, 0, &raw), E_FAIL);
  EXPECT_EQ(raw, nullptr);

  // A completion held back: the caller waits for it, then gets the list.
  registry_->FailListing(DeviceClass::AudioRender, false);
  registry_->HoldCompletions(true);
  // Starts with a code that neither a successful nor a failed listing gives in this test, so it
  // can stand for "the call has not returned yet".
  std::atomic<platform::com::HRESULT> result{E_NOINTERFACE};
  std::thread caller([&] {
    IMMDeviceCollection* list = nullptr;
    result = enumerator_->EnumAudioEndpoints(voe::eRender, 0, &list);
    if (list) list->Release();
  });
  while (registry_->HeldCount() == 0) std::this_thread::yield();
  // The loop above has seen a held completion, so the listing has really begun. Without that wait
  // this check could pass just because the thread had not run yet.
  EXPECT_EQ(result.load(), E_NOINTERFACE);  // still waiting
  registry_->ReleaseHeld();
  caller.join();
  EXPECT_EQ(result.load(), S_OK);
}

TEST_F(EndpointModelTest, PropertyStoreHoldsOnlyTheFriendlyName) {
  auto device = Endpoint(voe::eCapture, 0);
  voe::IPropertyStore* raw = nullptr;
  ASSERT_EQ(device->OpenPropertyStore(voe::STGM_READ, &raw), S_OK);
  auto store = Adopt(raw);
  std::uint32_t count = 0;
  EXPECT_EQ(store->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  platform::com::PROPERTYKEY key{};
  EXPECT_EQ(store->GetAt(0, &key), S_OK);
  EXPECT_EQ(key, voe::PKEY_Device_FriendlyName);
  // A recognizable key that differs from the friendly name's key, so a write by the failing GetAt
  // would show. The store has one entry, which makes index 1 the first invalid one.
  platform::com::PROPERTYKEY untouched{{1, 2, 3, {4}}, 5};
  key = untouched;
  EXPECT_EQ(store->GetAt(1, &key), E_FAIL);
  EXPECT_EQ(key, untouched);

  // Preset to a number, a different type from the string the store holds, so that a refused
  // GetValue can be seen to leave both type and content alone.
  platform::com::PROPVARIANT value = std::uint32_t{77};
  platform::com::PROPERTYKEY otherPid = voe::PKEY_Device_FriendlyName;
  otherPid.pid = 2;
  platform::com::PROPERTYKEY otherFmt = voe::PKEY_Device_FriendlyName;
  // Flips one bit in the last byte of the format id. Together with the changed pid above, this
  // shows that a lookup must match the whole key: the same format id with another pid fails, and
  // so does the reverse.
  otherFmt.fmtid.data4[7] ^= 1;
  for (const auto& k : {otherPid, otherFmt}) {
    EXPECT_EQ(store->GetValue(k, &value), E_FAIL);
    EXPECT_EQ(value, platform::com::PROPVARIANT(std::uint32_t{77}));
  }
  ASSERT_EQ(store->GetValue(voe::PKEY_Device_FriendlyName, &value), S_OK);
  EXPECT_EQ(platform::com::PropVariantType(value), platform::com::VT_LPWSTR);
  EXPECT_EQ(std::get<std::u16string>(value), u"Mic A");
  // The store is read-only: it refuses even to write back the value just read under the key it
  // holds.
  EXPECT_EQ(store->SetValue(voe::PKEY_Device_FriendlyName, value), E_FAIL);
  EXPECT_EQ(store->Commit(), E_FAIL);
}

TEST_F(EndpointModelTest, GetIdAllocationFailure) {
  auto device = Endpoint(voe::eCapture, 0);
  char16_t* id = reinterpret_cast<char16_t*>(0x1);
  // Armed after the endpoint has been fetched, so that the single failing allocation is the one
  // GetId makes for its string.
  platform::com::FailNextCoTaskMemAllocsForTesting(1);
  EXPECT_EQ(device->GetId(&id), E_FAIL);
  EXPECT_EQ(id, reinterpret_cast<char16_t*>(0x1));
}

TEST_F(EndpointModelTest, QueryInterfaceTables) {
  const platform::com::GUID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The enumerator and the collection refuse everything, IUnknown too.
  IMMDeviceCollection* rawList = nullptr;
  ASSERT_EQ(enumerator_->EnumAudioEndpoints(voe::eRender, 0, &rawList), S_OK);
  auto list = Adopt(rawList);
  // The casts to the shared base let two unrelated interfaces sit in one list.
  for (platform::com::Unknown* object : {static_cast<platform::com::Unknown*>(enumerator_.Get()),
                                         static_cast<platform::com::Unknown*>(list.Get())}) {
    for (const auto& iid : {platform::com::IID_IUnknown, voe::IID_IMMDevice, other}) {
      void* out = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(object->QueryInterface(iid, &out), E_NOINTERFACE);
      // A refusal here leaves the out pointer as it was. The endpoint behaves differently: further
      // down, its refusal sets the pointer to null.
      EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    }
  }
  // The endpoint answers its table.
  auto device = Endpoint(voe::eRender, 0);
  for (const auto& iid : {platform::com::IID_IUnknown, platform::com::IID_IMarshal, platform::com::IID_IAgileObject,
                          voe::IID_IMMDevice, voe::IID_IPropertyStore,
                          voe::IID_IActivateAudioInterfaceCompletionHandler}) {
    void* out = nullptr;
    ASSERT_EQ(device->QueryInterface(iid, &out), S_OK);
    ASSERT_NE(out, nullptr);
    // Released through the device and not through `out`, whose real type depends on the iid asked
    // for.
    static_cast<platform::com::Unknown*>(device.Get())->Release();  // the reference QueryInterface added
  }
  void* asDevice = nullptr;
  ASSERT_EQ(device->QueryInterface(voe::IID_IMMDevice, &asDevice), S_OK);
  // The void pointer may be cast straight back to the interface that was asked for, and it is the
  // same object, not a copy or a wrapper.
  EXPECT_EQ(static_cast<IMMDevice*>(asDevice), device.Get());
  device->Release();
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(device->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Back to the one reference `device` owns: the successful queries were each paid back by a
  // Release, and the refused one added nothing.
  EXPECT_EQ(device->RefCountForTesting(), 1u);
}

// --- Activation ---

class ActivationTest : public EndpointModelTest {
 protected:
  // Asks for the volume interface without activation parameters. On S_OK the caller owns the
  // reference in `out` and has to adopt or release it.
  platform::com::HRESULT ActivateVolume(IMMDevice* device, void** out) {
    return device->Activate(audio::IID_IAudioEndpointVolume, audio::CLSCTX_ALL, nullptr, out);
  }
};

TEST_F(ActivationTest, ActivatesTheEndpointVolume) {
  auto device = Endpoint(voe::eRender, 0);
  void* out = nullptr;
  ASSERT_EQ(ActivateVolume(device.Get(), &out), S_OK);
  auto volume = Adopt(static_cast<audio::IAudioEndpointVolume*>(out));
  std::uint32_t channels = 0;
  EXPECT_EQ(volume->GetChannelCount(&channels), S_OK);
  EXPECT_EQ(channels, 2u);
  // Set through the first object and read through the second while both are alive, which shows
  // that the level belongs to the endpoint and not to the activated object.
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
  // A second activation sees the endpoint's level.
  ASSERT_EQ(ActivateVolume(device.Get(), &out), S_OK);
  auto again = Adopt(static_cast<audio::IAudioEndpointVolume*>(out));
  float level = 0;
  EXPECT_EQ(again->GetMasterVolumeLevelScalar(&level), S_OK);
  EXPECT_FLOAT_EQ(level, 0.25f);
}

TEST_F(ActivationTest, OutcomesTable) {
  // Differs from E_FAIL on purpose: the failing rows then prove that the registry's own code
  // reaches the caller and is not replaced by the general failure.
  constexpr platform::com::HRESULT kRefused = platform::com::MakeHresult(0x80070005);
  struct Row {
    ScriptedEndpointRegistry::Activation how;
    platform::com::HRESULT expected;
    bool gotObject;
  } rows[] = {
      {ScriptedEndpointRegistry::Activation::kComplete, S_OK, true},
      // A completion that arrives before the step starts waiting is kept.
      {ScriptedEndpointRegistry::Activation::kCompleteFirst, S_OK, true},
      // A failure at once is the answer; the out pointer stays untouched.
      {ScriptedEndpointRegistry::Activation::kFailAtOnce, kRefused, false},
      {ScriptedEndpointRegistry::Activation::kFailLater, kRefused, false},
  };
  auto device = Endpoint(voe::eRender, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.how));
    registry_->SetActivation(audio::IID_IAudioEndpointVolume, row.how, kRefused);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ActivateVolume(device.Get(), &out), row.expected);
    if (row.gotObject) {
      ASSERT_NE(out, reinterpret_cast<void*>(0x1));
      // Pays back this row's reference at once, so nothing from one row is still alive in the
      // next.
      static_cast<audio::IAudioEndpointVolume*>(out)->Release();
    } else {
      EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    }
  }
}

TEST_F(ActivationTest, CompletionThatNeverComesFailsWithinTheBound) {
  registry_->SetActivation(audio::IID_IAudioEndpointVolume, ScriptedEndpointRegistry::Activation::kNever);
  auto device = Endpoint(voe::eRender, 0);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(ActivateVolume(device.Get(), &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  // The UI thread is free again.
  EXPECT_EQ(ui_.Call([] { return 7; }), 7);
}

TEST_F(ActivationTest, OnTheUiThreadFailsAtOnce) {
  auto device = Endpoint(voe::eRender, 0);
  // Counted before the call so that the check below can tell a refusal up front from an activation
  // that was started and then failed.
  const int startedBefore = registry_->ActivationsStarted();
  const auto result = ui_.Call([&] {
    void* out = nullptr;
    return ActivateVolume(device.Get(), &out);
  });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(registry_->ActivationsStarted(), startedBefore);
}

TEST_F(ActivationTest, WithoutDispatcherFails) {
  auto device = Endpoint(voe::eRender, 0);
  // Taken away after the endpoint has been fetched, so it is Activate itself that meets the
  // missing dispatcher.
  voip::g_coreDispatcher.ResetForTest();
  void* out = nullptr;
  EXPECT_EQ(ActivateVolume(device.Get(), &out), E_FAIL);
}

TEST_F(ActivationTest, ActivationsOfOneEndpointRunOneAfterTheOther) {
  auto device = Endpoint(voe::eRender, 0);
  // Must come after Endpoint(): a listing waits for its completion too, and with completions held
  // the test thread would block there.
  registry_->HoldCompletions(true);
  std::atomic<int> done{0};
  auto activate = [&] {
    void* out = nullptr;
    EXPECT_EQ(ActivateVolume(device.Get(), &out), S_OK);
    if (out) static_cast<audio::IAudioEndpointVolume*>(out)->Release();
    ++done;
  };
  std::thread first(activate);
  while (registry_->HeldCount() == 0) std::this_thread::yield();
  // Started once the first activation is known to be pending, so the two calls really overlap.
  std::thread second(activate);
  // Give the second thread every chance to start its activation early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(registry_->ActivationsStarted(), 1);
  // Releases repeatedly, because the second activation can start only when the first is through. A
  // single release would come too early for its completion and leave that thread waiting.
  while (done.load() < 2) {
    registry_->ReleaseHeld();
    std::this_thread::yield();
  }
  first.join();
  second.join();
  EXPECT_EQ(registry_->ActivationsStarted(), 2);
  // The total of two shows that both ran; the peak of one shows that they did not overlap.
  EXPECT_EQ(registry_->MostActivationsAtOnce(), 1);
}

}  // namespace
