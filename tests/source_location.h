// Checks of a source location that a raised error carries (__FILE__), whatever way the compiler was
// called: the build strips the source tree's folder, but a compiler cache with a base folder hands
// the compiler a path relative to the build folder ("../../FW/src/FWTime.cpp"), which no map strips.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Whether file names the source at fromTop (a path from the source tree's top folder).
inline ::testing::AssertionResult IsSourceFile(const std::string& file, const std::string& fromTop) {
    const bool below = file.size() > fromTop.size() && file[file.size() - fromTop.size() - 1] == '/' &&
                       file.compare(file.size() - fromTop.size(), fromTop.size(), fromTop) == 0;
    if (file == fromTop || below) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << file << "\" is not " << fromTop;
}

// Whether text is the internal error raised at a line of the source at fromTop:
// "internal consistency error (<file>:<line>)".
inline ::testing::AssertionResult IsInternalErrorIn(const std::string& text, const std::string& fromTop) {
    const std::string opening = "internal consistency error (";
    const size_t colon = text.rfind(':');
    const bool framed = text.rfind(opening, 0) == 0 && text.back() == ')' && colon != std::string::npos &&
                        colon > opening.size() && colon + 2 < text.size();
    if (!framed) {
        return ::testing::AssertionFailure() << "\"" << text << "\" is no internal error with its location";
    }
    for (size_t at = colon + 1; at + 1 < text.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) {
            return ::testing::AssertionFailure() << "\"" << text << "\" has no line number";
        }
    }
    return IsSourceFile(text.substr(opening.size(), colon - opening.size()), fromTop)
           << " in \"" << text << "\"";
}
