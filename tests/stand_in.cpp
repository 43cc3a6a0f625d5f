// Stands in for matrix_demo with one fault planted, so that each check is
// seen to fail on the fault it is there to catch.  It writes the transcript
// (expected.txt, made into transcript.cpp) as matrix_demo would, with the
// fault its argument names, and nothing else wrong.  Each fault below is
// planted in a right run, or, where it says so, in a run that found no
// memory for the product.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

extern const char transcript[];

static const char *const faults[] = {
    "unreported",        // nothing planted: a write that failed goes unreported
    "failure_status",    // status 1
    "stderr_note",       // a line on stderr
    "stderr_unfinished", // a line on stderr, without its line end
    "wrong_reason",      // no memory, reported in other words
    "carries_on",        // no memory, and the whole transcript written all the same
    "wrong_sum",         // 139 written as 138
    "no_last_line_end",  // the last line without its line end
    "nul_tail",          // more after the transcript: a NUL byte and a line of text
    "other_eol",         // CR LF line ends, or on Windows LF alone
    "addresses_differ",  // the two addresses differ
    "leading_zero",      // the address with a leading zero
    "long_address",      // an address of more digits than a pointer has
    "stack_address",     // the address of the pointer, not of the block it points to
    "no_malloc",         // the product in an array on the stack, not a malloc'ed block
    "waits",             // waits for a key before it writes
};

// Writes an address into text as matrix_demo shows one: lowercase hex.
static void show(char *text, std::size_t size, const void *address)
{
    std::snprintf(text, size, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
}

int main(int argc, char **argv)
{
    const char *fault = argc == 2 ? argv[1] : "";
    bool known = false;
    for (const char *name : faults)
        known = known || std::strcmp(fault, name) == 0;
    if (!known) {
        std::fprintf(stderr, "stand_in: '%s' is not one of the faults it plants\n", fault);
        return 2;
    }
    auto is = [fault](const char *name) { return std::strcmp(fault, name) == 0; };

    // Any lowercase hex that a pointer can hold will do for a right run.
    char address[2][40] = {"a5b0", "a5b0"};
    int *block = nullptr;
    int product[4] = {};
    if (is("addresses_differ")) {
        std::strcpy(address[1], "a5c0");
    } else if (is("leading_zero")) {
        std::strcpy(address[0], "0a5b0");
        std::strcpy(address[1], "0a5b0");
    } else if (is("long_address")) {
        std::memset(address[0], '0', 2 * sizeof(void *) + 1);
        address[0][0] = '1';
        std::strcpy(address[1], address[0]);
    } else if (is("stack_address")) {
        block = static_cast<int *>(std::malloc(sizeof product));
        show(address[0], sizeof address[0], &block);
        show(address[1], sizeof address[1], &block);
    } else if (is("no_malloc")) {
        show(address[0], sizeof address[0], product);
        show(address[1], sizeof address[1], product);
    }

    if (is("waits"))
        std::getchar();
    const char *eol = "\n";
    if (is("other_eol")) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY); // LF goes out as it is, not as CR LF
#else
        eol = "\r\n";
#endif
    }
    // A run with no memory writes the operands (lines 1 to 7) alone.
    bool no_memory = is("wrong_reason") || is("carries_on");
    int lines = no_memory && !is("carries_on") ? 7 : -1; // -1: all of them
    int addresses = 0;
    for (const char *line = transcript; *line != '\0' && lines != 0; lines--) {
        const char *end = std::strchr(line, '\n');
        const char *mark = std::strstr(line, "[ADDRESS]");
        if (is("wrong_sum") && std::strncmp(line, "[1,0,3] 139\n", 12) == 0) {
            std::fputs("[1,0,3] 138", stdout);
        } else if (mark != nullptr && mark < end) {
            std::fwrite(line, 1, static_cast<std::size_t>(mark - line), stdout);
            std::printf("[%s]", address[addresses++]);
        } else {
            std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
        }
        line = end + 1;
        if (*line != '\0' || !is("no_last_line_end"))
            std::fputs(eol, stdout);
    }
    if (is("nul_tail"))
        std::fwrite("\0more text\n", 1, 11, stdout);

    if (no_memory)
        std::fputs(is("wrong_reason") ? "matrix_demo: no memory\n" : "matrix_demo: out of memory\n",
                   stderr);
    if (is("stderr_note"))
        std::fputs("matrix_demo: done\n", stderr);
    if (is("stderr_unfinished"))
        std::fputs("matrix_demo: done", stderr);
    std::free(block);
    return no_memory || is("failure_status") ? EXIT_FAILURE : EXIT_SUCCESS;
}
