// The terminal host's wait for keys: input read a byte at a time into the key decoder,
// with a short expiry for a sequence cut off, a deadline for a caller that only asks,
// and an end whenever a signal is noted.
#pragma once

#include "terminal/key_decoder.h"

namespace pc::keys {

struct Input {
  int Fd;
  Decoder* Keys;
  long long ExpireAt = 0;  // when held bytes of an unfinished sequence stand for themselves
  bool Ended = false;      // no more input can come
};

enum class Woken : unsigned char {
  Again,     // something happened (a key, a signal, an expiry): look again
  Input,     // input is there, left unread for whoever reads next
  Deadline,  // the deadline passed
};

// Waits once: until Deadline (-1 for none), a signal, or input, of which it reads at
// most one byte. With Peek it reads nothing that is not part of a key begun already.
// Complete keys go into the PC's queue; Ctrl-C as Ctrl-Break.
Woken WaitForInput(Input& in, long long deadline, bool peek);

}  // namespace pc::keys
