#include "ArchiveFileVersionList.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

FWTime EndOf(const ArchiveFileVersion& version) {
    return version.GetValidThru().ValueOr(0);
}

// Made by the moment as its TimeStamp tells, which one dated ahead does not.
bool MadeBy(const ArchiveFileVersion& version, int64_t moment) {
    return !version.IsDatedAhead() && version.GetTimeStamp().ValueOr(0) <= moment;
}

// The last moment that a version may stand for where the first that a run at or after it found
// was made after it: an earlier copy of its content that ended at or after its TimeStamp tells
// that the runs after that end did not find it. Walks back over the versions that end since.
template <class Iterator>
int64_t ReachOf(Iterator at, Iterator first) {
    const ArchiveFileVersion& version = **at;
    const FWTime made = version.GetTimeStamp().ValueOr(0);
    int64_t reach = std::numeric_limits<int64_t>::max();
    while (at != first) {
        --at;
        if (EndOf(**at) < made) {
            break;
        }
        if ((*at)->HoldsSameContent(version)) {
            reach = EndOf(**at);
        }
    }
    return reach;
}

bool MadeAt(const ArchiveFileVersion* version, int64_t moment) {
    return version != nullptr && !version->IsDatedAhead() && version->GetTimeStamp().ValueOr(0) == moment;
}

// The first version that a run at or after a moment found, and the one after it.
struct Group {
    const ArchiveFileVersion* first = nullptr;
    const ArchiveFileVersion* second = nullptr;  // the version after the first, null for none
    FWTime end = 0;
    // At the end, the next one was made: it takes that moment.
    bool HandsOnEnd() const { return MadeAt(second, end); }
    // The version of the moment: first, second, or null for a later one made by then.
    const ArchiveFileVersion* Gives(int64_t moment) const {
        if (moment == end && HandsOnEnd()) {
            return second;
        }
        return first->Covers(moment) ? first : nullptr;
    }
};

}  // namespace

ArchiveFileVersionList::ArchiveFileVersionList(const ArchiveFileVersionList& other) {
    ArchiveCopyObjectList(versions_, other.versions_);
}

ArchiveFileVersionList& ArchiveFileVersionList::operator=(const ArchiveFileVersionList& other) {
    ArchiveCopyObjectList(versions_, other.versions_);
    return *this;
}

const ArchiveFileVersion* ArchiveFileVersionList::NewestOf(const FWDateTime& timeStamp) const {
    return Newest(
        [&timeStamp](const ArchiveFileVersion& version) { return version.GetTimeStamp() == timeStamp; });
}

const ArchiveFileVersion* ArchiveFileVersionList::At(int64_t moment) const {
    const auto found = std::find_if(versions_.begin(), versions_.end(),
                                    [moment](const auto& version) { return EndOf(*version) >= moment; });
    if (found == versions_.end()) {
        return nullptr;
    }
    const auto next = std::next(found);
    Group group;
    group.first = found->get();
    group.second = next != versions_.end() ? next->get() : nullptr;
    group.end = EndOf(*group.first);
    if (const ArchiveFileVersion* given = group.Gives(moment)) {
        return given;
    }
    for (auto later = next; later != versions_.end(); ++later) {
        if (MadeBy(**later, moment) && moment <= ReachOf(later, versions_.begin())) {
            return later->get();
        }
    }
    return nullptr;
}

ArchiveFileVersion& ArchiveFileVersionList::Insert(std::unique_ptr<ArchiveFileVersion> version) {
    // From the end: a new version is nearly always the newest.
    auto place = versions_.end();
    while (place != versions_.begin() && version->IsOlderThan(**std::prev(place))) {
        --place;
    }
    return **versions_.insert(place, std::move(version));
}

void ArchiveFileVersionList::Retime(const ArchiveFileVersion& version, FWTime validThru) {
    const auto at = Find(version);
    if (at == versions_.end()) {
        return;
    }
    (*at)->SetValidThru(validThru);
    auto place = std::next(at);
    while (place != versions_.end() && (*place)->IsOlderThan(version)) {
        ++place;
    }
    if (place == std::next(at)) {
        place = at;
        while (place != versions_.begin() && version.IsOlderThan(**std::prev(place))) {
            --place;
        }
    }
    versions_.splice(place, versions_, at);
}

std::unique_ptr<ArchiveFileVersion> ArchiveFileVersionList::Erase(const ArchiveFileVersion& version) {
    const auto at = Find(version);
    if (at == versions_.end()) {
        return nullptr;
    }
    std::unique_ptr<ArchiveFileVersion> taken = std::move(*at);
    versions_.erase(at);
    return taken;
}

std::vector<std::unique_ptr<ArchiveFileVersion>> ArchiveFileVersionList::Take(
    const std::vector<bool>& marked) {
    std::vector<std::unique_ptr<ArchiveFileVersion>> taken;
    size_t place = 0;
    for (auto at = versions_.begin(); at != versions_.end(); ++place) {
        if (place < marked.size() && marked[place]) {
            taken.push_back(std::move(*at));
            at = versions_.erase(at);
        } else {
            ++at;
        }
    }
    return taken;
}

bool ArchiveFileVersionList::IsEqual(const ArchiveFileVersionList& other) const {
    return ArchiveObjectListsEqual(versions_, other.versions_);
}

void ArchiveFileVersionList::Validate(FWNotificationList& messages) const {
    ArchiveValidateObjectList(versions_, messages);
}

ArchiveFileVersionList::Storage::iterator ArchiveFileVersionList::Find(const ArchiveFileVersion& version) {
    for (auto at = versions_.end(); at != versions_.begin();) {
        if ((--at)->get() == &version) {
            return at;
        }
    }
    return versions_.end();
}
