// Preloaded into matrix_demo to refuse the 16-byte block that carries the
// product, as a heap that has run dry would.  Every other request goes to
// the C library's own allocator.
#include <cerrno>
#include <cstddef>

extern "C" void *__libc_malloc(std::size_t size);

extern "C" void *malloc(std::size_t size)
{
    if (size == 4 * sizeof(int)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
