// WAV-file endpoints: the list file, its refusals, and the registry over it.
#include "platform/media/audio/file_endpoints.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>

#include "platform/core/exception.h"
#include "tests/support/temp_data_root.h"

namespace {

namespace audio = platform::media::audio;
using audio::AudioDeviceRole;
using audio::DeviceClass;

// The entries differ on purpose: relative and absolute paths, given and omitted formats, enabled
// and disabled devices. No capture entry is flagged "default", and the first render entry is
// disabled, so the choice of defaults can be told apart from plain list order.
constexpr const char* kList = R"({
  "capture": [
    {"id": "mic-1", "name": "Desk microphone", "file": "mic.wav",
     "formats": [{"rate": 16000, "channels": 1, "bits": 16}, {"rate": 48000, "channels": 2, "bits": 16}]},
    {"id": "mic-2", "name": "Headset microphone", "file": "/abs/head.wav", "enabled": false, "communications": true}
  ],
  "render": [
    {"id": "spk-1", "name": "Speaker", "file": "out/spk.wav", "enabled": false},
    {"id": "spk-2", "name": "Headset", "file": "head-out.wav", "default": true}
  ]
})";

TEST(FileEndpointsTest, ReadsTheList) {
  // The second argument is the folder that relative "file" values are joined to; the absolute
  // /abs/head.wav must come through unchanged.
  const audio::FileEndpoints e = audio::ParseAudioEndpoints(kList, "/data");
  ASSERT_EQ(e.capture.size(), 2u);
  ASSERT_EQ(e.render.size(), 2u);
  EXPECT_EQ(e.capture[0].id, "mic-1");
  EXPECT_EQ(e.capture[0].name, "Desk microphone");
  EXPECT_EQ(e.capture[0].file, "/data/mic.wav");
  EXPECT_TRUE(e.capture[0].isEnabled);
  EXPECT_EQ(e.capture[0].kind, DeviceClass::AudioCapture);
  ASSERT_EQ(e.capture[0].formats.size(), 2u);
  EXPECT_EQ(e.capture[0].formats[1], audio::MakePcmFormat(48000, 2, 16));
  // Derived from the format: 2 channels * 16 bits / 8 = 4 bytes a frame, and 48000 frames * 4 =
  // 192000 bytes a second.
  EXPECT_EQ(e.capture[0].formats[1].blockAlign, 4);
  EXPECT_EQ(e.capture[0].formats[1].avgBytesPerSec, 192000u);
  EXPECT_EQ(e.capture[1].file, "/abs/head.wav");
  EXPECT_FALSE(e.capture[1].isEnabled);
  ASSERT_EQ(e.capture[1].formats.size(), 1u);
  EXPECT_EQ(e.capture[1].formats[0], audio::MakePcmFormat(16000, 1, 16));  // the default format
  EXPECT_EQ(e.render[0].file, "/data/out/spk.wav");
  // Defaults: flagged first, else the first enabled endpoint.
  EXPECT_EQ(e.capture[0].id, e.defaultCapture[0]);
  // Slot 1 is the communications role. The flag wins here even though mic-2 is disabled.
  EXPECT_EQ(e.defaultCapture[1], "mic-2");
  EXPECT_EQ(e.defaultRender[0], "spk-2");
  // No render entry carries the communications flag; spk-2 is both the flagged default and the
  // only enabled speaker.
  EXPECT_EQ(e.defaultRender[1], "spk-2");
}

TEST(FileEndpointsTest, RefusesBadLists) {
  const char* bad[] = {
      "",
      "[]",
      "{\"capture\": {}}",
      "{\"capture\": [1]}",
      "{\"capture\": [{\"name\": \"n\", \"file\": \"f\"}]}",
      "{\"capture\": [{\"id\": \"\", \"name\": \"n\", \"file\": \"f\"}]}",
      "{\"capture\": [{\"id\": 5, \"name\": \"n\", \"file\": \"f\"}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"enabled\": 1}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"formats\": []}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"formats\": [{\"rate\": 100, \"channels\": 1, \"bits\": 16}]}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"formats\": [{\"rate\": 8000, \"channels\": 0, \"bits\": 16}]}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"formats\": [{\"rate\": 8000, \"channels\": 1, \"bits\": 12}]}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\", \"formats\": [{\"rate\": -8000, \"channels\": 1, \"bits\": 16}]}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\"}, {\"id\": \"a\", \"name\": \"m\", \"file\": \"g\"}]}",
      "{\"capture\": [{\"id\": \"a\", \"name\": \"n\", \"file\": \"f\"}], \"render\": [{\"id\": \"a\", \"name\": \"m\", \"file\": \"g\"}]}",
      "{\"capture\": [{\"id\": \"a\\u0000b\", \"name\": \"n\", \"file\": \"f\"}]}",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(audio::ParseAudioEndpoints(text, "/data"), platform::InvalidArgumentException);
  }
  // The 65 entries have distinct ids "0" to "64" and are otherwise well formed, so only their
  // number can cause the refusal.
  std::string tooMany = "{\"render\": [";
  for (int i = 0; i < 65; ++i) {
    tooMany += (i ? "," : "") + std::string("{\"id\": \"") + std::to_string(i) + "\", \"name\": \"n\", \"file\": \"f\"}";
  }
  tooMany += "]}";
  EXPECT_THROW(audio::ParseAudioEndpoints(tooMany, "/data"), platform::InvalidArgumentException);
  // Both sections are optional: an empty object is a valid list.
  EXPECT_NO_THROW(audio::ParseAudioEndpoints("{}", "/data"));
}

// Runs a listing and waits for its completion.
std::shared_ptr<const audio::DeviceList> ListNow(audio::EndpointRegistry& r, const std::string& selector) {
  // The callback refers to this local promise, so the function must not return before the callback
  // has run; get() blocks until then. The exception is dropped, so callers here look only at the
  // list.
  std::promise<std::shared_ptr<const audio::DeviceList>> done;
  auto result = done.get_future();
  r.FindAllAsync(selector, [&done](std::shared_ptr<const audio::DeviceList> list, std::exception_ptr) {
    done.set_value(std::move(list));
  });
  return result.get();
}

TEST(FileEndpointsTest, RegistryReadsTheFileUnderTheDataRoot) {
  velkin_test::TempDataRoot root;
  std::filesystem::create_directories(root.Root());
  {
    // The inner scope closes the stream, so the whole list is on disk before the registry reads
    // it.
    std::ofstream out(root.Root() / audio::kAudioEndpointsFileName);
    out << kList;
  }
  // Clears any registry set earlier, so that GetEndpointRegistry has to choose one itself; the
  // cast below checks that it chose the file-backed one.
  audio::SetEndpointRegistry(nullptr);
  auto registry = audio::GetEndpointRegistry();
  ASSERT_NE(dynamic_cast<audio::FileEndpointRegistry*>(registry.get()), nullptr);
  auto capture = ListNow(*registry, registry->GetAudioCaptureSelector());
  ASSERT_TRUE(capture);
  // The listing includes the disabled mic-2; being disabled doesn't hide an endpoint.
  ASSERT_EQ(capture->size(), 2u);
  EXPECT_EQ((*capture)[0].file, (root.Root() / "mic.wav").string());
  EXPECT_EQ(registry->GetDefaultAudioRenderId(AudioDeviceRole::Communications), "spk-2");

  // The file is read again at every listing; a broken file fails the listing.
  {
    // Opening for output truncates, so the broken text replaces the good list instead of following
    // it.
    std::ofstream out(root.Root() / audio::kAudioEndpointsFileName);
    out << "{\"capture\": [";
  }
  std::promise<std::exception_ptr> failed;
  registry->FindAllAsync(registry->GetAudioCaptureSelector(),
                         [&failed](std::shared_ptr<const audio::DeviceList>, std::exception_ptr e) { failed.set_value(e); });
  EXPECT_TRUE(failed.get_future().get());
  // The same broken file shows in two ways: the listing hands its error to the callback, while
  // this direct query throws.
  EXPECT_THROW(registry->GetDefaultAudioCaptureId(AudioDeviceRole::Default), platform::InvalidArgumentException);
  // Leaves no registry behind that still points into this test's temporary folder.
  audio::SetEndpointRegistry(nullptr);
}

TEST(FileEndpointsTest, ActivationCompletesOnceOnTheCompletionThread) {
  velkin_test::TempFolder folder;
  {
    std::ofstream out(folder.Path() / "list.json");
    out << kList;
  }
  audio::FileEndpointRegistry registry(folder.Path() / "list.json");
  // Passes the completing thread and the result to the test through a promise. A second completion
  // would make set_value throw, as a promise takes one value only.
  struct Handler : audio::IActivateAudioInterfaceCompletionHandler {
    std::promise<std::pair<std::thread::id, platform::com::HRESULT>> done;
    platform::com::HRESULT ActivateCompleted(audio::IActivateAudioInterfaceAsyncOperation* op) override {
      // Starts as a failure code, so a GetActivateResult that wrote nothing could not pass for
      // success.
      platform::com::HRESULT result = platform::com::E_UNEXPECTED;
      platform::com::Unknown* activated = nullptr;
      op->GetActivateResult(&result, &activated);
      // The activated interface comes with a reference that the handler owns; the test needs only
      // the result code, so it is released here. After a failed activation the pointer may be
      // null.
      if (activated) activated->Release();
      done.set_value({std::this_thread::get_id(), result});
      return platform::com::S_OK;
    }
  };
  // Both rows expect the call itself to return S_OK; the disabled speaker's error arrives only
  // through the completion.
  const std::pair<const char*, platform::com::HRESULT> rows[] = {
      {"spk-2", platform::com::S_OK},
      {"spk-1", audio::AUDCLNT_E_DEVICE_INVALIDATED},  // disabled
  };
  for (const auto& [id, expected] : rows) {
    SCOPED_TRACE(id);
    auto handler = platform::com::MakeCom<Handler>();
    // The future is taken before activation starts, because the completion runs on another thread
    // and may come before the call below returns.
    auto completed = handler->done.get_future();
    platform::com::ComPtr<audio::IActivateAudioInterfaceAsyncOperation> op;
    ASSERT_EQ(registry.ActivateAudioInterfaceAsync(id, audio::IID_IAudioEndpointVolume, nullptr, handler, &op),
              platform::com::S_OK);
    const auto [thread, result] = completed.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(result, expected);
  }
  // An unknown endpoint fails at once.
  platform::com::ComPtr<audio::IActivateAudioInterfaceAsyncOperation> op;
  // Failing HRESULTs have the top bit set and are therefore negative as signed numbers, so this
  // accepts any error code.
  EXPECT_LT(registry.ActivateAudioInterfaceAsync("nope", audio::IID_IAudioEndpointVolume, nullptr,
                                                 platform::com::MakeCom<Handler>(), &op),
            0);
}

}  // namespace
