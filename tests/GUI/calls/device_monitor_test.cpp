// The device monitor over a scripted device source: first listings, enabled
// devices only, what counts as a change, polling, out-of-order and failed
// listings, and a monitor that is gone.
#include "GUI/calls/device_monitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/scripted_device_source.h"

namespace {

using GUI::CDeviceMonitor;
using platform::Ref;
using DeviceClass = platform::media::devices::DeviceClass;
using velkin_test::ScriptedDeviceSource;

// A null list becomes the single entry "<null>", so a test can tell a class with no successful
// listing yet from one that was listed and has no devices, which gives an empty vector.
std::vector<std::string> Ids(const CDeviceMonitor::DeviceList& list) {
  std::vector<std::string> ids;
  if (!list) return {"<null>"};
  for (std::uint32_t i = 0; i < list->Size(); ++i) ids.push_back(list->GetAt(i)->Id().ToUtf8());
  return ids;
}

const char* Name(DeviceClass c) {
  switch (c) {
    case DeviceClass::AudioRender:
      return "render";
    case DeviceClass::AudioCapture:
      return "capture";
    case DeviceClass::VideoCapture:
      return "video";
    default:
      return "other";
  }
}

class DeviceMonitorTest : public ::testing::Test {
 protected:
  // The source goes in before the test body runs, because a monitor starts its listings as soon as
  // it is constructed.
  DeviceMonitorTest() : source_(std::make_shared<ScriptedDeviceSource>()) {
    platform::media::devices::SetDeviceSource(source_);
  }
  // Members are still alive while this body runs, so driver_ can deliver the finished listings
  // before source_ and events_ are destroyed.
  ~DeviceMonitorTest() override {
    // Listings left open end here (an operation never finished keeps its
    // continuation).
    SettleEmpty();
    platform::media::devices::SetDeviceSource(nullptr);
  }

  Ref<CDeviceMonitor> Make() {
    auto monitor = platform::make<CDeviceMonitor>();
    // The handler holds the monitor as a raw pointer. A Ref stored in the monitor's own event
    // would form a cycle and keep it alive after the test lets go of it.
    monitor->DevicesChanged.add([this, m = monitor.get()](const Ref<platform::Object>& sender, DeviceClass c) {
      EXPECT_EQ(sender.get(), m);
      events_.push_back(Name(c));
    });
    return monitor;
  }
  // Finishes every listing still open with no devices and runs the UI.
  void SettleEmpty() {
    source_->CompleteAllEmpty();
    driver_.RunIdle();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  platform::xaml::testing::XamlTestDriver driver_;
  std::shared_ptr<ScriptedDeviceSource> source_;
  std::vector<std::string> events_;
};

TEST_F(DeviceMonitorTest, EachClassIsListedOnceAtConstructionAndRaisesOnceEvenWhenEmpty) {
  // Make() subscribes after construction, yet no event is missed: the listings stay open until the
  // test completes them.
  auto monitor = Make();
  EXPECT_EQ(source_->Classes(),
            (std::vector<DeviceClass>{DeviceClass::VideoCapture, DeviceClass::AudioCapture, DeviceClass::AudioRender}));
  EXPECT_EQ(Ids(monitor->AudioPlaybackDevices()), std::vector<std::string>{"<null>"});

  // The number picks a listing among those of the same class, in starting order; 0 is the one
  // begun at construction.
  source_->Complete(DeviceClass::AudioRender, 0, {{u"spk", u"Speakers", true}});
  driver_.RunIdle();
  EXPECT_EQ(events_, (std::vector<std::string>{"render"}));
  EXPECT_EQ(Ids(monitor->AudioPlaybackDevices()), std::vector<std::string>{"spk"});
  EXPECT_EQ(Ids(monitor->AudioRecordDevices()), std::vector<std::string>{"<null>"});

  SettleEmpty();
  // Going from null to an empty list counts as a change, so the two remaining classes each raise
  // once.
  EXPECT_EQ(events_, (std::vector<std::string>{"render", "video", "capture"}));
  EXPECT_TRUE(Ids(monitor->VideoCaptureDevices()).empty());
  EXPECT_TRUE(Ids(monitor->AudioRecordDevices()).empty());
  EXPECT_FALSE(monitor->Timer());  // no polling until told
}

TEST_F(DeviceMonitorTest, ListsHoldOnlyEnabledDevicesInTheSourcesOrder) {
  auto monitor = Make();
  source_->Complete(DeviceClass::AudioCapture, 0,
                    {{u"b", u"B", true}, {u"off", u"Off", false}, {u"a", u"A", true}});
  driver_.RunIdle();
  EXPECT_EQ(Ids(monitor->AudioRecordDevices()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(DeviceMonitorTest, AChangeIsANewListAndTheSameIdsAreNone) {
  auto monitor = Make();
  source_->Complete(DeviceClass::VideoCapture, 0, {{u"cam1", u"One", true}, {u"cam2", u"Two", true}});
  driver_.RunIdle();
  auto first = monitor->VideoCaptureDevices();
  // Steps build on each other: each listing is compared with the list the previous steps left. The
  // reordered step differs from cam1, cam2 only because the two steps before it changed nothing.
  struct Step {
    std::initializer_list<ScriptedDeviceSource::Device> devices;
    bool changed;
    std::vector<std::string> ids;
  };
  const Step steps[] = {
      {{{u"cam1", u"Renamed", true}, {u"cam2", u"Two", true}}, false, {"cam1", "cam2"}},  // a rename
      {{{u"cam1", u"One", true}, {u"cam2", u"Two", true}, {u"cam3", u"X", false}}, false, {"cam1", "cam2"}},
      {{{u"cam2", u"Two", true}, {u"cam1", u"One", true}}, true, {"cam2", "cam1"}},  // reordered
      {{{u"CAM2", u"Two", true}, {u"cam1", u"One", true}}, true, {"CAM2", "cam1"}},  // case counts
      {{}, true, {}},                                                                // two to none
  };
  // Listing 0 was completed above and each Refresh starts one more video listing, so the first
  // step completes listing 1 and the fifth listing 5.
  std::size_t n = 1;
  for (const Step& s : steps) {
    events_.clear();
    auto before = monitor->VideoCaptureDevices();
    monitor->Refresh(nullptr, nullptr);
    source_->Complete(DeviceClass::VideoCapture, n++, s.devices);
    driver_.RunIdle();
    EXPECT_EQ(events_, s.changed ? std::vector<std::string>{"video"} : std::vector<std::string>{});
    // An unchanged listing must leave the very same list object in place, not swap in an equal
    // copy.
    EXPECT_EQ(monitor->VideoCaptureDevices() != before, s.changed);
    EXPECT_EQ(Ids(monitor->VideoCaptureDevices()), s.ids);
  }
  // A list read earlier is never changed in place.
  EXPECT_EQ(Ids(first), (std::vector<std::string>{"cam1", "cam2"}));
}

TEST_F(DeviceMonitorTest, PollingEvery1500MsWithOneTimerAndNoneBeforeStart) {
  auto monitor = Make();
  SettleEmpty();
  monitor->StopMonitoring();  // before any start: nothing
  EXPECT_FALSE(monitor->Timer());

  monitor->StartMonitoring();
  auto timer = monitor->Timer();
  ASSERT_TRUE(timer);
  // Durations count 100 ns units, 10,000 to the millisecond: 1500 * 10,000 = 15,000,000.
  EXPECT_EQ(timer->Interval().Duration, 15'000'000);
  // A second start must not add a second timer or tick handler; either would make the first poll
  // start six listings and bring the count to 9 instead of 6.
  monitor->StartMonitoring();
  EXPECT_EQ(monitor->Timer(), timer);
  EXPECT_EQ(source_->Count(), 3u);  // no listing at the start

  driver_.AdvanceClock(1499);
  EXPECT_EQ(source_->Count(), 3u);
  driver_.AdvanceClock(1);
  EXPECT_EQ(source_->Count(), 6u);  // one poll, not two
  // The previous poll's listings are still open here, so a new poll does not wait for them.
  driver_.AdvanceClock(1500);
  EXPECT_EQ(source_->Count(), 9u);

  monitor->StopMonitoring();
  // Four whole intervals; a timer still running would have taken the count from 9 to 21.
  driver_.AdvanceClock(6000);
  EXPECT_EQ(source_->Count(), 9u);
  monitor->StartMonitoring();
  EXPECT_EQ(monitor->Timer(), timer);
  // One interval after the restart gives exactly three more listings, so restarting does not hook
  // the tick up twice.
  driver_.AdvanceClock(1500);
  EXPECT_EQ(source_->Count(), 12u);
}

TEST_F(DeviceMonitorTest, AStaleListingThatFinishesLastIsDropped) {
  auto monitor = Make();
  source_->Complete(DeviceClass::AudioRender, 0, {{u"usb", u"USB", true}, {u"spk", u"Speakers", true}});
  driver_.RunIdle();
  monitor->Refresh(nullptr, nullptr);  // slow: still sees the headset
  monitor->Refresh(nullptr, nullptr);  // quick: the headset has gone
  // Listing 2 started last but finishes first, so its result becomes the current one.
  source_->Complete(DeviceClass::AudioRender, 2, {{u"spk", u"Speakers", true}});
  driver_.RunIdle();
  events_.clear();
  // This result differs from the current list, so if it were applied "usb" would come back and
  // "render" would be raised.
  source_->Complete(DeviceClass::AudioRender, 1, {{u"usb", u"USB", true}, {u"spk", u"Speakers", true}});
  driver_.RunIdle();
  EXPECT_EQ(Ids(monitor->AudioPlaybackDevices()), std::vector<std::string>{"spk"});
  EXPECT_TRUE(events_.empty());
}

TEST_F(DeviceMonitorTest, AFailedListingChangesNothingAndTheNextOneTriesAgain) {
  auto monitor = Make();
  source_->Fail(DeviceClass::AudioCapture, 0);
  driver_.RunIdle();
  // A failure leaves the list null rather than empty, so the next success still counts as the
  // first listing.
  EXPECT_EQ(Ids(monitor->AudioRecordDevices()), std::vector<std::string>{"<null>"});
  EXPECT_TRUE(events_.empty());

  source_->ThrowOnStart(DeviceClass::VideoCapture);  // a listing that cannot start
  monitor->Refresh(nullptr, nullptr);
  // Completing capture listing 1 relies on Refresh having started it even though the video listing
  // threw.
  source_->Complete(DeviceClass::AudioCapture, 1, {{u"mic", u"Mic", true}});
  driver_.RunIdle();
  EXPECT_EQ(Ids(monitor->AudioRecordDevices()), std::vector<std::string>{"mic"});
  EXPECT_EQ(events_, std::vector<std::string>{"capture"});
}

TEST_F(DeviceMonitorTest, AMonitorThatIsGoneRaisesNothingAndItsTimerStops) {
  auto monitor = Make();
  monitor->StartMonitoring();
  auto timer = monitor->Timer();
  std::vector<std::string> late;
  monitor->DevicesChanged.add([&](const Ref<platform::Object>&, DeviceClass) { late.push_back("raised"); });
  // The three construction listings are still open and the timer is running; neither may keep the
  // monitor alive, or the timer would still be enabled below.
  monitor = nullptr;
  EXPECT_FALSE(timer->IsEnabled());
  SettleEmpty();
  EXPECT_TRUE(late.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(DeviceMonitorTest, ADisposedMonitorAppliesNothing) {
  auto monitor = Make();
  // The monitor stays referenced here, so it is the disposed state, not destruction, that must
  // drop the results.
  monitor->Dispose();
  SettleEmpty();
  EXPECT_TRUE(events_.empty());
  // Calling UpdateDevices directly skips the listing path. On a live monitor this first list would
  // replace null and raise "render".
  monitor->UpdateDevices(DeviceClass::AudioRender, ScriptedDeviceSource::List({{u"a", u"A", true}}));
  EXPECT_TRUE(events_.empty());
}

TEST(DeviceMonitorSameDevicesTest, SameLengthAndIdsPositionByPosition) {
  using L = ScriptedDeviceSource;
  EXPECT_TRUE(CDeviceMonitor::SameDevices(L::List({}), L::List({})));
  // Only ids are compared: a different name and enabled flag still make the same devices.
  EXPECT_TRUE(CDeviceMonitor::SameDevices(L::List({{u"a", u"A", true}}), L::List({{u"a", u"Other", false}})));
  EXPECT_FALSE(CDeviceMonitor::SameDevices(L::List({{u"a", u"A", true}}), L::List({})));
  EXPECT_FALSE(CDeviceMonitor::SameDevices(L::List({{u"a", u"A", true}, {u"b", u"B", true}}),
                                           L::List({{u"b", u"B", true}, {u"a", u"A", true}})));
}

}  // namespace
