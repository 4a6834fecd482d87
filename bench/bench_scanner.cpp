// Throughput of the two frame scanners on 64 KiB datagrams: random bytes (the
// common case of traffic that holds no structure), back-to-back frames, and
// bytes that could all start a structure (the worst case).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zarvik/protocol/scanner.h"
#include "zarvik/protocol/wire.h"

namespace {

constexpr std::size_t kDatagramSize = 64 * 1024;

class TCountingSink : public zarvik::TFrameSink {
 public:
  void OnCommandFrame(const std::uint8_t*) override { ++FCount; }
  void OnClockRecord(const std::uint8_t*) override { ++FCount; }
  std::size_t FCount = 0;
};

std::vector<std::uint8_t> RandomBytes() {
  std::mt19937 generator(1309);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> data(kDatagramSize);
  for (std::uint8_t& value : data) {
    value = static_cast<std::uint8_t>(byte(generator));
  }
  return data;
}

// The worst case for a scan that jumps between candidate first bytes: every
// byte is one, yet no structure is complete.
std::vector<std::uint8_t> OnlyCandidateBytes() {
  std::mt19937 generator(2309);
  std::vector<std::uint8_t> data(kDatagramSize);
  for (std::uint8_t& value : data) {
    value = (generator() & 1u) != 0 ? 0x54 : 0xAA;
  }
  return data;
}

// Other hard layouts: marker bytes just far enough apart to be jumped to one
// by one, and marker pairs that start no whole structure at every other byte.
std::vector<std::uint8_t> MarkerEvery17Bytes() {
  std::vector<std::uint8_t> data(kDatagramSize);
  for (std::size_t index = 0; index < data.size(); index += 17) {
    data[index] = 0x54;
  }
  return data;
}

std::vector<std::uint8_t> OnlyMarkerPairs() {
  std::vector<std::uint8_t> data(kDatagramSize);
  for (std::size_t index = 0; index + 1 < data.size(); index += 2) {
    data[index] = (index / 2) % 2 == 0 ? 0xAA : 0x54;
    data[index + 1] = data[index] == 0xAA ? 0x55 : 0xAB;
  }
  return data;
}

std::vector<std::uint8_t> BackToBackFrames() {
  std::vector<std::uint8_t> data;
  while (data.size() + zarvik::kCommandFrameSize <= kDatagramSize) {
    const zarvik::CommandFrame frame = zarvik::MakeCommandFrame(zarvik::CMD_STATE, 0x8003);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  data.resize(kDatagramSize);
  return data;
}

template <void (*Scan)(const std::uint8_t*, std::size_t, zarvik::TFrameSink&)>
void RunScan(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  TCountingSink sink;
  for (auto _ : state) {
    Scan(data.data(), data.size(), sink);
    benchmark::DoNotOptimize(sink.FCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void MainRandom(benchmark::State& state) {
  RunScan<zarvik::ScanMainDatagram>(state, RandomBytes());
}
void AuxRandom(benchmark::State& state) {
  RunScan<zarvik::ScanAuxDatagram>(state, RandomBytes());
}
void MainFrames(benchmark::State& state) {
  RunScan<zarvik::ScanMainDatagram>(state, BackToBackFrames());
}
void AuxFrames(benchmark::State& state) {
  RunScan<zarvik::ScanAuxDatagram>(state, BackToBackFrames());
}

void MainCandidates(benchmark::State& state) {
  RunScan<zarvik::ScanMainDatagram>(state, OnlyCandidateBytes());
}

void AuxCandidates(benchmark::State& state) {
  RunScan<zarvik::ScanAuxDatagram>(state, OnlyCandidateBytes());
}

void MainSpacedMarkers(benchmark::State& state) {
  RunScan<zarvik::ScanMainDatagram>(state, MarkerEvery17Bytes());
}
void MainPairs(benchmark::State& state) {
  RunScan<zarvik::ScanMainDatagram>(state, OnlyMarkerPairs());
}

BENCHMARK(MainRandom);
BENCHMARK(AuxRandom);
BENCHMARK(MainFrames);
BENCHMARK(AuxFrames);
BENCHMARK(MainCandidates);
BENCHMARK(AuxCandidates);
BENCHMARK(MainSpacedMarkers);
BENCHMARK(MainPairs);

}  // namespace

BENCHMARK_MAIN();
