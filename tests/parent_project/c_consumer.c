/* The parent project's program: the HMAC-SHA-256 of a file under a key,
 * through the library's context calls in reads of odd sizes, checked
 * against its whole-file call, printed in hex.
 *   c_consumer KEY FILE */
#include <stdio.h>
#include <string.h>

#include <sealsum.h>

#include "hex.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: c_consumer KEY FILE\n");
    return 2;
  }
  const char *key = argv[1];
  FILE *in = fopen(argv[2], "rb");
  if (in == NULL) {
    perror(argv[2]);
    return 1;
  }
  sealsum_context_t hd = _tarn_sealsum_new(key, strlen(key));
  if (hd == NULL) return 1;
  unsigned char buf[1000];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) _tarn_sealsum_update(hd, buf, n);
  if (ferror(in)) return 1;
  fclose(in);
  const unsigned char *mac = _tarn_sealsum_finalize(hd, NULL);
  if (mac == NULL) return 1;
  unsigned char whole[SEALSUM_DIGEST_LENGTH];
  if (_tarn_sealsum_file(whole, sizeof whole, argv[2], key, strlen(key)) != SEALSUM_DIGEST_LENGTH ||
      memcmp(whole, mac, sizeof whole) != 0) {
    fprintf(stderr, "the whole-file call gives another result\n");
    return 1;
  }
  char hex[2 * SEALSUM_DIGEST_LENGTH + 1];
  parent_hex(hex, mac, SEALSUM_DIGEST_LENGTH);
  _tarn_sealsum_release(hd);
  printf("%s\n", hex);
  return 0;
}
