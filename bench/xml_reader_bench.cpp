// The core's XML reader against pugixml on the same ~1 MB answer: a Qaro-like
// envelope with a few thousand elements carrying attributes, some of them
// Cyrillic UTF-8. Both parse the bytes into a tree and free it. The goal is a
// reader no slower than twice pugixml: the counter "time_ratio" (core time /
// pugixml time, measured in the same run) should stay at or below 2
// (counter goal_max_time_ratio).
// links: core_runtime platform_data
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "core/runtime/xml/xml_tag.h"

namespace {

// Both readers free several megabytes per document. Left to its defaults the
// C library hands that memory back to the system after each document and
// faults it in again for the next, which measures the machine's page faults
// rather than the readers (and depends on which reader ran before). Keep
// freed memory in the process for both.
const bool kAllocatorTuned = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  return true;
}();

const std::string& Answer() {
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<response xmlns=\"https://api.example.org/qaro/\">\n"
        "  <statusCode>200</statusCode>\n  <statusText>OK</statusText>\n"
        "  <requestId>5f3c2a10-0001</requestId>\n  <data>\n";
    int buddy = 0;
    for (int group = 0; s.size() < 1024 * 1024; ++group) {
      s += "    <group id=\"" + std::to_string(group) + "\" name=\"Group " + std::to_string(group) + "\">\n";
      for (int i = 0; i < 40 && s.size() < 1024 * 1024; ++i, ++buddy) {
        const std::string id = std::to_string(100000 + buddy * 7);
        s += "      <buddy aimId=\"" + id + "\" displayId=\"";
        s += buddy % 4 == 0 ? "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD " + id : "user" + id;  // "Иван "
        s += "\" friendly=\"Friend &amp; co " + id + "\" state=\"" + (buddy % 3 ? "online" : "offline") +
             "\" userType=\"icq\" lastseen=\"" + std::to_string(1400000000 + buddy) +
             "\" presenceIcon=\"https://api.example.org/icon/" + id + ".png\">\n";
        s += "        <statusMsg>Status text of " + id + " &lt;busy&gt;</statusMsg>\n";
        s += "        <capabilities cap=\"094613494C7F11D18222444553540000\" voice=\"1\"/>\n";
        s += "      </buddy>\n";
      }
      s += "    </group>\n";
    }
    s += "  </data>\n</response>\n";
    return s;
  }();
  return text;
}

bool ParseCore(const std::string& text) {
  XMLTag root(nullptr);
  const bool ok = root.ParseBytes(text.data(), static_cast<std::uint32_t>(text.size()));
  benchmark::DoNotOptimize(root.GetChildTags().data());
  return ok;
}

bool ParsePugixml(const std::string& text) {
  pugi::xml_document doc;
  const bool ok = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  benchmark::DoNotOptimize(doc.first_child().name());
  return ok;
}

void BM_CoreXmlReader(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    if (!ParseCore(text)) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CoreXmlReader)->Unit(benchmark::kMillisecond);

void BM_CoreXmlReaderUtf16(benchmark::State& state) {
  const std::string& text = Answer();
  XMLTag probe(nullptr);
  probe.ParseBytes(text.data(), static_cast<std::uint32_t>(text.size()));
  const XOBRA_CString wide = probe.ToString();  // the same tree as UTF-16 text
  for (auto _ : state) {
    XMLTag root(nullptr);
    if (!root.Parse(wide)) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * wide.GetByteLength());
}
BENCHMARK(BM_CoreXmlReaderUtf16)->Unit(benchmark::kMillisecond);

void BM_Pugixml(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    if (!ParsePugixml(text)) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);

// Both readers in turn on the same bytes, a batch of documents each per
// iteration; reports each one's MB/s and the ratio of their times.
void BM_CoreXmlReaderVsPugixml(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 8;
  const std::string& text = Answer();
  double core = 0;
  double pugi = 0;
  for (auto _ : state) {
    bool ok = true;
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ok = ParsePugixml(text) && ok;
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ok = ParseCore(text) && ok;
    const auto t2 = Clock::now();
    if (!ok) state.SkipWithError("document refused");
    pugi += std::chrono::duration<double>(t1 - t0).count();
    core += std::chrono::duration<double>(t2 - t1).count();
  }
  const double megabytes =
      static_cast<double>(text.size()) * static_cast<double>(state.iterations()) * kBatch / 1e6;
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["core_MB/s"] = core > 0 ? megabytes / core : 0;
  state.counters["pugixml_MB/s"] = pugi > 0 ? megabytes / pugi : 0;
  state.counters["time_ratio"] = pugi > 0 ? core / pugi : 0;
  state.counters["goal_max_time_ratio"] = 2;
}
BENCHMARK(BM_CoreXmlReaderVsPugixml)->Unit(benchmark::kMillisecond);

}  // namespace
