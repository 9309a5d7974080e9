// What the processor offers beyond the baseline, probed once for the whole program.
#pragma once

namespace pelloran {

// The processor has AVX2 (with POPCNT, which the AVX2 paths also use).
bool cpu_has_avx2();

// The processor has VPCLMULQDQ, for the CRC folded 256 bits at a time (with AVX2) or 512
// (with AVX-512F).
bool cpu_has_vpclmul256();
bool cpu_has_vpclmul512();

// cpu_has_avx2(), unless the avx2 trick is switched off (base/tricks.h): what the paths
// chosen at run time ask.
bool use_avx2();

}  // namespace pelloran
