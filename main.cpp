/*
 * matrix_demo: multiplies a 2 x 3 matrix by a 3 x 2 matrix, and prints every
 * step on standard output.
 *
 * The captions are in Korean, in code page 949 bytes, because a Korean
 * Windows console expects those bytes.  Each caption is written as hex
 * escapes.  So every compiler writes the same bytes, whatever its execution
 * character set.  The comment above each caption shows it as text.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Dimensions: a rows x inner matrix times an inner x cols one.
constexpr int rows = 2;
constexpr int inner = 3;
constexpr int cols = 2;

// Prints one row of a matrix.  Each cell is right-aligned in four columns,
// with nothing between the cells.
static void show_row(const int *row, int n)
{
    for (int j = 0; j < n; j++)
        std::printf("%4d", row[j]);
    std::printf("\n");
}

// Multiplies a (rows x inner) by b (inner x cols), and prints each step.
//
// int (*a)[inner] is one pointer.  It points to a row of inner ints: a[i] is
// row i, and a[i][k] is one int in that row.  main passes its int [2][3]
// array as it is.  An array that is used as a value decays to a pointer to
// its first element, and the first element of a two-dimensional array is
// its first row.  The row length is part of the type, so a[i] steps over a
// whole row.  The number of rows is not part of the type, so both sides must
// know it.  The parentheses matter: int *a[inner] would be an array of inner
// pointers to int.  The matrix holds ints, not pointers.
//
// Returns a block from malloc that holds the product.  When there is no
// memory, it returns a null pointer, and prints nothing.  The caller owns
// the block, and must free it.
int *multiplication_matrices(int (*a)[inner], int (*b)[cols])
{
    // The block is rows * cols ints in one line, row after row.  malloc knows
    // nothing of rows, so the code finds element (i, j) itself, at
    // c[(i * cols) + j].  In the caption, c[][] names the matrix in the
    // block.  It is not the type of c.
    int *c = static_cast<int *>(std::malloc(rows * cols * sizeof *c));
    if (c == nullptr)
        return nullptr;

    // multiplication_matrices 값 입력
    std::printf("multiplication_matrices \xB0\xAA \xC0\xD4\xB7\xC2\n");

    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            int sum = 0;
            int k; // outside the loop, so that it can be printed after the loop
            for (k = 0; k < inner; k++) {
                sum += a[i][k] * b[k][j];
                std::printf("[%d, %d]\n", a[i][k], b[k][j]);
            }
            c[(i * cols) + j] = sum;
            // The loop ended when k reached inner, so k is always 3 here.
            // k counts the pairs that were added.  It is not the index of
            // the last pair.
            std::printf("[%d,%d,%d] %d\n", i, j, k, sum);
        }
    }

    // multiplication_matrices c출력
    std::printf("multiplication_matrices c\xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < rows; i++)
        show_row(c + (i * cols), cols);
    // The address is printed with uintptr_t and PRIxPTR, not with %p.  What
    // %p prints differs between C libraries: some add 0x, some fill with
    // zeros, some use capital letters.  This way, the address is plain
    // lowercase hex everywhere.
    // c[][]   주소  [<address in hex>]
    std::printf("c[][]   \xC1\xD6\xBC\xD2  [%" PRIxPTR "]\n", reinterpret_cast<std::uintptr_t>(c));
    return c;
}

// Flushes and closes standard output.  Returns status, or EXIT_FAILURE if
// some of the output was lost.
//
// Every exit goes through here, because standard output is checked only
// once, at the end.  A write error (a full disk, a closed stdout) shows in
// one of three places:
// - in the stream's error flag, which an earlier write has set;
// - in the flush, when the last buffered text is written;
// - on some file systems, only in the close.
static int close_stdout(int status)
{
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int err = errno; // the reason for the first failure: fclose may change errno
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
    // the block that the function calls c.  Only the pointer to the block is
    // returned, so p holds the same address.  Now main owns the block.
    int *p = multiplication_matrices(first, second);
    if (p == nullptr) {
        std::fprintf(stderr, "matrix_demo: out of memory\n");
        return close_stdout(EXIT_FAILURE);
    }

    // int * p 주소  [<address in hex>], printed as above
    std::printf("int * p \xC1\xD6\xBC\xD2  [%" PRIxPTR "]\n", reinterpret_cast<std::uintptr_t>(p));
    // multiplication_matrices p출력
    std::printf("multiplication_matrices p\xC3\xE2\xB7\xC2\n");
    for (int i = 0; i < rows; i++)
        show_row(p + (i * cols), cols);
    std::free(p);

    return close_stdout(EXIT_SUCCESS);
}
