// The versions of one archived file, which the list owns, oldest first by
// ArchiveFileVersion::IsOlderThan. Every change goes through the list and keeps that order, so
// that a reader walks the versions as they stand: the last is the newest, the one a restore
// gives, and the version at a moment is found in one walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "ArchiveFileVersion.h"
#include "ArchiveObjectList.h"
#include "FWBaseType.h"
#include "FWNotification.h"

class ArchiveFileVersionList {
    using Storage = ArchiveObjectList<ArchiveFileVersion>;

public:
    // Walks the stored order and gives each version by pointer; a const list gives const ones.
    template <class Base, class Version>
    class Iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Version*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Version*;

        Iterator() = default;
        explicit Iterator(Base at) : at_(at) {}
        Version* operator*() const { return at_->get(); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator& operator--() {
            --at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        Base at_;
    };
    using iterator = Iterator<Storage::iterator, ArchiveFileVersion>;
    using const_iterator = Iterator<Storage::const_iterator, const ArchiveFileVersion>;

    ArchiveFileVersionList() = default;
    // Clones the versions.
    ArchiveFileVersionList(const ArchiveFileVersionList& other);
    ArchiveFileVersionList& operator=(const ArchiveFileVersionList& other);
    ArchiveFileVersionList(ArchiveFileVersionList&&) noexcept = default;
    ArchiveFileVersionList& operator=(ArchiveFileVersionList&&) noexcept = default;

    bool empty() const { return versions_.empty(); }
    size_t size() const { return versions_.size(); }
    const_iterator begin() const { return const_iterator(versions_.begin()); }
    const_iterator end() const { return const_iterator(versions_.end()); }
    // The owner's walk: a version's order keys (TimeStamp, ValidThru) change only by Retime.
    iterator begin() { return iterator(versions_.begin()); }
    iterator end() { return iterator(versions_.end()); }
    // The oldest version; null without versions.
    const ArchiveFileVersion* front() const { return empty() ? nullptr : versions_.front().get(); }

    // The newest version, null without versions. Not always the one of the latest TimeStamp: a
    // content that came back after a later one is the newest, under its old TimeStamp.
    const ArchiveFileVersion* Newest() const { return empty() ? nullptr : versions_.back().get(); }
    // The newest version for which condition holds; null for none.
    template <class Condition>
    const ArchiveFileVersion* Newest(Condition condition) const {
        for (auto at = versions_.rbegin(); at != versions_.rend(); ++at) {
            if (condition(**at)) {
                return at->get();
            }
        }
        return nullptr;
    }
    // Of the copies of one content, the versions with that TimeStamp, the newest; null for none.
    const ArchiveFileVersion* NewestOf(const FWDateTime& timeStamp) const;
    // The version a restore as of the moment gives: of the versions by age, the first that a run
    // at or after the moment found, where it covers the moment (ArchiveFileVersion::Covers);
    // where that one ends at the moment and the next one's content was made then, the next one.
    // Else null: nothing kept shows what the file held then. A copy put back under a TimeStamp
    // older than the end of the version before it thus stands only after that version's last
    // run, and, where its file recorded the run before the one that first found it, only after
    // that run (a limit that dropped the version before, or runs that found no file); no version
    // gives a moment before the one it follows.
    const ArchiveFileVersion* At(int64_t moment) const;
    // The same where the runs from since up to the moment did not all look at every file (they
    // did not end well, ArchiveRunRecord::ReachBack): where no version covers the moment, the
    // file holds what the last of those runs that found it found (At its ValidThru, or the start
    // of the gap that holds the moment), from since on. Without such a run, null.
    const ArchiveFileVersion* At(int64_t moment, int64_t since) const;

    // Which of its moments give a version (At): the one its content was made (TimeStamp), the
    // last run that found it (ValidThru), and the second before that run.
    struct Given {
        bool made = false;
        bool lastRun = false;
        bool secondBefore = false;
    };
    // Calls visit with every version, in the stored order, and the moments that give it: one
    // walk of the list, the same answers as At at those moments.
    void ForEachGiven(const std::function<void(const ArchiveFileVersion&, const Given&)>& visit) const;

    // Takes the version to its place: after every version it is not older than.
    ArchiveFileVersion& Insert(std::unique_ptr<ArchiveFileVersion> version);
    // Sets the listed version's ValidThru and moves it to its place; the others keep theirs.
    void Retime(const ArchiveFileVersion& version, FWTime validThru);
    // Takes the listed version out and hands it over.
    std::unique_ptr<ArchiveFileVersion> Erase(const ArchiveFileVersion& version);
    // Takes out the versions whose places in the stored order are marked, in that order.
    std::vector<std::unique_ptr<ArchiveFileVersion>> Take(const std::vector<bool>& marked);
    void Clear() { versions_.clear(); }

    // The same number of versions, pairwise equal in order.
    bool IsEqual(const ArchiveFileVersionList& other) const;
    void Validate(FWNotificationList& messages) const;

private:
    friend class ArchiveFile;
    // The place of a listed version, searched from the newest, where changes nearly always are.
    Storage::iterator Find(const ArchiveFileVersion& version);

    Storage versions_;
};
