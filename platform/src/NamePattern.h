#pragma once

// The name patterns of a listing ("*.txt", "a?c", "*.*"), matched without
// regard to case.

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform::detail {

// True for the second and later bytes of a UTF-8 character.
inline bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// A pattern that ends in ".*" also matches the names its stem matches, so
// "*.*" matches every name, with or without a dot.
class NamePattern {
  public:
    explicit NamePattern(std::string_view pattern);
    bool All() const { return all_; }
    // The name itself for a pattern without wildcards, as written.
    const std::string* Literal() const { return all_ || wild_ ? nullptr : &literal_; }
    bool Matches(std::string_view name) const;

  private:
    bool all_ = false;
    bool wild_ = false;
    std::string literal_;
    std::string folded_;
    std::optional<std::string> stem_;
};

}  // namespace kelvo::platform::detail
