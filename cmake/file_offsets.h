/* Included first in every translation unit of the project (see
 * LargeFiles.cmake): a build whose off_t is narrower than 64 bits would
 * have file functions that fail on files of 2 GiB or more, and does not
 * compile. */
#ifndef TARNWICK_FILE_OFFSETS_H
#define TARNWICK_FILE_OFFSETS_H
/* Not in assembly sources, which have no types. */
#if !defined(__ASSEMBLER__)
#include <sys/types.h>
#ifdef __cplusplus
static_assert(sizeof(off_t) >= 8,
              "off_t is narrower than 64 bits: build with _FILE_OFFSET_BITS=64");
#else
_Static_assert(sizeof(off_t) >= 8,
               "off_t is narrower than 64 bits: build with _FILE_OFFSET_BITS=64");
#endif
#endif
#endif
