/*
 * matrix_demo: multiplies a 2 x 3 matrix by a 3 x 2 one and narrates every
 * step on standard output.
 *
 * The captions are Korean and are written as code page 949 bytes, the way a
 * Korean Windows console expects them.  They are spelled out as hex escapes
 * so that every compiler emits the same bytes whatever its execution
 * character set; the comment above each one shows the caption as text.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Dimensions: a rows x inner matrix times an inner x cols one.
constexpr int rows = 2;
constexpr int inner = 3;
constexpr int cols = 2;

// Writes one row of a matrix: each cell right-aligned in four columns,
// nothing between cells.
static void show_row(const int *row, int n)
{
    for (int j = 0; j < n; j++)
        std::printf("%4d", row[j]);
    std::printf("\n");
}

// Multiplies a (rows x inner) by b (inner x cols) and narrates each step.
//
// int (*a)[inner] is one pointer, to a row of inner ints: a[i] is row i and
// a[i][k] one int in it.  main passes its int [2][3] array as it is: an
// array used as a value decays to a pointer to its first element, and the
// first element of a two-dimensional array is its first row.  The row length
// is part of the type, so a[i] steps a whole row; the number of rows is not,
// so both sides must know it.  The parentheses matter: int *a[inner] would
// be an array of inner pointers to int, which the matrix is not.
//
// Returns a malloc'ed block holding the product, or a null pointer when no
// memory could be had (nothing is written then).  The caller owns the block
// and must free it.
int *multiplication_matrices(int (*a)[inner], int (*b)[cols])
{
    // One flat run of rows * cols ints, row after row.  malloc knows nothing
    // of rows, so element (i, j) is found by hand at c[(i * cols) + j]; the
    // caption's c[][] names the matrix the block holds, not its type.
    int *c = static_cast<int *>(std::malloc(rows * cols * sizeof *c));
    if (c == nullptr)
        return nullptr;

    // multiplication_matrices 값 입력
    std::printf("multiplication_matrices \xB0\xAA \xC0\xD4\xB7\xC2\n");

    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            int sum = 0;
            int k; // declared out here to be shown after its loop
            for (k = 0; k < inner; k++) {
                sum += a[i][k] * b[k][j];
                std::printf("[%d, %d]\n", a[i][k], b[k][j]);
            }
            c[(i * cols) + j] = sum;
            // The loop ended when k reached inner, so k always reads 3 here:
            // it counts the factors summed, it is not the last one's index.
            std::printf("[%d,%d,%d] %d\n", i, j, k, sum);
        }
    }

    // multiplication_matrices c출력
    std::printf("multiplication_matrices c\xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < rows; i++)
        show_row(c + (i * cols), cols);
    // The address goes through uintptr_t and PRIxPTR, not %p: what %p
    // writes differs between C libraries (some add 0x, some pad with zeros
    // or use capitals); this is the same plain lowercase hex everywhere.
    // c[][]   주소  [<address in hex>]
    std::printf("c[][]   \xC1\xD6\xBC\xD2  [%" PRIxPTR "]\n", reinterpret_cast<std::uintptr_t>(c));
    return c;
}

// Flushes and closes standard output, and returns status, or EXIT_FAILURE
// if any of the transcript was lost.  Every exit comes through here, as
// standard output is checked once, at the end: a write error (a full disk, a
// closed stdout) has set the stream's error flag by now, or shows when the
// last of the buffered text goes out, or, on some file systems, only when
// the file is closed.
static int close_stdout(int status)
{
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int err = errno; // the first failure's reason: fclose may change errno
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        err = errno;
    }
    if (failed) {
        errno = err;
        std::perror("matrix_demo: standard output");
        return EXIT_FAILURE;
    }
    return status;
}

int main()
{
    int first[rows][inner] = {{1, 2, 3}, {4, 5, 6}};
    int second[inner][cols] = {{7, 8}, {9, 10}, {11, 12}};

    // 첫번째 행렬 - 출력
    std::printf("\xC3\xB9\xB9\xF8\xC2\xB0 \xC7\xE0\xB7\xC4 - \xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < rows; i++)
        show_row(first[i], inner);
    // 두번째 행렬 - 출력
    std::printf("\xB5\xCE\xB9\xF8\xC2\xB0 \xC7\xE0\xB7\xC4 - \xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < inner; i++)
        show_row(second[i], cols);

    // Each array goes in as a pointer to its first row.  What comes back is
    // the block the function called c: only the pointer to it was returned,
    // so p holds the same address, and main now owns the block.
    int *p = multiplication_matrices(first, second);
    if (p == nullptr) {
        std::fprintf(stderr, "matrix_demo: out of memory\n");
        return close_stdout(EXIT_FAILURE);
    }

    // int * p 주소  [<address in hex>], written as above
    std::printf("int * p \xC1\xD6\xBC\xD2  [%" PRIxPTR "]\n", reinterpret_cast<std::uintptr_t>(p));
    // multiplication_matrices p출력
    std::printf("multiplication_matrices p\xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < rows; i++)
        show_row(p + (i * cols), cols);
    std::free(p);

    return close_stdout(EXIT_SUCCESS);
}
