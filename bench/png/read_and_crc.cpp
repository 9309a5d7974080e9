// Side-by-side measurements behind choices of the reader: libdeflate's CRC against zlib's,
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

namespace {

template <typename Crc>
double seconds_for(const char* path, std::size_t buffer_size, Crc crc) {
    std::vector<double> times;
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    for (int run = 0; run < 11; ++run) {
        const int fd = ::open(path, O_RDONLY);
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t value = 0;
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
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}
// The CRC straight from a read-only mapping, in windows of `window` bytes, each mapped and
// then populated in the way `how` names: 0 not at all (faulted in as touched), 1
// MAP_POPULATE, 2 MADV_POPULATE_READ, 3 MADV_WILLNEED.
double mapped_seconds(const char* path, std::size_t window, int how) {
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        const int fd = ::open(path, O_RDONLY);
        const auto start = std::chrono::steady_clock::now();
        struct stat status {};
        ::fstat(fd, &status);
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        std::uint32_t value = 0;
        for (std::size_t at = 0; at < size; at += window) {
            const std::size_t length = std::min(window, size - at);
            void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | (how == 1 ? MAP_POPULATE : 0), fd,
                               static_cast<off_t>(at));
            if (map == MAP_FAILED) return -1;
#ifdef MADV_POPULATE_READ
            if (how == 2) ::madvise(map, length, MADV_POPULATE_READ);
#endif
            if (how == 3) ::madvise(map, length, MADV_WILLNEED);
            value = libdeflate_crc32(value, map, length);
            ::munmap(map, length);
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(fd);
        if (value == 1) std::puts("");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::uint32_t no_crc(std::uint32_t crc, const char*, std::size_t) { return crc; }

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
    std::printf("read+libdeflate CRC by read size:");
    for (std::size_t kib : {64, 128, 256, 1024, 4096})
        std::printf(" %zu KiB %.1f ms;", kib, seconds_for(path, kib << 10, with_libdeflate) * 1e3);
    std::printf("\n");
    std::printf("CRC from a mapping by window (none / MAP_POPULATE / MADV_POPULATE_READ / MADV_WILLNEED):");
    for (std::size_t kib : {256, 1024, 2048, 4096, 8192, 16384, 1 << 20})
        std::printf(" %zu KiB %.1f / %.1f / %.1f / %.1f ms;", kib, mapped_seconds(path, kib << 10, 0) * 1e3,
                    mapped_seconds(path, kib << 10, 1) * 1e3, mapped_seconds(path, kib << 10, 2) * 1e3,
                    mapped_seconds(path, kib << 10, 3) * 1e3);
    std::printf("\n");
    return 0;
}
