// links: core_tazu core_ft
// Reading Qaro answers into records, against pugixml parsing the same bytes
// and walking the document (every element's name and text read, as a
// reader of records must), timed in turns in the same run:
// - BuddyList5000: a buddy-list event of 5,000 buddies in 50 groups (the
//   answer of the sign-in's presence request) read into its BuddyListEvent;
// - EventBatch: a fetch answer of 1,000 events (instant messages, typing
//   and presence changes in turn) read into their event records.
// Counters: `records_ms`, `pugixml_ms` and `ratio` (goal: at most 3,
// goal_max_ratio).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/qarotype/presence.h"

namespace {

using Clock = std::chrono::steady_clock;

// The data goes in as it stands, with no escaping, so callers must pass well-formed XML.
// ReadRecords relies on this shape: data is a direct child of the root element.
std::string Envelope(const std::string& data) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><statusCode>200</statusCode>"
         "<statusText>OK</statusText><requestId>1</requestId><data>" +
         data + "</data></response>";
}

// Distinct i give distinct ids: i = 3 becomes 100021. The fields vary with i so that the readers
// don't meet one repeated buddy: i = 3 is "user100021" and offline, i = 4 has the Cyrillic name
// and is online.
std::string Buddy(int i) {
  const std::string id = std::to_string(100000 + i * 7);
  std::string s = "<buddy><aimId>" + id + "</aimId><displayId>";
  s += i % 4 == 0 ? "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD " + id : "user" + id;  // "Иван "
  // The &amp; gives both readers an entity to decode in each buddy.
  s += "</displayId><friendly>Friend &amp; co " + id + "</friendly><state>" + (i % 3 ? "online" : "offline") +
       "</state><onlineTime>" + std::to_string(1000 + i) + "</onlineTime><statusMsg>Status of " + id +
       "</statusMsg><presenceIcon>https://api.example.org/icon/" + id + ".png</presenceIcon>"
       "<userType>icq</userType><capabilities><cap>094613494C7F11D18222444553540000</cap></capabilities>"
       "</buddy>";
  return s;
}

// Built once, on the first call, and kept until exit. Compare gets it by reference, so the
// building stays out of its timings.
const std::string& BuddyListAnswer() {
  static const std::string text = [] {
    std::string groups;
    // b runs on across the groups instead of starting again at 0, so no buddy repeats: group 1
    // starts at b = 100, and the last buddy is b = 4999 with id 134993.
    for (int g = 0, b = 0; g < 50; ++g) {
      groups += "<group><name>Group " + std::to_string(g) + "</name><buddies>";
      for (int i = 0; i < 100; ++i, ++b) groups += Buddy(b);
      groups += "</buddies></group>";
    }
    return Envelope("<events><event><type>buddylist</type><eventData><groups>" + groups +
                    "</groups></eventData></event></events>");
  }();
  return text;
}

const std::string& EventBatchAnswer() {
  static const std::string text = [] {
    std::string events;
    for (int i = 0; i < 1000; ++i) {
      // The remainder picks the kind, giving 334 messages, 333 typing events and 333 presence
      // changes. It also fixes the state Buddy writes: message sources (i % 3 == 0) are all
      // offline, presence buddies (i % 3 == 2) all online.
      switch (i % 3) {
        case 0:
          events += "<event><type>im</type><eventData><source>" + Buddy(i) +
                    "</source><message>Hello &lt;b&gt;there&lt;/b&gt;, message " + std::to_string(i) +
                    "</message><autoResponse>0</autoResponse><timestamp>" + std::to_string(1700000000 + i) +
                    "</timestamp></eventData></event>";
          break;
        case 1:
          events += "<event><type>typing</type><eventData><aimId>" + std::to_string(100000 + i) +
                    "</aimId><typingStatus>typing</typingStatus></eventData></event>";
          break;
        default:
          events += "<event><type>presence</type><eventData>" + Buddy(i) + "</eventData></event>";
          break;
      }
    }
    return Envelope("<fetchBaseURL>http://127.0.0.1/fetch?seq=2</fetchBaseURL><timeToNextFetch>500</timeToNextFetch>"
                    "<events>" +
                    events + "</events>");
  }();
  return text;
}

// The answer's events, each read into the record of its kind; how many.
std::size_t ReadRecords(const std::string& text) {
  XMLTag root(nullptr);
  // A failed parse, like a missing data or events element below, gives 0, which Compare turns into
  // a benchmark error.
  if (!root.ParseBytes(text.data(), static_cast<std::uint32_t>(text.size()))) return 0;
  // The root is the answer's "response" element.
  XMLTag* data = root.FindChildTag(u"data");
  XMLTag* events = data ? data->FindChildTag(u"events") : nullptr;
  if (!events) return 0;
  std::size_t read = 0;
  for (XMLTag* event : events->GetChildTags()) {
    XMLTag* type = event->FindChildTag(u"type");
    const XOBRA_CString kind = type ? QaroText(type) : XOBRA_CString();
    if (kind == u"buddylist") {
      // Each record lives only for its own event, so making and destroying it are part of the
      // measured cost.
      qarotype::BuddyListEvent record;
      record.Parse(event);
      // A buddy list counts its buddies, not the event, so one event can add 5,000.
      for (const auto& g : record.eventData.groups) read += g.buddies.size();
    } else if (kind == u"im") {
      qarotype::QaroEventRecord<qarotype::IMEventData> record;
      // Parse returns 0 on success, so the comparison adds 1 for an event that was read and
      // nothing for one that failed.
      read += record.Parse(event) == 0;
    } else if (kind == u"typing") {
      qarotype::QaroEventRecord<qarotype::TypingEventData> record;
      read += record.Parse(event) == 0;
    } else if (kind == u"presence") {
      qarotype::QaroEventRecord<qarotype::Presence> record;
      read += record.Parse(event) == 0;
    }
  }
  return read;
}

// pugixml: the document parsed, every element's name and text read.
std::size_t Walk(pugi::xml_node node) {
  std::size_t n = 0;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    // Text nodes are children too in pugixml. They are skipped here because child_value reads them
    // through their parent element.
    if (c.type() != pugi::node_element) continue;
    std::string name = c.name();
    std::string text = c.child_value();
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(text.data());
    // One for the element itself plus all elements below it: a group holding only a name counts as
    // 2.
    n += 1 + Walk(c);
  }
  return n;
}

std::size_t ReadPugixml(const std::string& text) {
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so the shared answer text stays unchanged for the next
  // pass.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return 0;
  return Walk(doc);
}

void Compare(benchmark::State& state, const std::string& text) {
  double records = 0;
  double pugi = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::size_t read = ReadRecords(text);
    // t1 ends the first reading and starts the second. Both readers free their trees before
    // returning, so that time is included for each.
    const auto t1 = Clock::now();
    const std::size_t walked = ReadPugixml(text);
    const auto t2 = Clock::now();
    // Checked after t2, so the test costs neither reader any time.
    if (read == 0 || walked == 0) {
      state.SkipWithError("the answer was not read");
      return;
    }
    records += std::chrono::duration<double>(t1 - t0).count();
    pugi += std::chrono::duration<double>(t2 - t1).count();
  }
  // The sums are in seconds over all passes: 0.03 s in 10 passes is reported as 3 ms. The ratio
  // needs no division by n, as both sums cover the same passes.
  const double n = static_cast<double>(state.iterations());
  state.counters["records_ms"] = records / n * 1e3;
  state.counters["pugixml_ms"] = pugi / n * 1e3;
  state.counters["ratio"] = pugi > 0 ? records / pugi : 0;
  state.counters["goal_max_ratio"] = 3;
  state.counters["answer_kb"] = static_cast<double>(text.size()) / 1024;
}

void BM_BuddyList5000(benchmark::State& state) { Compare(state, BuddyListAnswer()); }
void BM_EventBatch1000(benchmark::State& state) { Compare(state, EventBatchAnswer()); }
BENCHMARK(BM_BuddyList5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventBatch1000)->Unit(benchmark::kMillisecond);

}  // namespace
