/* bitmap.cpp -- fixed-size bitmaps: a word array with range-checked access. */
#include "qel_bitmap.h"
#include "qel_status.h"

#include <cstdint>
#include <cstdlib>

// Keeps a run of bits, numbered from 0, in 64-bit words placed right behind the header in one
// zeroed block. Set and Clear report a null handle or a bit out of range as a status, whereas Test
// answers 0 for both, and Scan answers -1 when nothing matches.
struct qel_bitmap {
  LONG bits;
  uint64_t *words; /* (bits + 63) / 64 words, in the same allocation */
};

namespace {

bool S_in_range(SE_BITMAP bm, LONG bit) { return bit >= 0 && bit < bm->bits; }

}  // namespace

extern "C" {

SE_BITMAP SES_Bitmap_Create(LONG bits, int flags) {
  if (bits < 0 || flags != 0) return nullptr;
  const size_t words = (size_t(bits) + 63) / 64;
  auto *bm =
      static_cast<qel_bitmap *>(std::calloc(1, sizeof(qel_bitmap) + words * sizeof(uint64_t)));
  if (bm) {
    bm->bits = bits;
    bm->words = reinterpret_cast<uint64_t *>(bm + 1);
  }
  return bm;
}

void SES_Bitmap_Destroy(SE_BITMAP bm) { std::free(bm); }

int SES_Bitmap_Set(SE_BITMAP bm, LONG bit) {
  if (bm == nullptr) return SE_INVALID_POINTER;
  if (!S_in_range(bm, bit)) return SE_INVALID_PARAM_VALUE;
  bm->words[bit / 64] |= uint64_t(1) << (bit % 64);
  return SE_SUCCESS;
}

int SES_Bitmap_Clear(SE_BITMAP bm, LONG bit) {
  if (bm == nullptr) return SE_INVALID_POINTER;
  if (!S_in_range(bm, bit)) return SE_INVALID_PARAM_VALUE;
  bm->words[bit / 64] &= ~(uint64_t(1) << (bit % 64));
  return SE_SUCCESS;
}

int SES_Bitmap_Test(SE_BITMAP bm, LONG bit) {
  if (bm == nullptr || !S_in_range(bm, bit)) return 0;
  return int((bm->words[bit / 64] >> (bit % 64)) & 1);
}

LONG SES_Bitmap_Scan(SE_BITMAP bm, LONG from, int value) {
  if (bm == nullptr) return -1;
  for (int64_t bit = from < 0 ? 0 : from; bit < bm->bits;) {
    uint64_t w = bm->words[bit / 64];
    // Inverting the word turns the search for a 0 into a search for a 1, so one path serves both
    // values.
    if (!value) w = ~w;
    w >>= bit % 64;
    if (w) {
      const int64_t found = bit + __builtin_ctzll(w);
      // Inverted padding bits behind the last valid bit look like matches: with 70 bits, all set,
      // a scan for 0 finds 70 and must return -1.
      return found < bm->bits ? LONG(found) : -1;
    }
    bit = (bit / 64 + 1) * 64;
  }
  return -1;
}

LONG SES_Bitmap_Size(SE_BITMAP bm) { return bm ? bm->bits : 0; }

}  // extern "C"
