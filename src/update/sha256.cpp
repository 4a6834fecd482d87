// FIPS 180-4. The whole blocks are hashed where they lie; only the tail
// with its padding is copied.
#include "zarvik/update/sha256.h"

#include <array>
#include <bit>
#include <cstdio>

namespace zarvik::update {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using TState = std::array<std::uint32_t, 8>;

// Folds one block into state. It reads exactly 64 bytes, which the caller must guarantee, and its
// 32-bit additions are meant to wrap.
void Compress(TState& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> words{};
  for (std::size_t index = 0; index < 16; ++index) {
    const std::uint8_t* at = block + index * 4;
    // Joined big-endian whatever the host's byte order: 61 62 63 80 gives 0x61626380. Widening
    // comes first so that the shifts work on unsigned values.
    words[index] = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 |
                   std::uint32_t{at[2]} << 8 | std::uint32_t{at[3]};
  }
  // A word draws on those 2, 7, 15 and 16 places back, so the table has to be filled in rising
  // order.
  for (std::size_t index = 16; index < 64; ++index) {
    const std::uint32_t before15 = words[index - 15];
    const std::uint32_t before2 = words[index - 2];
    const std::uint32_t sigma0 = std::rotr(before15, 7) ^ std::rotr(before15, 18) ^ (before15 >> 3);
    const std::uint32_t sigma1 = std::rotr(before2, 17) ^ std::rotr(before2, 19) ^ (before2 >> 10);
    words[index] = words[index - 16] + sigma0 + words[index - 7] + sigma1;
  }
  // A copy, not references: state must keep its old value for the addition after the rounds.
  auto [a, b, c, d, e, f, g, h] = state;
  for (std::size_t index = 0; index < 64; ++index) {
    const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t first = h + sum1 + choice + kRoundConstants[index] + words[index];
    const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    // Moved from h downwards so that each value is passed on before it is overwritten; only e and
    // a take newly computed values.
    h = g;
    g = f;
    f = e;
    e = d + first;
    d = c;
    c = b;
    b = a;
    a = first + sum0 + majority;
  }
  const TState added = {a, b, c, d, e, f, g, h};
  for (std::size_t index = 0; index < 8; ++index) {
    state[index] += added[index];
  }
}

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  TState state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Rounds down to whole blocks: 150 bytes give 128 and leave a tail of 22.
  const std::size_t whole = bytes.size() / 64 * 64;
  for (std::size_t offset = 0; offset < whole; offset += 64) {
    Compress(state, bytes.data() + offset);
  }
  // The tail, the 0x80 marker and the length in bits fill one or two blocks.
  std::array<std::uint8_t, 128> last{};
  const std::size_t tail = bytes.size() - whole;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), last.begin());
  last[tail] = 0x80;
  // Marker and length need 9 bytes after the tail: a tail of 55 just fits one block, 56 needs two.
  // Empty input still hashes one block.
  const std::size_t length = tail < 56 ? 64 : 128;
  const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
  for (std::size_t index = 0; index < 8; ++index) {
    // The length goes big-endian into the last 8 bytes: 3 input bytes are 24 bits, so the final
    // byte is 0x18. The gap after the marker is already zero.
    last[length - 1 - index] = static_cast<std::uint8_t>(bits >> (8 * index));
  }
  for (std::size_t offset = 0; offset < length; offset += 64) {
    Compress(state, last.data() + offset);
  }
  std::string hex;
  for (const std::uint32_t word : state) {
    // Eight digits and the terminator; padding with zeros keeps the result at 64 characters.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", word);
    hex += text;
  }
  return hex;
}

}  // namespace zarvik::update
