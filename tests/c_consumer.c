/* A C11 program that uses the digest library through its public header:
 * proves the interface is C-compatible.  Exits 0 when the HMAC of RFC 4231
 * test case 2 and the SHA-256 of "abc" come out right. */
#include <stdio.h>
#include <string.h>

#include "sealsum.h"

static int check(const unsigned char *got, const char *want_hex) {
  char hex[2 * SEALSUM_DIGEST_LENGTH + 1];
  for (int i = 0; i < SEALSUM_DIGEST_LENGTH; ++i) sprintf(hex + 2 * i, "%02x", got[i]);
  if (strcmp(hex, want_hex) != 0) {
    fprintf(stderr, "got %s, want %s\n", hex, want_hex);
    return 1;
  }
  return 0;
}

int main(void) {
  int failures = 0;
  size_t dlen = 0;
  sealsum_context_t hd = _tarn_sealsum_new("Jefe", 4);
  if (hd == NULL) return 1;
  _tarn_sealsum_update(hd, "what do ya want ", 16);
  _tarn_sealsum_update(hd, "for nothing?", 12);
  const unsigned char *mac = _tarn_sealsum_finalize(hd, &dlen);
  if (mac == NULL || dlen != 32) return 1;
  failures += check(mac, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  _tarn_sealsum_release(hd);

  hd = _tarn_sealsum_new(NULL, 0);
  if (hd == NULL) return 1;
  _tarn_sealsum_update(hd, "abc", 3);
  failures += check(_tarn_sealsum_finalize(hd, NULL),
                    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  _tarn_sealsum_release(hd);
  return failures == 0 ? 0 : 1;
}
