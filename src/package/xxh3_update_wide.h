/* The wider build of XXH3-128's streaming update (xxh3_update_wide.c);
 * it exists only where the build targets x86-64. `state` is an
 * XXH3_state_t. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void TarvexXxh3UpdateAvx2(void* state, const void* data, size_t size);

#ifdef __cplusplus
}
#endif
