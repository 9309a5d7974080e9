// Heap buffers that start on a page boundary, for data the kernel copies to or from
// (read, pread, write). The kernel copies with `rep movsb`, which on the AMD EPYC we measure
// on ran about 7x slower when the buffer began 16 bytes past a page boundary, where malloc
// puts large blocks, than on the boundary: 37 ms instead of 5 ms for a pread of 55 MB from
// the page cache in 128 KiB pieces.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace pelloran {

struct PageBufferDelete {
    void operator()(char* data) const { ::operator delete[](data, std::align_val_t{4096}); }
};
using PageBuffer = std::unique_ptr<char[], PageBufferDelete>;

inline PageBuffer make_page_buffer(std::size_t size) {
    return PageBuffer(static_cast<char*>(::operator new[](size, std::align_val_t{4096})));
}

}  // namespace pelloran
