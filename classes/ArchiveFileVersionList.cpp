#include "ArchiveFileVersionList.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

FWTime EndOf(const ArchiveFileVersion& version) {
    return version.GetValidThru().ValueOr(0);
}

bool MadeAt(const ArchiveFileVersion* version, int64_t moment) {
    return version != nullptr && !version->IsDatedAhead() && version->GetTimeStamp().ValueOr(0) == moment;
}

// The versions of one ValidThru: the moments after the one before up to it are given by the
// first of them, or by the one after it made at the end; those before its content was made by
// none, and so are those at or before the run before the one that first found it, where its
// file recorded that run. So a copy put back under an older TimeStamp stands only after the last
// run of the version before it, and after the run before it was found where a limit dropped what
// stood between or the file was absent; a later version never gives an earlier moment.
struct Group {
    const ArchiveFileVersion* first = nullptr;
    const ArchiveFileVersion* second = nullptr;  // the version after the first, null for none
    FWTime end = 0;
    // At the end, the next one was made and, as far as its record tells, found after the run
    // before it: it takes that moment.
    bool HandsOnEnd() const { return MadeAt(second, end) && second->Covers(end); }
    // The version of the moment, one of this group's: first, second or null.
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
    return group.Gives(moment);
}

const ArchiveFileVersion* ArchiveFileVersionList::At(int64_t moment, int64_t since) const {
    const ArchiveFileVersion* const given = At(moment);
    if (given != nullptr || since >= moment) {
        return given;
    }
    // By age the versions end in order: the last one that ends before the moment, or the one
    // whose gap holds it, by the last run that found it before.
    const ArchiveFileVersion* last = nullptr;
    for (const auto& version : versions_) {
        if (EndOf(*version) >= moment) {
            const FWTime before = version->GapHolding(moment);
            if (before != 0) {
                return before >= since ? At(before) : nullptr;
            }
            break;
        }
        last = version.get();
    }
    return last != nullptr && EndOf(*last) >= since ? At(EndOf(*last)) : nullptr;
}

void ArchiveFileVersionList::ForEachGiven(
    const std::function<void(const ArchiveFileVersion&, const Given&)>& visit) const {
    // Each moment belongs to the span of the first ValidThru at or after it, and only a version
    // of that span's group can give it (Group::Gives): the version's own group, or the one
    // before at its end. So each moment is answered as At answers it, in one walk.
    Group group;
    Group before;
    bool hasBefore = false;
    const ArchiveFileVersion* previous = nullptr;
    for (auto at = versions_.begin(); at != versions_.end(); ++at) {
        const ArchiveFileVersion& version = **at;
        const FWTime end = EndOf(version);
        if (previous == nullptr || EndOf(*previous) != end) {
            if (previous != nullptr) {
                before = group;
                hasBefore = true;
            }
            group.first = &version;
            group.second = std::next(at) != versions_.end() ? std::next(at)->get() : nullptr;
            group.end = end;
        }
        const auto givenAt = [&](int64_t moment) {
            if (!hasBefore || moment > before.end) {
                return moment <= end && group.Gives(moment) == &version;
            }
            return moment == before.end && before.Gives(moment) == &version;
        };
        Given given;
        given.made = givenAt(version.GetTimeStamp().ValueOr(0));
        given.lastRun = givenAt(end);
        given.secondBefore = givenAt(end - 1);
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
