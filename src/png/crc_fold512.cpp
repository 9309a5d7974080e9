// The folded CRC 512 bits at a time; this file alone is compiled for AVX-512F and
// VPCLMULQDQ (see CMakeLists.txt), and runs only where crc.cpp found them.
#include <immintrin.h>

#include "png/crc_fold.h"
#include "png/crc_fold_kernel.h"

namespace pelloran::png {

namespace {

struct Wide512 {
    using V = __m512i;
    static V load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static void store(std::uint64_t* p, V v) { _mm512_store_si512(p, v); }
    static V from_u32(std::uint32_t x) { return _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(x)), 0); }
    static V broadcast(std::uint64_t lo, std::uint64_t hi) {
        const auto l = static_cast<long long>(lo), h = static_cast<long long>(hi);
        return _mm512_set_epi64(h, l, h, l, h, l, h, l);
    }
    static V fold(V x, V k, V data) {
        return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                         data, 0x96);  // a ^ b ^ c in one instruction
    }
};

}  // namespace

std::uint32_t crc32_fold512(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    return fold::crc32<Wide512>(crc, p, n);
}

}  // namespace pelloran::png
