// random: splitmix64, a generator whose output these few lines fix, so that a seed gives the same
// novel or the same routes on every platform and standard library (the standard distributions do
// not). For benchmarks, generated novels and random play; nothing here is for secrets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kab {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

}  // namespace kab
