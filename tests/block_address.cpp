// Preloaded into matrix_demo to tell the check the address of the 16-byte
// block that carries the product: it writes it, in lowercase hex, to the
// file "block" in the working directory.  The check can then see that the
// address printed is the block's own, whole, and not just equal on both
// lines.  Every request is served by the C library's own allocator.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

extern "C" void *__libc_malloc(std::size_t size);

// Only open and write here: stdio could call malloc again.
static void tell(std::uintptr_t address)
{
    char text[2 * sizeof address + 1];
    char *end = text + sizeof text;
    char *p = end;
    *--p = '\n';
    do {
        *--p = "0123456789abcdef"[address % 16];
        address /= 16;
    } while (address != 0);
    int fd = open("block", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        (void)!write(fd, p, static_cast<std::size_t>(end - p));
        close(fd);
    }
}

extern "C" void *malloc(std::size_t size)
{
    void *block = __libc_malloc(size);
    if (size == 4 * sizeof(int) && block != nullptr)
        tell(reinterpret_cast<std::uintptr_t>(block));
    return block;
}
