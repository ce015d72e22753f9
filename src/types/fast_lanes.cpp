// The choice of the lane form: the processor's vector units, limited by a setting, and the
// calls into the form chosen.
#include "types/fast_lanes.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace kal {

namespace {

VectorUnit processor_vector_unit() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    return VectorUnit::Avx512;
  if (__builtin_cpu_supports("avx2")) return VectorUnit::Avx2;
#endif
  return VectorUnit::Generic;
}

}  // namespace

VectorUnit vector_unit_for(const char* setting) {
  const VectorUnit best = processor_vector_unit();
  // Without vector units the portable lanes are no faster than the per-pixel routine, which
  // stays the default there; they are chosen by name only.
  if (setting == nullptr || setting[0] == '\0')
    return best == VectorUnit::Generic ? VectorUnit::None : best;
  struct Named {
    const char* name;
    VectorUnit unit;
  };
  constexpr Named NAMES[] = {{"off", VectorUnit::None},
                             {"scalar", VectorUnit::None},
                             {"generic", VectorUnit::Generic},
                             {"avx2", VectorUnit::Avx2},
                             {"avx512", VectorUnit::Avx512}};
  for (const Named& n : NAMES)
    if (std::strcmp(setting, n.name) == 0) return n.unit < best ? n.unit : best;
  return VectorUnit::None;
}

VectorUnit configured_vector_unit() {
  const std::optional<std::string> v = env_value("KALEIDON_VECTOR");
  return vector_unit_for(v ? v->c_str() : nullptr);
}

bool run_float_lanes(VectorUnit unit, const FastLaneParams& p, const FloatLanes& l) {
  switch (unit) {
    case VectorUnit::Avx512:
      return float_lanes_avx512(p, l);
    case VectorUnit::Avx2:
      return float_lanes_avx2(p, l);
    default:
      return float_lanes_generic(p, l);
  }
}

bool run_fixed_lanes(VectorUnit unit, const FastLaneParams& p, const FixedLanes& l) {
  switch (unit) {
    case VectorUnit::Avx512:
      return fixed_lanes_avx512(p, l);
    case VectorUnit::Avx2:
      return fixed_lanes_avx2(p, l);
    default:
      return fixed_lanes_generic(p, l);
  }
}

}  // namespace kal
