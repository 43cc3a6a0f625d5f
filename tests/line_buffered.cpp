// Preloaded into matrix_demo to line-buffer its standard output, as the C
// library does for a terminal.  Each line then goes out as it ends: on a
// full disk each write fails as it goes, and sets the stream's error flag,
// and the last flush finds nothing left to fail on.
#include <cstdio>

__attribute__((constructor)) static void line_buffer_stdout()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}
