#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object on one line, built field by field.
namespace kvhost {

// The JSON string literal of `text` (quotes included). Text that is not
// valid UTF-8 (a file name in another encoding) keeps every valid
// character; each invalid byte becomes U+FFFD, so the line stays valid JSON.
std::string JsonString(std::string_view text);

class JsonObject {
  public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, const std::string& value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& Add(std::string_view key, int value) { return Add(key, int64_t{value}); }
    JsonObject& Add(std::string_view key, double value);
    JsonObject& Add(std::string_view key, bool value);
    // A value that is already JSON (a nested object).
    JsonObject& AddRaw(std::string_view key, const std::string& json);
    std::string Str() const { return body_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

}  // namespace kvhost
