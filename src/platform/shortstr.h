#pragma once
// Text of at most 255 bytes in code page 850, like a Pascal short string.
//
// Every operation that would make a text longer cuts it after 255 bytes and marks
// it as cut. The mark sticks to every text made from a cut one, so a path that lost
// its end can be recognised and is never used to name a file (error 206).

#include <cstddef>
#include <string>
#include <string_view>

// A text of at most 255 bytes. Its cut mark (cut()) says that the text, or a
// text it was made from by copying, joining or taking a part, lost bytes at
// 255: the mark travels with every copy, and a path that carries it is never
// used to name a file.
class Str {
 public:
  static constexpr std::size_t kMax = 255;
  static constexpr std::size_t npos = std::string::npos;

  Str() = default;
  Str(const char* s) { Assign(std::string_view(s)); }
  Str(std::string_view s) { Assign(s); }
  Str(const std::string& s) { Assign(std::string_view(s)); }
  // Takes over the text's buffer (cut after 255 bytes).
  Str(std::string&& s) : s_(std::move(s)) {
    if (s_.size() > kMax) {
      s_.resize(kMax);
      cut_ = true;
    }
  }

  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  const std::string& str() const { return s_; }
  const char* c_str() const { return s_.c_str(); }
  std::string_view view() const { return s_; }
  // Byte at 0-based position i; 0 past the end.
  char operator[](std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char back() const { return s_.empty() ? '\0' : s_.back(); }

  // True when this text, or a text it was made from, was cut after 255 bytes.
  bool cut() const { return cut_; }
  void MarkCut() { cut_ = true; }

  Str& operator+=(const Str& o) {
    cut_ = cut_ || o.cut_;
    Append(o.view());
    return *this;
  }
  Str& operator+=(std::string_view o) {
    Append(o);
    return *this;
  }
  Str& operator+=(const char* o) { return *this += std::string_view(o); }
  Str& operator+=(char c) {
    Append(std::string_view(&c, 1));
    return *this;
  }
  friend Str operator+(Str a, const Str& b) { return a += b; }
  friend Str operator+(Str a, const char* b) { return a += b; }
  friend Str operator+(Str a, char b) { return a += b; }
  friend Str operator+(const char* a, const Str& b) { return Str(a) += b; }

  // Byte-wise equality; the cut mark plays no part.
  friend bool operator==(const Str& a, const Str& b) { return a.s_ == b.s_; }
  friend bool operator==(const Str& a, const char* b) { return a.s_ == b; }

  // Part of the text (0-based), keeping the cut mark.
  Str substr(std::size_t pos, std::size_t n = npos) const {
    Str r;
    if (pos < s_.size()) r.s_ = s_.substr(pos, n);
    r.cut_ = cut_;
    return r;
  }
  std::size_t find(char c, std::size_t pos = 0) const { return s_.find(c, pos); }
  std::size_t find(std::string_view p, std::size_t pos = 0) const { return s_.find(p, pos); }
  std::size_t rfind(char c) const { return s_.rfind(c); }
  std::size_t find_last_of(std::string_view set) const { return s_.find_last_of(set); }
  void set(std::size_t i, char c) {
    if (i < s_.size()) s_[i] = c;
  }
  void resize(std::size_t n) { s_.resize(n < kMax ? n : kMax); }
  // Replaces the text (cut after 255 bytes), keeping the buffer it has.
  void assign(std::string_view s) {
    cut_ = false;
    Assign(s);
  }
  void clear() {
    s_.clear();
    cut_ = false;
  }

 private:
  void Assign(std::string_view s) {
    if (s.size() > kMax) {
      s = s.substr(0, kMax);
      cut_ = true;
    }
    s_.assign(s);
  }
  void Append(std::string_view s) {
    std::size_t room = kMax - s_.size();
    if (s.size() > room) {
      s = s.substr(0, room);
      cut_ = true;
    }
    s_.append(s);
  }

  std::string s_;
  bool cut_ = false;
};
