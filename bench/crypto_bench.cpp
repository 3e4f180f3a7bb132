// MD5 and base64 throughput against OpenSSL's, as the counter "ratio"
// (ours / OpenSSL, timed in the same loop); goal at most 2 (goal_max_ratio).
// Blowfish's throughput is reported alone (OpenSSL keeps Blowfish in its
// legacy provider only, which is not loaded here).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <vector>

#include "core/runtime/crypto/base64.h"
#include "core/runtime/crypto/blowfish.h"
#include "core/runtime/crypto/hashes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs both callables back to back in every iteration, so a change in clock speed or machine load
// tends to hit both sides alike. The library's own iteration time spans the two calls together,
// which is why each side gets its own sum here.
template <class Ours, class Base>
void CompareLoops(benchmark::State& state, Ours ours, Base base) {
  double oursSeconds = 0;
  double baseSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    base();
    auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    baseSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of sums, not a mean of per-iteration ratios, so one noisy short pass weighs little.
  // With no measurable baseline time it reports 0 instead of dividing by zero.
  state.counters["ratio"] = baseSeconds > 0 ? oursSeconds / baseSeconds : 0;
  state.counters["goal_max_ratio"] = 2;
}

// The fixed seed gives the same bytes on every run, keeping results comparable; each byte is the
// low 8 bits of one generator output.
std::vector<unsigned char> RandomData(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<unsigned char> data(n);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  return data;
}

void BM_Md5(benchmark::State& state) {
  auto data = RandomData(static_cast<std::size_t>(state.range(0)));
  unsigned char ours[16];
  unsigned char theirs[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  CompareLoops(
      state, [&] { MD5Digest(data.data(), data.size(), ours); benchmark::DoNotOptimize(ours); },
      [&] { EVP_Digest(data.data(), data.size(), theirs, &len, EVP_md5(), nullptr); benchmark::DoNotOptimize(theirs); });
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(65536);

void BM_Base64Encode(benchmark::State& state) {
  auto data = RandomData(static_cast<std::size_t>(state.range(0)));
  // Four characters per started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
  // appends: 64 bytes make 22 groups, so 88 + 1 = 89.
  std::vector<char> out(4 * ((data.size() + 2) / 3) + 1);
  CompareLoops(
      state,
      [&] { benchmark::DoNotOptimize(XOBRA_Base64Encode(data.data(), static_cast<int>(data.size()), out.data())); },
      [&] {
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                                 static_cast<int>(data.size())));
      });
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(64)->Arg(65536);

void BM_Base64Decode(benchmark::State& state) {
  auto data = RandomData(static_cast<std::size_t>(state.range(0)));
  std::vector<char> text(4 * ((data.size() + 2) / 3) + 1);
  // Encoded once, before the timed loop, so both decoders read the same text and no encoding time
  // is counted.
  int n = XOBRA_Base64Encode(data.data(), static_cast<int>(data.size()), text.data());
  // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included: with n = 88 that is
  // 66 bytes for 64 of data, and 3 more are spare.
  std::vector<unsigned char> out(static_cast<std::size_t>(n) / 4 * 3 + 3);
  CompareLoops(
      state, [&] { benchmark::DoNotOptimize(XOBRA_Base64Decode(text.data(), n, out.data())); },
      [&] {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), n));
      });
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(64)->Arg(65536);

void BM_BlowfishEcb(benchmark::State& state) {
  // 56 bytes (448 bits) is Blowfish's longest key.
  auto key = RandomData(56);
  auto data = RandomData(static_cast<std::size_t>(state.range(0)));
  XOBRA_CBlowfish cipher(key.data(), 56, nullptr);
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    cipher.Encrypt(data.data(), out.data(), static_cast<int>(data.size()), XOBRA_CBlowfish::ECB);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 4096 bytes are 512 whole 8-byte Blowfish blocks, so no partial block arises.
BENCHMARK(BM_BlowfishEcb)->Arg(4096);

}  // namespace
