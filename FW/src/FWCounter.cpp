/*
 * Numbers text keys in the order they are first added. The vector maps a position to its key, and
 * the map finds a key's position.
 */
#include "FWCounter.h"

FWIndex::~FWIndex() = default;

int FWIndex::Add(const std::string& key) {
    // One search serves both the lookup and the insertion hint. A new key belongs just before
    // found.
    const auto found = positions_.lower_bound(key);
    if (found != positions_.end() && found->first == key) {
        return found->second;
    }
    // The position is the count before the append, so Add("b"), Add("a"), Add("b") give 0, 1 and
    // 0.
    const int position = GetCount();
    keys_.push_back(key);
    positions_.emplace_hint(found, key, position);
    return position;
}

std::string FWIndex::GetKey(int position) const {
    FW_CHECK(position >= 0 && position < GetCount());
    return keys_[static_cast<size_t>(position)];
}

void FWIndex::Clear() {
    // Both containers are emptied together, so they keep the same keys.
    keys_.clear();
    positions_.clear();
}
