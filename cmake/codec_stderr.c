/* The image codecs linked into the plug-in binaries (Debian's static libpng and libjpeg, compiled
   for executables) print their default messages through a direct reference to the C library's
   stderr, which a shared object cannot take from the C library. They get this hidden copy
   instead, set to the C library's stream before anything else in the binary runs. */
/* RTLD_DEFAULT is a GNU extension; older C libraries declare it only when asked. */
#define _GNU_SOURCE
#include <dlfcn.h>

struct _IO_FILE;
__attribute__ ((visibility ("hidden"))) struct _IO_FILE* stderr;

__attribute__ ((constructor (101))) static void mirravaneTakeStderr (void)
{
    struct _IO_FILE** real = (struct _IO_FILE**) dlsym (RTLD_DEFAULT, "stderr");
    if (real != 0)
        stderr = *real;
}
