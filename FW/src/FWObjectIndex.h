// A map from keys to positions that a cursor keeps in step with the positions of its objects.
#pragma once

#include <map>

template <class Key>
class FWObjectIndex {
public:
    virtual ~FWObjectIndex() = default;

    virtual void Clear() { positions_.clear(); }

    // Drops the entries at the position; those after it move one place up.
    virtual void Remove(unsigned position) {
        for (auto it = positions_.begin(); it != positions_.end();) {
            if (it->second == position) {
                it = positions_.erase(it);
                continue;
            }
            if (it->second > position) {
                --it->second;
            }
            ++it;
        }
    }

    // An object arrived at the position: the entries at or after it move one place down.
    virtual void Insert(unsigned position) {
        for (auto& entry : positions_) {
            if (entry.second >= position) {
                ++entry.second;
            }
        }
    }

    virtual void Set(const Key& key, unsigned position) { positions_[key] = position; }

    // The position stored for the key, or false when there is none.
    bool Find(const Key& key, unsigned& position) const {
        auto it = positions_.find(key);
        if (it == positions_.end()) {
            return false;
        }
        position = it->second;
        return true;
    }

    bool IsEmpty() const { return positions_.empty(); }

private:
    std::map<Key, unsigned> positions_;
};
