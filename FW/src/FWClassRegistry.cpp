/*
 * Keeps the registry's classes and enumerations in vectors sorted by case-insensitive name, so
 * lookups are binary searches and each insertion goes straight to its sorted place. FindByName and
 * InsertByName share that search through NameLess, which compares entries and plain names in
 * either order. FWLessNoCaseRange is the single comparison behind NameLess, FWLessNoCase and the
 * sort.
 */
#include "FWClassRegistry.h"

#include <algorithm>

#include "FWStringUtils.h"

namespace {

// The C locale's lower case of the byte, as a signed 8-bit value.
signed char LowerSigned(char c) {
    return static_cast<signed char>(FWLowerCaseTable[static_cast<unsigned char>(c)]);
}

// The entry of the sorted vector whose name equals the key without regard to case, or null.
template <class Entry>
Entry* FindByName(const std::vector<std::unique_ptr<Entry>>& entries, const std::string& name) {
    const FWClassRegistry::NameLess less;
    // NameLess takes the entry on the left and the name on the right here, and the reverse below.
    // Its templated operator allows both orders.
    const auto found = std::lower_bound(entries.begin(), entries.end(), name, less);
    // lower_bound already rules out an entry that orders before the name, so an entry that also
    // does not order after it is equal. For example, with "Alpha" and "beta" stored, the key
    // "BETA" lands on "beta", and less("BETA", "beta") is false, so "beta" is found.
    if (found == entries.end() || less(name, *found)) {
        return nullptr;
    }
    return found->get();
}

// Inserts in name order; a name already there (without regard to case) is an internal error.
template <class Entry>
Entry* InsertByName(std::vector<std::unique_ptr<Entry>>& entries, std::unique_ptr<Entry> entry) {
    FW_CHECK(entry != nullptr);
    const FWClassRegistry::NameLess less;
    const auto position = std::lower_bound(entries.begin(), entries.end(), entry, less);
    // The check runs before the insert, so a duplicate leaves the vector untouched. The rejected
    // entry is then deleted with the parameter as the exception leaves.
    FW_CHECK(position == entries.end() || less(entry, *position));
    return entries.insert(position, std::move(entry))->get();
}

}  // namespace

bool FWLessNoCaseRange(const char* first1, const char* last1, const char* first2, const char* last2) {
    for (; first1 != last1 && first2 != last2; ++first1, ++first2) {
        const signed char a = LowerSigned(*first1);
        const signed char b = LowerSigned(*first2);
        if (a != b) {
            return a < b;
        }
    }
    // The mapped bytes all matched. Only a first range that ran out while the second still has
    // bytes orders first: "ab" before "abc" gives true, while "abc" against "ab", or equal ranges,
    // give false.
    return first1 == last1 && first2 != last2;
}

bool FWLessNoCase(const std::string& a, const std::string& b) {
    return FWLessNoCaseRange(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

FWClassRegistry& FWClassRegistry::Instance() {
    static FWClassRegistry registry;
    return registry;
}

// Members are destroyed in reverse order of declaration, which would delete the enumerations
// first. The explicit resets delete the classes first.
FWClassRegistry::~FWClassRegistry() {
    for (std::unique_ptr<FWClass>& cls : classes_) {
        cls.reset();
    }
    for (std::unique_ptr<FWEnum>& enumeration : enums_) {
        enumeration.reset();
    }
}

FWClass* FWClassRegistry::AddClass(std::unique_ptr<FWClass> cls) {
    return InsertByName(classes_, std::move(cls));
}

FWEnum* FWClassRegistry::AddEnum(std::unique_ptr<FWEnum> enumeration) {
    return InsertByName(enums_, std::move(enumeration));
}

void FWClassRegistry::Sort() {
    std::sort(classes_.begin(), classes_.end(), NameLess());
    std::sort(enums_.begin(), enums_.end(), NameLess());
}

FWClass* FWClassRegistry::FindClass(const std::string& name) const {
    return FindByName(classes_, name);
}

FWEnum* FWClassRegistry::FindEnum(const std::string& typeName) const {
    return FindByName(enums_, typeName);
}
