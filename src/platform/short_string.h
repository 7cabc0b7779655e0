// ShortString: the door's one text type. It holds at most 255 characters of
// any byte value; building a longer text keeps the first 255 and drops the
// rest without notice, as a length-prefixed string must.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr std::size_t Capacity = 255;

  ShortString() = default;
  ShortString(std::string_view text) { Append(text); }  // NOLINT: implicit by design
  ShortString(const char* text) : ShortString(std::string_view(text)) {}
  ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

  std::size_t Size() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == Capacity; }
  // index counts from 0; the caller keeps it below Size().
  char operator[](std::size_t index) const { return text_[index]; }
  char Back() const { return text_[length_ - 1]; }
  std::string_view View() const { return {text_.data(), length_}; }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }  // NOLINT: implicit by design

  // Appending stops silently at the capacity.
  ShortString& Append(std::string_view more) {
    for (char c : more) {
      if (length_ == Capacity) break;
      text_[length_++] = c;
    }
    return *this;
  }
  ShortString& operator+=(std::string_view more) { return Append(more); }
  ShortString& operator+=(char c) { return Append(std::string_view(&c, 1)); }
  void PopBack() {
    if (length_ > 0) --length_;
  }
  // Keeps the first `count` characters (all of them when there are fewer).
  void Truncate(std::size_t count) {
    if (count < length_) length_ = static_cast<std::uint8_t>(count);
  }

  friend ShortString operator+(ShortString left, std::string_view right) {
    return left.Append(right);
  }
  friend ShortString operator+(ShortString left, char right) { return left += right; }
  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const ShortString& a, const char* b) {
    return a.View() == std::string_view(b);
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, Capacity> text_{};
};
