/*
 * Builds JSON text through nlohmann-json: each Add stores one field in the ordered object and
 * returns that same object, so that calls can be chained, and Str writes the whole as one line.
 * Str and JsonString both go through Dump, so bytes that are not valid UTF-8 are replaced in keys,
 * values and nested objects alike.
 */
#include "Json.h"

#include <cmath>

namespace kvhost {

namespace {

// Compact, non-ASCII characters as they are, invalid UTF-8 replaced.
std::string Dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string JsonString(std::string_view text) {
    return Dump(nlohmann::ordered_json(std::string(text)));
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    // Assigned by key: a key added twice keeps its first place and takes the later value.
    json_[std::string(key)] = std::string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
    json_[std::string(key)] = value;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
    if (std::isfinite(value))
        json_[std::string(key)] = value;
    else
        json_[std::string(key)] = nullptr;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    json_[std::string(key)] = value;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& value) {
    // The nested object is copied, so fields added to it afterwards do not show up here.
    json_[std::string(key)] = value.json_;
    return *this;
}

std::string JsonObject::Str() const {
    return Dump(json_);
}

}  // namespace kvhost
