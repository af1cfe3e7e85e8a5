// Text keys numbered in the order of first use, and a counter per key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FWException.h"

class FWIndex {
public:
    FWIndex() = default;
    FWIndex(const FWIndex&) = default;
    FWIndex& operator=(const FWIndex&) = default;
    virtual ~FWIndex();

    // The key's position; a new key is appended. Keys compare byte for byte.
    int Add(const std::string& key);
    // Raises FWEInternal for a position outside the keys.
    std::string GetKey(int position) const;
    int GetCount() const { return static_cast<int>(keys_.size()); }
    virtual void Clear();

private:
    std::vector<std::string> keys_;
    std::map<std::string, int> positions_;
};

// One counter per key of the index; counters start at 0.
template <class T>
class FWCounter : public FWIndex {
public:
    // Grows the values with zeros to one per key when the position is a key without a value yet.
    void Resize(int position) {
        if (position < GetCount() && position >= static_cast<int>(values_.size())) {
            values_.resize(static_cast<size_t>(GetCount()), T());
        }
    }

    // The key's counter, the key added when new.
    T& At(const std::string& key) { return (*this)[Add(key)]; }

    // The counter at a position; raises FWEInternal for a position outside the keys.
    T& operator[](int position) {
        FW_CHECK(position >= 0 && position < GetCount());
        Resize(position);
        return values_[static_cast<size_t>(position)];
    }

    void Clear() override {
        values_.clear();
        FWIndex::Clear();
    }

private:
    std::vector<T> values_;
};
