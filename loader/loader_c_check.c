/* SPDX-License-Identifier: MIT */
/* Compiled as C in every build, so that loader.h stays usable from C. */
#include "loader/loader.h"

LoadStatus loaderCCheckStatus(void);

LoadStatus loaderCCheckStatus(void)
{
    const char* (*start)(const char*, const char*) = setParameters;
    int32_t (*reset)(void) = resetHalfkayDevice;
    (void)start;
    (void)reset;
    return getLoadStatus() == LOAD_STATUS_SUCCESS ? LOAD_STATUS_SUCCESS : LOAD_STATUS_IDLE;
}
