// Small shared helpers: tolerant float and vector comparison, in-place shuffling and the
// computer opponent's names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/math.h"
#include "host/random.h"

namespace skyputt {

class Etc {
 public:
  static constexpr float EPSILON = 0.001f;

  // Equal when the values differ by less than EPSILON.
  static bool SameFloatComparison(float a, float b);
  // Equal when each component differs by less than EPSILON.
  static bool SameVector3Comparison(const host::Vec3& a, const host::Vec3& b);

  // For each position from iBegin to the last, swaps the entries at two positions each drawn
  // uniformly from iBegin to the last (shared random generator). Does nothing when iBegin is
  // negative or not below the array's length.
  template <class T>
  static void ShuffleArray(std::vector<T>& array, int iBegin) {
    const int n = static_cast<int>(array.size());
    if (iBegin < 0 || iBegin >= n) return;
    host::Random& rnd = host::sharedRandom();
    for (int i = iBegin; i < n; ++i) {
      const int a = rnd.range(iBegin, n);
      const int b = rnd.range(iBegin, n);
      using std::swap;
      swap(array[a], array[b]);
    }
  }

  // One of the 60 entries of computerNames(), drawn uniformly.
  static std::string RandomComputerName();
  // The 60-entry list ("Aiden" and "Caden" appear twice each).
  static const std::vector<std::string>& computerNames();
};

}  // namespace skyputt
