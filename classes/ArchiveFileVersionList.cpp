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

// The versions of one ValidThru: the moments after the one before up to it are given by the
// first of them, or by the one after it made at the end; those before its content was made are
// left to a later version made by then.
struct Group {
    const ArchiveFileVersion* first = nullptr;
    const ArchiveFileVersion* second = nullptr;  // the version after the first, null for none
    FWTime end = 0;
    // At the end, the next one was made: it takes that moment.
    bool HandsOnEnd() const { return MadeAt(second, end); }
    // The version of the moment, one of this group's: first, second or null for the later one
    // made by then.
    const ArchiveFileVersion* Gives(int64_t moment) const {
        if (moment == end && HandsOnEnd()) {
            return second;
        }
        return first->Covers(moment) ? first : nullptr;
    }
};

// Moments left to a later version, as spans in ascending order: a version made at a time takes
// every one from that time on.
class Unclaimed {
public:
    void Add(int64_t low, int64_t high) {
        if (low <= high) {
            spans_.emplace_back(low, high);
        }
    }
    bool HoldsFrom(int64_t from) const { return !spans_.empty() && spans_.back().second >= from; }
    bool Holds(int64_t moment) const {
        for (auto at = spans_.rbegin(); at != spans_.rend(); ++at) {
            if (at->first <= moment) {
                return moment <= at->second;
            }
        }
        return false;
    }
    // Takes the moments from `from` to `to`; those after stay.
    void Claim(int64_t from, int64_t to) {
        after_.clear();
        while (!spans_.empty() && spans_.back().second > to) {
            after_.push_back(spans_.back());
            spans_.pop_back();
        }
        if (!after_.empty() && after_.back().first <= to) {
            if (after_.back().first < from) {
                spans_.emplace_back(after_.back().first, from - 1);
            }
            after_.back().first = to + 1;
        }
        while (!spans_.empty() && spans_.back().first >= from) {
            spans_.pop_back();
        }
        if (!spans_.empty() && spans_.back().second >= from) {
            spans_.back().second = from - 1;
        }
        spans_.insert(spans_.end(), after_.rbegin(), after_.rend());
    }

private:
    std::vector<std::pair<int64_t, int64_t>> spans_;
    std::vector<std::pair<int64_t, int64_t>> after_;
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

void ArchiveFileVersionList::ForEachGiven(
    const std::function<void(const ArchiveFileVersion&, const Given&)>& visit) const {
    // The moments of each ValidThru's span go to the first of its versions (Group::Gives); those
    // it leaves wait in unclaimed for the first later version made by then, which takes them
    // as it is reached. So each moment is answered as At answers it, in one walk.
    constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    Unclaimed unclaimed;
    Group group;
    Group before;
    bool hasBefore = false;
    const ArchiveFileVersion* previous = nullptr;
    for (auto at = versions_.begin(); at != versions_.end(); ++at) {
        const ArchiveFileVersion& version = **at;
        const FWTime end = EndOf(version);
        const FWTime timeStamp = version.GetTimeStamp().ValueOr(0);
        const bool starts = previous == nullptr || EndOf(*previous) != end;
        if (starts) {
            if (previous != nullptr) {
                before = group;
                hasBefore = true;
            }
            group.first = &version;
            group.second = std::next(at) != versions_.end() ? std::next(at)->get() : nullptr;
            group.end = end;
        }
        const int64_t spanStart = hasBefore ? before.end : kNone;
        const bool claims = !version.IsDatedAhead() && unclaimed.HoldsFrom(timeStamp);
        const int64_t reach = claims ? ReachOf(at, versions_.begin()) : 0;
        const auto claimed = [&](int64_t moment) {
            return claims && moment >= timeStamp && moment <= reach && unclaimed.Holds(moment);
        };
        // At each moment: where a group gives one of its versions, whether that is this one;
        // else whether this one takes the moment over.
        const auto givenBy = [&](const Group& owner, int64_t moment) {
            const ArchiveFileVersion* given = owner.Gives(moment);
            return given != nullptr ? given == &version : claimed(moment);
        };
        Given given;
        if (timeStamp > spanStart && timeStamp <= end) {
            given.made = givenBy(group, timeStamp);
        } else if (hasBefore && timeStamp == before.end) {
            given.made = givenBy(before, timeStamp);
        } else {
            given.made = claimed(timeStamp);
        }
        given.lastRun = givenBy(group, end);
        if (end - 1 > spanStart) {
            given.secondBefore = givenBy(group, end - 1);
        } else if (hasBefore && end - 1 == before.end) {
            given.secondBefore = givenBy(before, end - 1);
        }
        if (claims && reach >= timeStamp) {
            unclaimed.Claim(timeStamp, reach);
        }
        if (starts && !version.IsDatedAhead()) {
            unclaimed.Add(spanStart == kNone ? kNone : spanStart + 1, std::min(timeStamp - 1, end));
        }
        visit(version, given);
        previous = &version;
    }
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
