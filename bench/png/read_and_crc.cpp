// Side-by-side measurements behind choices of the reader: the CRC folded 512 and 256 bits at
// a time against libdeflate's (128 bits) and zlib's,
// the read() size, and reading against computing the CRC straight from a mapping, each over
// the same file in the page cache.
//   bench_png_read_and_crc FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/cpu_features.h"
#include "png/crc_fold.h"

namespace {

// Reads the whole file 11 times and returns the median time in seconds. Sorted, the middle is
// index 11 / 2 = 5, with five runs on either side, so a slow first run that has to fill the page
// cache doesn't set the result.
template <typename Crc>
double seconds_for(const char* path, std::size_t buffer_size, Crc crc) {
    std::vector<double> times;
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    for (int run = 0; run < 11; ++run) {
        const int fd = ::open(path, O_RDONLY);
        // The clock starts after the open and stops before the close, so neither is counted.
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t value = 0;
        // A read may return less than the buffer holds, so the CRC covers `got` bytes and carries
        // on from the value so far. End of file (0) and an error (-1) both end the loop.
        for (ssize_t got; (got = ::read(fd, buffer.get(), buffer_size)) > 0;)
            value = crc(value, buffer.get(), static_cast<std::size_t>(got));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(fd);
        if (value == 1) std::puts("");  // keeps the loop from being optimised away
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::uint32_t with_libdeflate(std::uint32_t crc, const char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}
std::uint32_t with_zlib(std::uint32_t crc, const char* data, std::size_t size) {
    // crc32_z takes a size_t length, where crc32 takes a 32-bit one. The CRC fits in 32 bits, so
    // the cast from uLong loses nothing.
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}
std::uint32_t no_crc(std::uint32_t crc, const char*, std::size_t);

// The CRC straight from a read-only mapping, in windows of `window` bytes, each mapped and
// then populated in the way `how` names: 0 not at all (faulted in as touched), 1
// MAP_POPULATE, 2 MADV_POPULATE_READ, 3 MADV_WILLNEED.
template <typename Crc>
double mapped_seconds(const char* path, std::size_t window, int how, Crc fold_or_not) {
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        const int fd = ::open(path, O_RDONLY);
        const auto start = std::chrono::steady_clock::now();
        struct stat status {};
        ::fstat(fd, &status);
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        std::uint32_t value = 0;
        for (std::size_t at = 0; at < size; at += window) {
            // The last window is cut to what is left: 10 MiB in 4 MiB windows maps 4, 4 and 2.
            // Touching pages wholly past the end of the file would raise SIGBUS.
            const std::size_t length = std::min(window, size - at);
            // mmap needs a page-aligned offset, and `at` moves by `window`, so `window` must be a
            // multiple of the page size.
            void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | (how == 1 ? MAP_POPULATE : 0), fd,
                               static_cast<off_t>(at));
            // A failed mapping gives up the whole measurement; main prints the -1 as -1000.0 ms.
            if (map == MAP_FAILED) return -1;
#ifdef MADV_POPULATE_READ
            // Where the headers lack this flag, or the kernel refuses it, the pages fault in as
            // touched and the figure measures the same as `how` 0.
            if (how == 2) ::madvise(map, length, MADV_POPULATE_READ);
#endif
            if (how == 3) ::madvise(map, length, MADV_WILLNEED);
            value = fold_or_not(value, static_cast<const char*>(map), length);
            ::munmap(map, length);
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(fd);
        if (value == 1) std::puts("");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The fold is a template argument, so each one becomes a plain function with the signature the
// timing templates call.
template <std::uint32_t (*fold)(std::uint32_t, const unsigned char*, std::size_t)>
std::uint32_t with_fold(std::uint32_t crc, const char* data, std::size_t size) {
    // Short pieces, such as the tail of a file, go to libdeflate. Both must compute the same CRC,
    // since either may continue from the other's value.
    if (size < pelloran::png::crc_fold_min_bytes) return libdeflate_crc32(crc, data, size);
    return fold(crc, reinterpret_cast<const unsigned char*>(data), size);
}

// The CRC alone, over one 256 KiB buffer (in the processor's cache) again and again, as
// many bytes as the file has.
template <typename Crc>
double in_cache_seconds(std::size_t total, Crc crc) {
    std::vector<char> buffer(256 << 10, 'x');
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t value = 0;
        // Whole buffers only, so the total is rounded up: 600 KiB takes three passes, 768 KiB.
        for (std::size_t done = 0; done < total; done += buffer.size()) value = crc(value, buffer.data(), buffer.size());
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (value == 1) std::puts("");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The value stays 0, so seconds_for times the reads alone.
std::uint32_t no_crc(std::uint32_t crc, const char*, std::size_t) { return crc; }
// One byte of every page: what faulting the mapping in costs by itself.
std::uint32_t touch(std::uint32_t crc, const char* data, std::size_t size) {
    // Adding the byte to the result keeps the load from being dropped; an 8 MiB window takes 2048
    // of them.
    for (std::size_t at = 0; at < size; at += 4096) crc += static_cast<unsigned char>(data[at]);
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_png_read_and_crc FILE\n");
        return 2;
    }
    const char* path = argv[1];
    const double deflate = seconds_for(path, 256 << 10, with_libdeflate);
    const double zlib = seconds_for(path, 256 << 10, with_zlib);
    const double bare = seconds_for(path, 256 << 10, no_crc);
    std::printf("read+CRC, 256 KiB reads: libdeflate %.1f ms, zlib %.1f ms (zlib/libdeflate %.2fx), "
                "read alone %.1f ms\n", deflate * 1e3, zlib * 1e3, zlib / deflate, bare * 1e3);
    struct stat status {};
    ::stat(path, &status);
    const auto total = static_cast<std::size_t>(status.st_size);
    std::printf("CRC of as many bytes in cache, libdeflate %.1f ms", in_cache_seconds(total, with_libdeflate) * 1e3);
    // The processor is asked first, because running a fold it has no instructions for would kill
    // the program.
    if (pelloran::cpu_has_vpclmul256())
        std::printf(", folded 256 bits %.1f ms", in_cache_seconds(total, with_fold<pelloran::png::crc32_fold256>) * 1e3);
    if (pelloran::cpu_has_vpclmul512())
        std::printf(", folded 512 bits %.1f ms", in_cache_seconds(total, with_fold<pelloran::png::crc32_fold512>) * 1e3);
    // Ends the in-cache line, then repeats the libdeflate time already measured so that the folded
    // ones stand beside it.
    std::printf("\nread+CRC, 256 KiB reads: libdeflate %.1f ms", deflate * 1e3);
    if (pelloran::cpu_has_vpclmul256())
        std::printf(", folded 256 bits %.1f ms", seconds_for(path, 256 << 10, with_fold<pelloran::png::crc32_fold256>) * 1e3);
    if (pelloran::cpu_has_vpclmul512())
        std::printf(", folded 512 bits %.1f ms", seconds_for(path, 256 << 10, with_fold<pelloran::png::crc32_fold512>) * 1e3);
    std::printf("\n");
    std::printf("read+libdeflate CRC by read size:");
    for (std::size_t kib : {64, 128, 256, 1024, 4096})
        std::printf(" %zu KiB %.1f ms;", kib, seconds_for(path, kib << 10, with_libdeflate) * 1e3);
    std::printf("\n");
    std::printf("CRC from a mapping by window (none / MAP_POPULATE / MADV_POPULATE_READ / MADV_WILLNEED):");
    // The last window is 1 GiB, which maps a smaller file in one piece. Each window size costs 4 x
    // 11 = 44 passes over the file.
    for (std::size_t kib : {256, 1024, 2048, 4096, 8192, 16384, 1 << 20})
        std::printf(" %zu KiB %.1f / %.1f / %.1f / %.1f ms;", kib, mapped_seconds(path, kib << 10, 0, with_libdeflate) * 1e3,
                    mapped_seconds(path, kib << 10, 1, with_libdeflate) * 1e3, mapped_seconds(path, kib << 10, 2, with_libdeflate) * 1e3,
                    mapped_seconds(path, kib << 10, 3, with_libdeflate) * 1e3);
    std::printf("\n");
    if (pelloran::cpu_has_vpclmul512())
        std::printf("CRC from 8 MiB mapped windows: libdeflate %.1f ms, folded 512 bits %.1f ms, touch alone %.1f ms\n",
                    mapped_seconds(path, 8 << 20, 0, with_libdeflate) * 1e3,
                    mapped_seconds(path, 8 << 20, 0, with_fold<pelloran::png::crc32_fold512>) * 1e3,
                    mapped_seconds(path, 8 << 20, 0, touch) * 1e3);
    return 0;
}
