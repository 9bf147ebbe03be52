#pragma once

// Small checks the tests of the engine's lists and paths share.

#include <functional>
#include <string>

#include "kelvo/platform/Error.h"

namespace kvtest {

// The number of the engine error `f` raises; 0 when it raises none.
inline int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const kelvo::Error& e) {
        return e.Number();
    }
    return 0;
}

// `s` with its ASCII letters in upper case.
inline std::string Upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace kvtest
