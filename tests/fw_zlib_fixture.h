// Compressed test data made with zlib itself, independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

// deflateInit2's window bits for the zlib and the gzip format.
constexpr int ZlibBits = 15;
constexpr int GzipBits = 31;

inline std::string Deflate(const std::string& data, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string compressed(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
    stream.avail_out = static_cast<uInt>(compressed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return compressed;
}
