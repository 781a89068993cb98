// Fixed-size texts: a length byte followed by the characters, exactly Capacity + 1
// bytes, so a text field of the settings block is stored as it is in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

template <std::size_t Capacity>
struct ShortStr {
  static_assert(Capacity >= 1 && Capacity <= 255);
  std::uint8_t Length;
  char Chars[Capacity];
};

using ShortString = ShortStr<255>;
static_assert(sizeof(ShortString) == 256);

template <std::size_t C>
constexpr std::string_view View(const ShortStr<C>& s) {
  return std::string_view(s.Chars, s.Length);
}

// Assignment keeps the first Capacity characters.
template <std::size_t C>
constexpr void Assign(ShortStr<C>& s, std::string_view text) {
  std::size_t n = text.size() < C ? text.size() : C;
  for (std::size_t i = 0; i < n; ++i) s.Chars[i] = text[i];
  s.Length = static_cast<std::uint8_t>(n);
}

// Concatenation stops at the capacity.
template <std::size_t C>
constexpr void Append(ShortStr<C>& s, std::string_view text) {
  for (char c : text) {
    if (s.Length == C) return;
    s.Chars[s.Length++] = c;
  }
}

template <std::size_t C>
constexpr void Append(ShortStr<C>& s, char c) {
  if (s.Length < C) s.Chars[s.Length++] = c;
}

// A text made of several pieces, cut at 255 characters.
inline ShortString Concat(std::initializer_list<std::string_view> pieces) {
  ShortString s{};
  for (std::string_view p : pieces) Append(s, p);
  return s;
}

inline ShortString Str(std::string_view text) {
  ShortString s{};
  Assign(s, text);
  return s;
}

// A whole number in decimal, with a minus sign when it is negative.
inline ShortString NumberText(long n) {
  char digits[24];
  int count = 0;
  unsigned long v = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  ShortString s{};
  if (n < 0) Append(s, '-');
  while (count > 0) Append(s, digits[--count]);
  return s;
}

// The last character, or 0 for an empty text.
template <std::size_t C>
constexpr char LastChar(const ShortStr<C>& s) {
  return s.Length == 0 ? '\0' : s.Chars[s.Length - 1];
}

// A text of capacity C from a literal, at compile time (for initialised data).
template <std::size_t C, std::size_t N>
constexpr ShortStr<C> Literal(const char (&text)[N]) {
  static_assert(N - 1 <= C);
  ShortStr<C> s{};
  s.Length = static_cast<std::uint8_t>(N - 1);
  for (std::size_t i = 0; i + 1 < N; ++i) s.Chars[i] = text[i];
  return s;
}
