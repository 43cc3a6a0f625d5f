// Preloaded into matrix_demo to make closing standard output fail after the
// stream has been closed, as a network file system does when it reports a
// lost write only at close.  Every other stream closes as usual.
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

extern "C" int fclose(std::FILE *stream)
{
    using fclose_fn = int (*)(std::FILE *);
    static auto real_fclose = reinterpret_cast<fclose_fn>(dlsym(RTLD_NEXT, "fclose"));

    bool is_stdout = stream == stdout;
    int status = real_fclose(stream);
    if (is_stdout) {
        errno = EIO;
        return EOF;
    }
    return status;
}
