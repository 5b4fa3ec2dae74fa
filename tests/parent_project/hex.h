/* The parent project's helper library: bytes as lower-case hex. */
#ifndef PARENT_HEX_H
#define PARENT_HEX_H

#include <stddef.h>

/* Writes 2 * n hex digits and a NUL to out. */
void parent_hex(char *out, const unsigned char *bytes, size_t n);

#endif
