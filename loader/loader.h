/* SPDX-License-Identifier: MIT */
/*
 * The firmware loader: programs one Teensy board that waits in its HalfKay bootloader
 * from an Intel HEX file, and reports progress through one process-wide load status.
 *
 * This header is the loader's whole interface and compiles as C. Its services (HID bus,
 * clock, system log, console, dispatch) are given once before the first call through
 * loader/loader_services.h.
 *
 * All four calls are made on the main thread. setParameters and resetHalfkayDevice block
 * the caller while they work (about 0.5 s plus 2.5 s per attempt to open the board, and
 * about 2 s); the programming itself runs on a background thread afterwards. One run is
 * served at a time: while a run's worker is still busy, a new run or a reset is refused.
 * Once the status reads 7, 10 or 11 the worker is done with the board, and a new run or
 * a reset is taken.
 */
#ifndef ZUMREL_LOADER_LOADER_H
#define ZUMREL_LOADER_LOADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t LoadStatus;

enum {
    LOAD_STATUS_IDLE = 0,
    LOAD_STATUS_PREPARING = 1,
    LOAD_STATUS_IMPORT_FILE = 2,
    LOAD_STATUS_MOVING_FILE = 3,
    LOAD_STATUS_CHECKING_DEVICE = 4,
    LOAD_STATUS_PROGRAMMING = 5,
    LOAD_STATUS_REBOOTING = 6,
    LOAD_STATUS_SUCCESS = 7,
    LOAD_STATUS_ERROR_UNKNOWN_MCU = 8,
    LOAD_STATUS_ERROR_IMPORT_FILE = 9,
    LOAD_STATUS_ERROR_FILE_FORMAT = 10,
    LOAD_STATUS_ERROR_WRITE = 11,
    LOAD_STATUS_NOT_PERMITTED = 12
};

/* The longest fileUrl text that setParameters takes, in bytes (the NUL not counted). */
enum { LOADER_MAX_FILE_URL_LENGTH = 255 };

/*
 * Starts a programming run. fileUrl is a file URL text ("file://" and the path, at most
 * LOADER_MAX_FILE_URL_LENGTH bytes; the first 7 bytes are dropped and the rest is opened
 * as a path, unchanged); mcuName is a name of the MCU table in any letter case. Returns a
 * constant text that the caller does not free:
 *   "Success"                                  status 5, the worker runs
 *   "Error: Could not read file"               status 9 (also for a URL text too long
 *                                              or too short, and for a file with no
 *                                              data or with data at or above the
 *                                              MCU's code size; no board touched)
 *   "Error - Could not open Teensy"            status 2, no board after 10 attempts
 *   "Error - Unknown MCU device"               status 8, nothing read or opened
 *   "Error - Programming already in progress"  nothing changed
 * After "Success" the status moves to 6 and then 7 on the main thread when the board
 * has been programmed and booted, or to 10 or 11 when the run fails.
 */
const char* setParameters(const char* fileUrl, const char* mcuName);

/* Sends the boot command to a board already waiting in the bootloader, if there is
 * one. Always returns 0. */
int32_t resetHalfkayDevice(void);

/* The load status: one value, read and written atomically from any thread. */
void setLoadStatus(LoadStatus value);
LoadStatus getLoadStatus(void);

#ifdef __cplusplus
}
#endif

#endif
