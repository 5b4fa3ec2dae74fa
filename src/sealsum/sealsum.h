/* sealsum.h - the digest module of sealsum: SHA-256 and HMAC-SHA-256.
 *
 * A small context interface usable from C and C++:
 *
 *   sealsum_context_t hd = _tarn_sealsum_new(key, keylen);  // key NULL: SHA-256
 *   _tarn_sealsum_update(hd, data, length);                 // any number of times
 *   const unsigned char *r = _tarn_sealsum_finalize(hd, &dlen);
 *   ... use the 32 bytes at r ...
 *   _tarn_sealsum_release(hd);
 *
 * A context belongs to its creator and ends with _tarn_sealsum_release, or
 * with a failed _tarn_sealsum_finalize, which releases it itself.  The
 * result lies inside the context and stays as it is until the context is
 * released: finalizing again returns it unchanged, and input after
 * finishing is ignored.  Failures are reported by NULL or -1 with errno
 * set by the failing call.  Every context record is overwritten with zero
 * bytes before its memory is given up, since a keyed context's state is
 * derived from the key.  Separate contexts may be used in separate threads
 * at once; one context by one thread at a time.  Handles are not checked
 * for NULL (but by _tarn_sealsum_release).  A context released twice, or
 * used after release, ends the process with a line on standard error and
 * abort(), as a double free does: the only message the module writes.
 */
#ifndef SEALSUM_H
#define SEALSUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the functions of the interface: the library is built with hidden
 * visibility, and these alone are exported from the shared library. */
#if defined(__GNUC__)
#define SEALSUM_API __attribute__((visibility("default")))
#else
#define SEALSUM_API
#endif

/* Length in bytes of every result, plain or keyed. */
#define SEALSUM_DIGEST_LENGTH 32

/* The state of one plain or keyed digest computation.  A plain record with
 * no interior pointers; treat the fields as private. */
typedef struct sealsum_context {
  uint32_t h0, h1, h2, h3, h4, h5, h6, h7; /* chaining value */
  uint64_t nblocks;                        /* 64-byte blocks compressed so far */
  int count;                               /* bytes waiting in buf, 0..64 */
  unsigned int finalized : 1;              /* buf holds the digest; input is ignored */
  unsigned int use_hmac : 1;               /* keyed: opad holds the outer key pad */
  unsigned char buf[64];                   /* partial block; after finishing, the digest */
  unsigned char opad[64];                  /* outer key pad of a keyed context */
} sealsum_context;

typedef sealsum_context *sealsum_context_t;

/* A new context: plain SHA-256 when key is NULL (keylen is then ignored),
 * otherwise HMAC-SHA-256 under the keylen bytes at key (keylen may be 0).
 * Keys longer than 64 bytes are replaced by their SHA-256 digest.  NULL
 * when memory cannot be allocated. */
SEALSUM_API sealsum_context_t _tarn_sealsum_new(const void *key, size_t keylen);

/* Appends length bytes at buffer to the message.  A NULL buffer only
 * compresses a full pending block and ignores length.  No effect once the
 * context is finished. */
SEALSUM_API void _tarn_sealsum_update(sealsum_context_t hd, const void *buffer, size_t length);

/* Finishes the context and returns its 32-byte result, which stays valid
 * and unchanged until the context is released (a finished context returns
 * the same result again); stores 32 in *r_dlen unless r_dlen is NULL.  On
 * failure (a keyed context whose outer hash cannot be allocated) returns
 * NULL and has released hd: do not use or release it again. */
SEALSUM_API const unsigned char *_tarn_sealsum_finalize(sealsum_context_t hd, size_t *r_dlen);

/* Wipes and frees the context; NULL does nothing.  A context released
 * already ends the process (abort). */
SEALSUM_API void _tarn_sealsum_release(sealsum_context_t ctx);

/* The result for the whole file filename, plain when key is NULL, copied to
 * result.  Returns 32, or -1 with errno set: by the failed open, allocation
 * or read, or EINVAL when resultsize is below 32 (tested only after the
 * whole file has been read; result is then left untouched). */
SEALSUM_API int _tarn_sealsum_file(void *result, size_t resultsize, const char *filename,
                                   const void *key, size_t keylen);

#ifdef __cplusplus
}
#endif

#endif /* SEALSUM_H */
