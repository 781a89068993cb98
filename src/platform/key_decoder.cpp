// Placeholder until the decoder lands: every byte is a character of its own.
#include "platform/key_decoder.h"

namespace pc::keys {

struct Decoder {};

Decoder* NewDecoder(const char*, bool) {
  return new Decoder;
}
void FreeDecoder(Decoder* d) {
  delete d;
}

void Feed(Decoder&, std::string_view bytes, Emit emit, void* context) {
  for (char c : bytes) emit(static_cast<std::uint8_t>(c), context);
}

bool Waiting(const Decoder&) {
  return false;
}
void Expire(Decoder&, Emit, void*) {}

}  // namespace pc::keys
