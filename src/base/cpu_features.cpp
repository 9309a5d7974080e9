/*
 * Answers each processor question from a function-local static, so the probe runs on the first
 * call and later calls return the stored result; the wider checks build on the narrower ones.
 */
#include "base/cpu_features.h"

#include "base/tricks.h"

namespace pelloran {

bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init();  // safe before static initialisers of other files have run
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }();
    return has;
#else
    return false;
#endif
}

bool cpu_has_vpclmul256() {
#if defined(__x86_64__)
    // cpu_has_avx2() comes first because it runs __builtin_cpu_init() before the other features
    // are asked about.
    static const bool has = cpu_has_avx2() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
    return has;
#else
    return false;
#endif
}

bool cpu_has_vpclmul512() {
#if defined(__x86_64__)
    static const bool has = cpu_has_vpclmul256() && __builtin_cpu_supports("avx512f");
    return has;
#else
    return false;
#endif
}

bool use_avx2() {
    static const bool use = cpu_has_avx2() && trick_on(Trick::avx2);
    return use;
}

}  // namespace pelloran
