// Fuzz target for the terminal key decoder. The first byte picks the terminal and how
// the rest is cut into reads; the decoder must not crash, must give the same keys in
// one read as in pieces, and must hold nothing once the timeout has passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using pc::keys::Decoder;

void Collect(std::uint16_t word, void* context) {
  static_cast<std::vector<std::uint16_t>*>(context)->push_back(word);
}

Decoder* Terminal(int i) {
  // Built once each: reading terminfo is slow next to a fuzz iteration.
  static Decoder* decoders[] = {
      pc::keys::NewDecoder(nullptr, true),        pc::keys::NewDecoder("xterm", true),
      pc::keys::NewDecoder("rxvt-unicode", true), pc::keys::NewDecoder("linux", true),
      pc::keys::NewDecoder("scoansi", true),      pc::keys::NewDecoder(nullptr, false),
  };
  return decoders[i % 6];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Decoder& d = *Terminal(data[0] & 7);
  std::size_t chunk = 1 + (data[0] >> 3);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::uint16_t> whole, pieces;
  pc::keys::Feed(d, input, Collect, &whole);
  pc::keys::Expire(d, Collect, &whole);
  if (pc::keys::Waiting(d)) std::abort();
  for (std::size_t at = 0; at < input.size(); at += chunk)
    pc::keys::Feed(d, input.substr(at, chunk), Collect, &pieces);
  pc::keys::Expire(d, Collect, &pieces);
  if (pc::keys::Waiting(d) || whole != pieces || whole.size() > input.size()) std::abort();
  for (std::uint16_t w : whole)
    if (w == 0) std::abort();
  return 0;
}
