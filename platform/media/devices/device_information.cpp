/*
 * Lists audio endpoints and cameras for a device class and delivers them through an asynchronous
 * operation. FindAllAsync creates the operation and hands it to the installed source, which
 * completes or fails it. The desktop source sends audio classes to the endpoint registry and lists
 * cameras on a pool thread, Video4Linux nodes first and file-backed cameras after them. Other
 * classes complete at once with an empty collection. The installed source is the one piece of
 * shared state, created on first use and guarded by a lock.
 */
#include "platform/media/devices/device_information.h"

#include "platform/media/capture/media_capture.h"
#include "platform/media/capture/v4l2_camera.h"

#include <new>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/exception.h"
#include "platform/media/audio/endpoint_registry.h"
#include "platform/threading/thread_pool.h"

namespace platform::media::devices {
namespace {

std::mutex g_source_lock;
std::shared_ptr<DeviceSource> g_source;

// Rethrowing is the way to look inside an exception_ptr, so the catch clauses do the sorting. The
// pointer must not be null.
HRESULT HResultOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    // An exception that carries a success code still has to fail the operation, so it is turned
    // into E_FAIL.
    return FAILED(e.HResult()) ? e.HResult() : E_FAIL;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return E_FAIL;
  }
}

void ListAudio(DeviceClass device_class, const Ref<DeviceListOperation>& operation) {
  auto registry = audio::GetEndpointRegistry();
  const std::string selector = device_class == DeviceClass::AudioRender ? registry->GetAudioRenderSelector()
                                                                        : registry->GetAudioCaptureSelector();
  // The lambda holds its own reference to the operation, which keeps it alive until the registry
  // answers.
  registry->FindAllAsync(selector, [operation](std::shared_ptr<const audio::DeviceList> list,
                                               std::exception_ptr error) {
    if (error) {
      operation->Fail(HResultOf(error));
      return;
    }
    auto collection = make<DeviceInformationCollection>();
    // A null list without an error completes with an empty collection, not with a failure.
    if (list) {
      for (const auto& endpoint : *list) {
        collection->Append(make<DeviceInformation>(String::FromUtf8(endpoint.id), String::FromUtf8(endpoint.name),
                                                   endpoint.isEnabled));
      }
    }
    operation->Complete(collection);
  });
}

// The capture nodes of `folder`, in node order: id from the bus info, name
// the card name.
std::vector<Ref<DeviceInformation>> ListCameras(const std::string& folder) {
  const auto nodes = capture::ListV4l2CaptureNodes(folder);
  const auto ids = capture::V4l2CameraIds(nodes);
  std::vector<Ref<DeviceInformation>> cameras;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // ids runs parallel to nodes, so index i must mean the same camera in both. No panel is
    // passed, which leaves the enclosure location null.
    cameras.push_back(make<DeviceInformation>(String::FromUtf8(ids[i]), String::FromUtf8(nodes[i].card), true));
  }
  return cameras;
}

}  // namespace

DeviceInformation::DeviceInformation(String id, String name, bool is_enabled, devices::Panel panel)
    : id_(std::move(id)), name_(std::move(name)), is_enabled_(is_enabled) {
  if (panel != devices::Panel::Unknown) enclosure_ = make<devices::EnclosureLocation>(panel);
}

Ref<DeviceListOperation> DeviceInformation::FindAllAsync(DeviceClass device_class) {
  auto operation = DeviceListOperation::Create();
  // The source may complete the operation before this call returns, so a caller can receive one
  // that is already finished.
  GetDeviceSource()->FindAll(device_class, operation);
  return operation;
}

SystemDeviceSource::SystemDeviceSource(std::string video_folder) : video_folder_(std::move(video_folder)) {}

void SystemDeviceSource::FindAll(DeviceClass device_class, Ref<DeviceListOperation> operation) {
  switch (device_class) {
    case DeviceClass::AudioCapture:
    case DeviceClass::AudioRender:
      ListAudio(device_class, operation);
      return;
    case DeviceClass::VideoCapture:
      // The folder is copied into the task, which therefore does not depend on this source still
      // existing when it runs.
      threading::ThreadPool::RunAsync([folder = video_folder_, operation] {
        auto cameras = ListCameras(folder);
        // The file-backed cameras follow the Video4Linux nodes.
        for (const auto& entry : capture::ListFileCameras()) {
          cameras.push_back(make<DeviceInformation>(String::FromUtf8(entry.id), String::FromUtf8(entry.name), true,
                                                    entry.panel));
        }
        operation->Complete(make<DeviceInformationCollection>(std::move(cameras)));
      });
      return;
    default:
      operation->Complete(make<DeviceInformationCollection>());
      return;
  }
}

std::shared_ptr<DeviceSource> GetDeviceSource() {
  std::lock_guard<std::mutex> guard(g_source_lock);
  if (!g_source) g_source = std::make_shared<SystemDeviceSource>();
  return g_source;
}

// Listings already started stay with the old source; only later GetDeviceSource calls see the new
// one. After a null, the next call builds a SystemDeviceSource.
void SetDeviceSource(std::shared_ptr<DeviceSource> source) {
  std::lock_guard<std::mutex> guard(g_source_lock);
  g_source = std::move(source);
}

}  // namespace platform::media::devices
