// Preloaded, as run32.so, into the shell that runs a page's commands, so that
// a 32-bit x86 program they start runs on any machine: natively where the
// machine can run it, under qemu-i386 where it says "Exec format error".
// The shell's pipelines and subshells are forks of it and keep this library;
// the programs it starts do not get it: a 32-bit loader would refuse it with
// a message of its own, and AddressSanitizer's runtime must come first.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using execve_t = int (*)(const char *, char *const[], char *const[]);

static bool is_elf32(const char *path)
{
    unsigned char head[5] = {};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool elf32 = read(fd, head, sizeof head) == sizeof head &&
                 std::memcmp(head, "\177ELF\1", sizeof head) == 0;
    close(fd);
    return elf32;
}

extern "C" int execve(const char *path, char *const argv[], char *const envp[])
{
    auto real = reinterpret_cast<execve_t>(dlsym(RTLD_NEXT, "execve"));
    std::vector<char *> env;
    for (char *const *e = envp; *e != nullptr; e++)
        if (std::strcmp(*e, "LD_PRELOAD=run32.so") != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    real(path, argv, env.data());
    int err = errno;
    if (err != ENOEXEC || !is_elf32(path)) {
        errno = err;
        return -1;
    }
    std::vector<char *> args{const_cast<char *>("qemu-i386"), const_cast<char *>(path)};
    for (char *const *a = argv[0] != nullptr ? argv + 1 : argv; *a != nullptr; a++)
        args.push_back(*a);
    args.push_back(nullptr);
    return execvpe("qemu-i386", args.data(), env.data());
}
