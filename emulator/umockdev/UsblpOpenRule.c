/* The kernel printer driver's rule for its device file, for programs that
 * run against a umockdev testbed: one open at a time. Preloaded before
 * libumockdev-preload.so.0 (ApplyUmockdevEnvironment). While a print job
 * holds /dev/usb/lpN (the testbed's usblp/lpN.held says so, SysfsMirror
 * keeps it), an open of it fails with EBUSY, as the driver's does; every
 * other open goes on to umockdev's preload, which finds the testbed's file. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int HeldByAJob(const char* path)
{
    static const char folder[] = "/dev/usb/";
    if (strncmp(path, folder, sizeof folder - 1) != 0 || strncmp(path + sizeof folder - 1, "lp", 2) != 0)
        return 0;
    const char* root = getenv("UMOCKDEV_DIR");
    if (!root)
        return 0;
    char marker[4096];
    int length = snprintf(marker, sizeof marker, "%s/usblp/%s.held", root, path + sizeof folder - 1);
    if (length < 0 || (size_t)length >= sizeof marker)
        return 0;
    int saved = errno;
    int held = access(marker, F_OK) == 0;
    errno = saved;
    return held;
}

typedef int (*OpenFunction)(const char*, int, ...);

static OpenFunction Next(const char* name)
{
    OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, name);
    if (!next) {
        fprintf(stderr, "usblp open rule: no %s after it\n", name);
        abort();
    }
    return next;
}

#define OPEN_UNDER_THE_RULE(name)                                    \
    int name(const char* path, int flags, ...)                       \
    {                                                                \
        static OpenFunction next;                                    \
        mode_t mode = 0;                                             \
        if (flags & (O_CREAT | O_TMPFILE)) {                         \
            va_list arguments;                                       \
            va_start(arguments, flags);                              \
            mode = va_arg(arguments, mode_t);                        \
            va_end(arguments);                                       \
        }                                                            \
        if (HeldByAJob(path)) {                                      \
            errno = EBUSY;                                           \
            return -1;                                               \
        }                                                            \
        if (!next)                                                   \
            next = Next(#name);                                      \
        return next(path, flags, mode);                              \
    }

OPEN_UNDER_THE_RULE(open)
OPEN_UNDER_THE_RULE(open64)
