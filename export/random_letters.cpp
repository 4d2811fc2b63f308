/*
 * Supplies the 32-bit values behind random letters and maps each onto a range. A FastCounter is a
 * caller's function, a seeded Mersenne Twister from SeededRandomNumbers, or, when empty,
 * ReadFastCounter. RandomInRange draws one value per call, and RandomLetters makes one or two
 * calls per letter.
 */
#include "export/random_letters.h"

#include <chrono>
#include <memory>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace varnelo {

uint32_t ReadFastCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<uint32_t>(__rdtsc());
#else
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(ticks);
#endif
}

FastCounter SeededRandomNumbers() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(),
                     device(), device(), device(), device()};
  // The generator sits behind a shared_ptr, so every copy of the returned function draws from one
  // sequence.
  auto generator = std::make_shared<std::mt19937>(seed);
  return [generator] { return static_cast<uint32_t>((*generator)()); };
}

int32_t RandomInRange(int32_t low, int32_t high, const FastCounter& counter) {
  if (high < low) return 0;
  uint32_t x = counter ? counter() : ReadFastCounter();
  // This wraps modulo 2^32. For RandomInRange(97, 122) and x = 1: v = 30, n = 26, offset 4, giving
  // 101, "e".
  uint32_t v = x * 23u + 7u;
  // For the full 32-bit range n wraps to 0; every value is then in range, so
  // v is used as it is instead of dividing by zero.
  uint32_t n = static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u;
  uint32_t offset = n == 0 ? v : v % n;
  return static_cast<int32_t>(static_cast<uint32_t>(low) + offset);
}

std::string RandomLetters(int count, int letterCase, const FastCounter& counter) {
  std::string letters;
  if (count < 1) return letters;
  letters.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // For a mixed case, each letter spends one counter value on its case and one on the letter.
    bool lower = letterCase == 0 || (letterCase != 1 && RandomInRange(1, 2, counter) == 1);
    int32_t code = lower ? RandomInRange(97, 122, counter) : RandomInRange(65, 90, counter);
    letters.push_back(static_cast<char>(code));
  }
  return letters;
}

}  // namespace varnelo
