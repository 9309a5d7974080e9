// The folded CRC 256 bits at a time; this file alone is compiled for AVX2 and
// VPCLMULQDQ (see CMakeLists.txt), and runs only where crc.cpp found them.
#include <immintrin.h>

#include "png/crc_fold.h"
#include "png/crc_fold_kernel.h"

namespace pelloran::png {

namespace {

struct Wide256 {
    using V = __m256i;
    static V load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(std::uint64_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
    static V from_u32(std::uint32_t x) { return _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(x))); }
    static V broadcast(std::uint64_t lo, std::uint64_t hi) {
        return _mm256_broadcastsi128_si256(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
    }
    static V fold(V x, V k, V data) {
        return _mm256_clmulepi64_epi128(x, k, 0x00) ^ _mm256_clmulepi64_epi128(x, k, 0x11) ^ data;
    }
};

}  // namespace

std::uint32_t crc32_fold256(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return fold::crc32<Wide256>(crc, p, n);
}

}  // namespace pelloran::png
