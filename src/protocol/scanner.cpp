#include "zarvik/protocol/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zarvik/protocol/wire.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZARVIK_SCAN_SSE2 1
#endif

namespace zarvik {
namespace {

// Only a byte 0x54 (ClockRecord) or 0xAA (CommandFrame) can start a structure,
// so the scan jumps from one such byte to the next with memchr: every byte in
// between would only have moved the position on by one. Where such bytes
// stand close together without being structures, a jump per byte would be
// slow; there the scan tests whole blocks for the two marker bytes of a
// structure (54 AB, AA 55) instead.
constexpr std::size_t kBlockSize = 64;
// Two misses closer together than this make the scan test a block.
constexpr std::ptrdiff_t kDenseDistance = 16;
const std::uint8_t* FindByte(const std::uint8_t* from, const std::uint8_t* end,
                             std::uint8_t value) {
  // memchr must not see the null pointer of an empty datagram.
  if (from == end) {
    return end;
  }
  const void* found = std::memchr(from, value, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

bool IsCommandFrameAt(const std::uint8_t* position, const std::uint8_t* end) {
  return end - position >= static_cast<std::ptrdiff_t>(kCommandFrameSize) && position[1] == 0x55 &&
         position[18] == 0xDE && position[19] == 0xAD;
}

// Bytes 4 and 5 before the sum of all 26: a cheap refusal first.
bool IsClockRecordAt(const std::uint8_t* position, const std::uint8_t* end) {
  return end - position >= static_cast<std::ptrdiff_t>(kClockRecordSize) && position[1] == 0xAB &&
         position[4] == 0 && position[5] == 0 && IsAcceptedClockRecord(position);
}

template <bool kWithClockRecords>
bool IsMarkerPair(const std::uint8_t* at) {
  return (at[0] == 0xAA && at[1] == 0x55) || (kWithClockRecords && at[0] == 0x54 && at[1] == 0xAB);
}

// Bit i is set when a marker pair begins at from[i]; reads kBlockSize + 1 bytes.
#ifdef ZARVIK_SCAN_SSE2
// Both pairs are a byte followed by its complement, which random traffic
// rarely holds: that test alone lets most blocks pass at once.
template <bool kWithClockRecords>
std::uint64_t MarkerPairs(const std::uint8_t* from) {
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i first[4];
  __m128i complements[4];
  for (int part = 0; part < 4; ++part) {
    first[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part + 1));
    complements[part] = _mm_cmpeq_epi8(_mm_xor_si128(first[part], second), ones);
  }
  const __m128i any = _mm_or_si128(_mm_or_si128(complements[0], complements[1]),
                                   _mm_or_si128(complements[2], complements[3]));
  if (_mm_movemask_epi8(any) == 0) {
    return 0;
  }
  std::uint64_t pairs = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i starts = _mm_cmpeq_epi8(first[part], _mm_set1_epi8(static_cast<char>(0xAA)));
    if constexpr (kWithClockRecords) {
      starts = _mm_or_si128(starts, _mm_cmpeq_epi8(first[part], _mm_set1_epi8(0x54)));
    }
    const auto bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(starts, complements[part])));
    pairs |= static_cast<std::uint64_t>(bits) << (16 * part);
  }
  return pairs;
}
#else
template <bool kWithClockRecords>
std::uint64_t MarkerPairs(const std::uint8_t* from) {
  std::uint64_t pairs = 0;
  for (std::size_t index = 0; index < kBlockSize; ++index) {
    pairs |= static_cast<std::uint64_t>(IsMarkerPair<kWithClockRecords>(from + index)) << index;
  }
  return pairs;
}
#endif

// Hands over the structure whose marker pair is at `candidate`, if it is
// whole and sound; answers where the scan goes on.
template <bool kWithClockRecords>
const std::uint8_t* TakeStructureAt(const std::uint8_t* candidate, const std::uint8_t* end,
                                    TFrameSink& sink) {
  if (kWithClockRecords && candidate[0] == 0x54) {
    if (IsClockRecordAt(candidate, end)) {
      sink.OnClockRecord(candidate);
      return candidate + kClockRecordSize;
    }
    return candidate + 1;
  }
  if (IsCommandFrameAt(candidate, end)) {
    sink.OnCommandFrame(candidate);
    return candidate + kCommandFrameSize;
  }
  return candidate + 1;
}

// Passes the block at `block`, handing over the structures whose pairs are in
// it; answers where the scan goes on.
template <bool kWithClockRecords>
const std::uint8_t* ScanBlock(const std::uint8_t* block, const std::uint8_t* end,
                              TFrameSink& sink) {
  const std::uint8_t* position = block;
  for (std::uint64_t pairs = MarkerPairs<kWithClockRecords>(block); pairs != 0;
       pairs &= pairs - 1) {
    const std::uint8_t* at = block + std::countr_zero(pairs);
    if (at >= position) {
      position = TakeStructureAt<kWithClockRecords>(at, end, sink);
    }
  }
  return std::max(position, block + kBlockSize);
}

// After a miss at `candidate`: the position to go on from, past a block when
// this miss and the one before it stand close together.
template <bool kWithClockRecords>
const std::uint8_t* PassMiss(const std::uint8_t* candidate, const std::uint8_t*& lastMiss,
                             const std::uint8_t* end, TFrameSink& sink) {
  const bool dense = lastMiss != nullptr && candidate - lastMiss < kDenseDistance;
  lastMiss = candidate;
  const std::uint8_t* position = candidate + 1;
  if (dense && end - position > static_cast<std::ptrdiff_t>(kBlockSize)) {
    return ScanBlock<kWithClockRecords>(position, end, sink);
  }
  return position;
}

}  // namespace

void ScanMainDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink) {
  const std::uint8_t* const end = data + length;
  const std::uint8_t* position = data;
  const std::uint8_t* nextClock = FindByte(position, end, 0x54);
  const std::uint8_t* nextFrame = FindByte(position, end, 0xAA);
  const std::uint8_t* lastMiss = nullptr;
  for (;;) {
    if (nextClock < position) {
      nextClock = FindByte(position, end, 0x54);
    }
    if (nextFrame < position) {
      nextFrame = FindByte(position, end, 0xAA);
    }
    const std::uint8_t* candidate = std::min(nextClock, nextFrame);
    if (candidate == end) {
      return;
    }
    if (candidate == nextClock && IsClockRecordAt(candidate, end)) {
      sink.OnClockRecord(candidate);
      position = candidate + kClockRecordSize;
    } else if (candidate == nextFrame && IsCommandFrameAt(candidate, end)) {
      sink.OnCommandFrame(candidate);
      position = candidate + kCommandFrameSize;
    } else {
      position = PassMiss<true>(candidate, lastMiss, end, sink);
    }
  }
}

void ScanAuxDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink) {
  const std::uint8_t* const end = data + length;
  const std::uint8_t* position = data;
  const std::uint8_t* lastMiss = nullptr;
  for (;;) {
    const std::uint8_t* candidate = FindByte(position, end, 0xAA);
    if (candidate == end) {
      return;
    }
    if (IsCommandFrameAt(candidate, end)) {
      sink.OnCommandFrame(candidate);
      position = candidate + kCommandFrameSize;
    } else {
      position = PassMiss<false>(candidate, lastMiss, end, sink);
    }
  }
}

}  // namespace zarvik
