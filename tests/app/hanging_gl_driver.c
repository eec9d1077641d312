/* A GL driver that never finishes loading, as a wedged GPU's or a half-installed vendor
   stack's may not: its constructor blocks whoever loads it. */
#include <unistd.h>

__attribute__((constructor)) static void never_returns(void)
{
    for (;;)
        pause();
}
