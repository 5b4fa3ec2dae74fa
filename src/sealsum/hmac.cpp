// The keyed-digest context interface: plain and keyed contexts, finishing
// with the outer hash, release, and the whole-file call.
//
// The key is prepared once per context: the inner pad is compressed when
// the context is made and the outer pad is kept in it, so finishing costs
// two compressions over the outer 96 bytes whatever the key's length.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string.h>
#include <unistd.h>

#include "engine.h"

namespace {

constexpr std::size_t kFileBufferSize = 32768;

// Overwrites n bytes with zeros in a way the compiler may not optimise
// away, even right before the memory is freed: explicit_bzero where the C
// library has it, else stores through a volatile pointer.
void wipe(void* p, std::size_t n) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 25))
  ::explicit_bzero(p, n);
#else
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
#endif
}

// Keeps the error number of a failed call across the clean-up that follows
// it, so that the caller sees why the operation failed.
struct errno_kept {
  const int saved = errno;
  errno_kept() = default;
  errno_kept(const errno_kept&) = delete;
  errno_kept& operator=(const errno_kept&) = delete;
  ~errno_kept() { errno = saved; }
};

// The stack the module's own frames take below a public call on the way
// to the block function (making or finishing a keyed context, the
// finishing step, the update with the compression step).  Summed, their
// frames come to about 320 bytes in optimised builds (GCC and Clang on
// x86-64, GCC on aarch64) and 750 on s390x, whose frames hold a register
// save area; what a frame holds that is derived from the key lies in its
// upper part (the stack test finds none below the first 192 bytes on
// x86-64), and the figures below cover them with room to spare.
// Most of the burn's cost is its size: the stores themselves.
#if defined(SEALSUM_LARGE_FRAMES)
constexpr std::size_t kModuleStack = 2048;
#elif defined(__s390x__)
constexpr std::size_t kModuleStack = 1024;
#elif defined(__riscv)
// GCC's riscv64 frames on _tarn_sealsum_file's way to hashing a long key
// leave key-derived words below 384 bytes (seen by the stack test).
constexpr std::size_t kModuleStack = 512;
#else
constexpr std::size_t kModuleStack = 384;
#endif

// Zeroes the stack right below the caller's frame, as deep as the module's
// frames and the engine's can have reached: after a call that hashed key
// material, the engine's message words, its spills of the working
// variables and the chaining values there are as good as the key.  And as
// deep as a save of the registers below one of the module's frames: in a
// program linked without -z now, the module's first call of a C library
// function (calloc, memcpy, fread, free) goes through the dynamic linker's
// lazy-binding entry, which saves the vector and argument registers below
// it while they still hold key material (register_save_stack in
// clear_registers.cpp gives the size).  The two are not added: the save
// happens in a call of the C library, never while the engine runs, so the
// deeper of them governs (on x86-64 with AVX the register save, 1088
// bytes, for every engine but AVX2's), and each figure covers its own part
// alone, in any build (engine.h).  Once per such call, not per block.
// Through wipe, which the compiler may not optimise away though the array
// is never read; the array's top end lies at the top of this frame, where
// the callees of the caller began.
[[gnu::noinline]] void burn_stack() {
  unsigned char
      area[kModuleStack + std::max(sealsum::kMaxBlockStack, sealsum::kMaxRegisterSaveStack)];
  const std::size_t n =
      kModuleStack + std::max(sealsum::selected_block_stack(), sealsum::register_save_stack());
  wipe(area + sizeof area - n, n);
}

// The end of every call that hashed key material: the registers first,
// then the stack.  In that order because the burn's own first call of the
// C library's memset may go through the lazy-binding entry too, which then
// saves the registers below the burn's area, out of its reach; cleared
// first, they are saved as zeros (but for memset's own arguments).  The
// burn leaves only its fill value, zero, in the registers memset uses.
void burn() {
  sealsum::clear_registers();
  burn_stack();
}

sealsum_context_t new_record() {
  auto* hd = static_cast<sealsum_context_t>(std::calloc(1, sizeof(sealsum_context)));
  if (hd == nullptr) return nullptr;
  hd->h0 = 0x6a09e667;
  hd->h1 = 0xbb67ae85;
  hd->h2 = 0x3c6ef372;
  hd->h3 = 0xa54ff53a;
  hd->h4 = 0x510e527f;
  hd->h5 = 0x9b05688c;
  hd->h6 = 0x1f83d9ab;
  hd->h7 = 0x5be0cd19;
  return hd;
}

// Every record is wiped whole before it is freed: a keyed context's
// chaining state derives from the key, and the temporary context that
// hashes a long key holds the effective key itself.  The wipe also erases
// the mark by which the C library's free finds a block freed twice, so the
// record gets a mark of its own, the released count, which the public
// calls look for (kReleasedCount in engine.h).
void free_record(sealsum_context_t hd) {
  wipe(hd, sizeof *hd);
  // Through a volatile access: a plain store right before free is dead to
  // the compiler.
  *static_cast<volatile int*>(&hd->count) = sealsum::kReleasedCount;
  std::free(hd);
}

// _tarn_sealsum_new without the stack burn.  Not inlined, here and below:
// the burn then covers the frames of the code that handles the key, too.
[[gnu::noinline]] sealsum_context_t new_context(const void* key, std::size_t keylen) {
  if (key != nullptr) sealsum::prepare_register_clear();
  sealsum_context_t hd = new_record();
  if (hd == nullptr || key == nullptr) return hd;

  // The inner pad is made in the record's buffer and compressed from
  // there, so that no copy of it is left on the stack; the record starts
  // as zero bytes, which pads a short key.  The rest of the buffer is
  // overwritten by the message and the padding, and the record is wiped
  // whole when it is freed, like the outer pad beside it.
  if (keylen <= 64) {
    std::memcpy(hd->buf, key, keylen);
    std::memcpy(hd->opad, key, keylen);
  } else {
    sealsum_context_t tmp = new_record();
    if (tmp == nullptr) {
      errno_kept keep;
      free_record(hd);
      return nullptr;
    }
    _tarn_sealsum_update(tmp, key, keylen);
    sealsum::finalize(tmp);
    std::memcpy(hd->buf, tmp->buf, 32);
    std::memcpy(hd->opad, tmp->buf, 32);
    _tarn_sealsum_release(tmp);
  }
  for (int i = 0; i < 64; ++i) {
    hd->buf[i] ^= 0x36;
    hd->opad[i] ^= 0x5c;
  }
  hd->use_hmac = 1;
  hd->count = 64;
  _tarn_sealsum_update(hd, nullptr, 0);  // compresses the full buffer
  return hd;
}

// _tarn_sealsum_finalize without the stack burn.  A finished context keeps
// its result: finishing it again returns the same 32 bytes, plain or
// keyed, and leaves them where the first call's pointer points (the outer
// hash is not taken once more over the result).
[[gnu::noinline]] const unsigned char* finish(sealsum_context_t hd, std::size_t* r_dlen) {
  if (!hd->finalized) {
    sealsum::finalize(hd);
    if (hd->use_hmac) {
      sealsum_context_t tmp = new_record();
      if (tmp == nullptr) {
        errno_kept keep;
        _tarn_sealsum_release(hd);
        return nullptr;
      }
      _tarn_sealsum_update(tmp, hd->opad, 64);
      _tarn_sealsum_update(tmp, hd->buf, 32);
      sealsum::finalize(tmp);
      std::memcpy(hd->buf, tmp->buf, 32);
      _tarn_sealsum_release(tmp);
    }
  }
  if (r_dlen != nullptr) *r_dlen = SEALSUM_DIGEST_LENGTH;
  return hd->buf;
}

// _tarn_sealsum_file without the stack burn.  The file is opened
// close-on-exec ("e", O_CLOEXEC): a program that another thread of the
// caller starts meanwhile does not inherit it.  A signal whose handler
// was installed without SA_RESTART makes a call that waits fail with
// EINTR: the open of a FIFO that waits for its writer, having opened
// nothing, and a read, having consumed nothing but with the stream's
// error indicator set.  Both are made again (the indicator cleared), so
// that the call neither fails nor loses bytes of a pipe or FIFO.
[[gnu::noinline]] int file_digest(void* result, std::size_t resultsize, const char* filename,
                                  const void* key, std::size_t keylen) {
  std::FILE* fp;
  do {
    fp = std::fopen(filename, "rbe");
  } while (fp == nullptr && errno == EINTR);
  if (fp == nullptr) return -1;

  sealsum_context_t hd = new_context(key, keylen);
  if (hd == nullptr) {
    errno_kept keep;
    // NOLINTNEXTLINE(cert-err33-c): a read-only stream: closing it cannot lose data
    std::fclose(fp);
    return -1;
  }
  auto* buffer = static_cast<unsigned char*>(std::malloc(kFileBufferSize));
  if (buffer == nullptr) {
    errno_kept keep;
    // NOLINTNEXTLINE(cert-err33-c): a read-only stream: closing it cannot lose data
    std::fclose(fp);
    _tarn_sealsum_release(hd);
    return -1;
  }

  for (;;) {
    const std::size_t n = std::fread(buffer, 1, kFileBufferSize, fp);
    _tarn_sealsum_update(hd, buffer, n);
    if (n == kFileBufferSize) continue;
    if (!std::ferror(fp) || errno != EINTR) break;
    std::clearerr(fp);
  }
  const int read_errno = errno;
  std::free(buffer);

  if (std::ferror(fp)) {
    errno = read_errno;
    errno_kept keep;
    // NOLINTNEXTLINE(cert-err33-c): a read-only stream: closing it cannot lose data
    std::fclose(fp);
    _tarn_sealsum_release(hd);
    return -1;
  }
  // NOLINTNEXTLINE(cert-err33-c): a read-only stream: closing it cannot lose data
  std::fclose(fp);

  std::size_t dlen;
  const unsigned char* digest = finish(hd, &dlen);
  if (digest == nullptr) return -1;
  if (dlen > resultsize) {
    _tarn_sealsum_release(hd);
    errno = EINVAL;
    return -1;
  }
  std::memcpy(result, digest, dlen);
  _tarn_sealsum_release(hd);
  return static_cast<int>(dlen);
}

}  // namespace

// One write(2) and abort, as the C library reports a double free: nothing
// that allocates or takes a lock, the heap being suspect.
void sealsum::released_context(const char* message) {
  (void)!::write(2, message, std::strlen(message));
  std::abort();
}

extern "C" sealsum_context_t _tarn_sealsum_new(const void* key, std::size_t keylen) {
  sealsum_context_t hd = new_context(key, keylen);
  if (hd != nullptr && key != nullptr) burn();  // nothing was hashed otherwise
  return hd;
}

extern "C" const unsigned char* _tarn_sealsum_finalize(sealsum_context_t hd, std::size_t* r_dlen) {
  if (hd->count == sealsum::kReleasedCount)
    sealsum::released_context("_tarn_sealsum_finalize(): context used after release\n");
  // Whether key material is hashed now; hd may be gone after finish.
  const bool keyed = hd->use_hmac && !hd->finalized;
  const unsigned char* digest = finish(hd, r_dlen);
  if (keyed) {
    errno_kept keep;
    burn();
  }
  return digest;
}

// The record is wiped whole, the outer pad with it.  A record that shows
// the released mark is not freed a second time (free_record).
extern "C" void _tarn_sealsum_release(sealsum_context_t ctx) {
  if (ctx == nullptr) return;
  if (ctx->count == sealsum::kReleasedCount)
    sealsum::released_context("_tarn_sealsum_release(): context released twice\n");
  free_record(ctx);
}

extern "C" int _tarn_sealsum_file(void* result, std::size_t resultsize, const char* filename,
                                  const void* key, std::size_t keylen) {
  const int r = file_digest(result, resultsize, filename, key, keylen);
  if (key != nullptr) {
    errno_kept keep;
    burn();
  }
  return r;
}
