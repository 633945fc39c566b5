// ShortText: a counted string of 0 to 255 bytes held in place, without the heap.
// Every name, pattern and line that Quirnel handles is one. Assigning a longer value keeps
// its first 255 bytes. Bytes are bytes: no character set, no terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class ShortText {
 public:
  // The longest text: a one-byte length count.
  static constexpr std::size_t Capacity = 255;

  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: a text converts implicitly
  ShortText(const char* text) : ShortText(std::string_view(text)) {}  // NOLINT: likewise

  void Assign(std::string_view text) {
    Length = static_cast<std::uint8_t>(text.size() < Capacity ? text.size() : Capacity);
    std::memcpy(Chars, text.data(), Length);
  }
  void Clear() { Length = 0; }

  std::string_view View() const { return {Chars, Length}; }
  std::size_t Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  const char* Data() const { return Chars; }

  // Room for the line scanner to fill directly, then fix the length with SetSize.
  char* Room() { return Chars; }
  void SetSize(std::size_t size) { Length = static_cast<std::uint8_t>(size); }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }

 private:
  std::uint8_t Length = 0;
  char Chars[Capacity];
};
