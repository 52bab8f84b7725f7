/* XXH3-128's streaming update built for a wider vector unit (AVX2): the
 * build compiles this file with that unit's compiler flags and
 * TARVEX_XXH3_UPDATE naming the function. The programs themselves stay
 * built for plain x86-64; payload_digest.cpp calls it only on a CPU (and
 * an operating system) that has the unit.
 * The state is the one every build of xxhash.h lays out alike, so any
 * update may follow any other on one state. */
#define XXH_INLINE_ALL
#define XXH_NO_INLINE_HINTS 0
#include <xxhash.h>

#include "package/xxh3_update_wide.h"

void TARVEX_XXH3_UPDATE(void* state, const void* data, size_t size) {
    XXH3_128bits_update((XXH3_state_t*)state, data, size);
}
