#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// One JSON object on one line, built field by field (fields stay in the
// order they are added). The text comes from nlohmann-json.
namespace kvhost {

// The JSON string literal of `text` (quotes included). Text that is not
// valid UTF-8 (a file name in another encoding) keeps every valid
// character; invalid bytes become U+FFFD, so the line stays valid JSON.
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
    // A number that is not finite is written as null.
    JsonObject& Add(std::string_view key, double value);
    JsonObject& Add(std::string_view key, bool value);
    // A nested object.
    JsonObject& Add(std::string_view key, const JsonObject& value);
    std::string Str() const;

  private:
    nlohmann::ordered_json json_ = nlohmann::ordered_json::object();
};

}  // namespace kvhost
