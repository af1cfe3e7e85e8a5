// The fuzz targets hand each input to the readers as a file, so that the whole reading path runs
// as it does on a real file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A file of this process in the temporary folder, rewritten for every input.
class FuzzInputFile {
public:
    FuzzInputFile() {
        const char* directory = getenv("TMPDIR");
        std::string pattern = std::string(directory != nullptr ? directory : "/tmp") + "/velsum-fuzz-XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) {
            perror("mkstemp");
            abort();
        }
        close(descriptor);
        path_ = pattern;
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;
    ~FuzzInputFile() { unlink(path_.c_str()); }

    const std::string& Write(const uint8_t* data, size_t size) const {
        FILE* file = fopen(path_.c_str(), "wb");
        if (file == nullptr || (size != 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
            perror(path_.c_str());
            abort();
        }
        return path_;
    }

private:
    std::string path_;
};
