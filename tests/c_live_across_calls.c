/* A C caller's doubles and integers, live across the keyed calls of the
 * digest library as in any program: computed before the calls, used after
 * them.  The compiler keeps as many as it can in the registers that the
 * calling convention makes a callee keep (d8-d15 and x19-x28 on 64-bit
 * ARM, f8-f15 and r6-r13 on s390x, f14-f31 and r14-r31 on POWER, fs0-fs11
 * and s0-s11 on RISC-V, rbx, rbp and r12-r15 on x86-64) and the rest on
 * the stack.  Exits 0 when every value comes back as it was; names the
 * first that does not otherwise.  The file hashed is the program itself. */
#include <stdio.h>
#include <string.h>

#include "sealsum.h"

#define DOUBLES 12
#define INTEGERS 10

/* Read once before the calls and once after, so that the compiler can
 * neither fold the values nor compute them again after the calls. */
static volatile double seed_double = 1.0625;
static volatile unsigned long seed_integer = 0x2545f491L;
static volatile double sink_double;
static volatile unsigned long sink_integer;

static int keyed_calls(const char *path) {
  static const char key[] = "a key of thirty-seven bytes, no more.";
  static const char message[] =
      "message bytes for the inner hash, some more than one block long: "
      "0123456789abcdef0123456789abcdef";
  unsigned char result[SEALSUM_DIGEST_LENGTH];
  sealsum_context_t hd = _tarn_sealsum_new(key, sizeof key - 1);
  if (hd == NULL) return 1;
  _tarn_sealsum_update(hd, message, sizeof message - 1);
  if (_tarn_sealsum_finalize(hd, NULL) == NULL) return 1;
  _tarn_sealsum_release(hd);
  return _tarn_sealsum_file(result, sizeof result, path, key, sizeof key - 1) ==
                 SEALSUM_DIGEST_LENGTH
             ? 0
             : 1;
}

int main(int argc, char **argv) {
  if (argc < 1) return 1;
  const double s = seed_double;
  const unsigned long n = seed_integer;
  /* Written out one by one, not in arrays: each is a value of its own, which
   * the compiler may keep in a register. */
  const double d0 = s * 3.5, d1 = d0 * s + 0.25, d2 = d1 * s - 1.5, d3 = d2 * s + 2.0;
  const double d4 = d3 * s - 0.75, d5 = d4 * s + 3.25, d6 = d5 * s - 4.0, d7 = d6 * s + 0.125;
  const double d8 = d7 * s - 5.5, d9 = d8 * s + 6.0, d10 = d9 * s - 0.5, d11 = d10 * s + 7.75;
  const unsigned long i0 = n * 7, i1 = i0 ^ (n << 3), i2 = i1 + n * 11, i3 = i2 ^ (i1 >> 2);
  const unsigned long i4 = i3 * 5 + i0, i5 = i4 ^ (i2 << 1), i6 = i5 + i3 * 3, i7 = i6 ^ (i4 >> 3);
  const unsigned long i8 = i7 * 9 - i5, i9 = i8 ^ (i6 << 2);
  sink_double = d0 + d1 + d2 + d3 + d4 + d5 + d6 + d7 + d8 + d9 + d10 + d11;
  sink_integer = i0 + i1 + i2 + i3 + i4 + i5 + i6 + i7 + i8 + i9;

  if (keyed_calls(argv[0]) != 0 || keyed_calls(argv[0]) != 0) {
    fprintf(stderr, "a keyed call failed\n");
    return 1;
  }

  const double got_d[DOUBLES] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11};
  const unsigned long got_i[INTEGERS] = {i0, i1, i2, i3, i4, i5, i6, i7, i8, i9};
  double want_d[DOUBLES];
  unsigned long want_i[INTEGERS];
  const double s2 = seed_double;
  const unsigned long n2 = seed_integer;
  const double adds[DOUBLES] = {0,    0.25,  -1.5, 2.0, -0.75, 3.25,
                                -4.0, 0.125, -5.5, 6.0, -0.5,  7.75};
  want_d[0] = s2 * 3.5;
  for (int k = 1; k < DOUBLES; ++k) want_d[k] = want_d[k - 1] * s2 + adds[k];
  want_i[0] = n2 * 7;
  want_i[1] = want_i[0] ^ (n2 << 3);
  want_i[2] = want_i[1] + n2 * 11;
  want_i[3] = want_i[2] ^ (want_i[1] >> 2);
  want_i[4] = want_i[3] * 5 + want_i[0];
  want_i[5] = want_i[4] ^ (want_i[2] << 1);
  want_i[6] = want_i[5] + want_i[3] * 3;
  want_i[7] = want_i[6] ^ (want_i[4] >> 3);
  want_i[8] = want_i[7] * 9 - want_i[5];
  want_i[9] = want_i[8] ^ (want_i[6] << 2);

  int failures = 0;
  for (int k = 0; k < DOUBLES; ++k) {
    if (memcmp(&got_d[k], &want_d[k], sizeof(double)) != 0) {
      fprintf(stderr, "double d%d came back as %a, was %a\n", k, got_d[k], want_d[k]);
      ++failures;
    }
  }
  for (int k = 0; k < INTEGERS; ++k) {
    if (got_i[k] != want_i[k]) {
      fprintf(stderr, "integer i%d came back as %#lx, was %#lx\n", k, got_i[k], want_i[k]);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
