/*
 * Compares floats and vectors with a tolerance and draws opponent names at random from a fixed
 * list.
 */
#include "core/etc.h"

#include <cmath>

namespace skyputt {

bool Etc::SameFloatComparison(float a, float b) {
  // A NaN input or two equal infinities give false, since the difference is then NaN.
  return std::fabs(a - b) < EPSILON;
}

bool Etc::SameVector3Comparison(const host::Vec3& a, const host::Vec3& b) {
  return SameFloatComparison(a.x, b.x) && SameFloatComparison(a.y, b.y) &&
         SameFloatComparison(a.z, b.z);
}

const std::vector<std::string>& Etc::computerNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = {
      "Sophia", "Aiden",  "Emma",   "Aiden",  "Olivia", "Liam",   "Ava",   "Lucas",  "Mia",
      "Noah",   "Zoe",    "Mason",  "Lily",   "Ethan",  "Emily",  "Caden", "Chloe",  "Caden",
      "Logan",  "Avery",  "Jack",   "Layla",  "Luke",   "Harper", "James", "Ella",   "Jayce",
      "Amelia", "Caleb",  "Riley",  "Aria",   "Carter", "Hailey", "Ryan",  "Hannah", "Oliver",
      "Evelyn", "Daniel", "Adalyn", "Henry",  "Ellie",  "Owen",   "Nora",  "Dylan",  "Grace",
      "Isaac",  "Anna",   "Wyatt",  "Sarah",  "Andrew", "Leah",   "Josha", "Kylie",  "Eli",
      "Mila",   "Claire", "David",  "Samuel", "Evan",   "Gavin"};
  return names;
}

std::string Etc::RandomComputerName() {
  const auto& names = computerNames();
  // The upper bound is exclusive; a name listed twice is drawn 2 times in 60.
  return names[host::sharedRandom().range(0, static_cast<int>(names.size()))];
}

}  // namespace skyputt
