// The C library's unseeded rand, our own, so that every platform and every
// run draws the same sequence.
#include "platform/platform.h"

namespace {

uint32_t randState = 1;

}  // namespace

int rand15() {
  // The classic C library generator's step and output bits.
  randState = randState * 214013u + 2531011u;
  return int((randState >> 16) & 0x7FFF);
}

void resetRand15() { randState = 1; }
