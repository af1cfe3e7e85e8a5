// The process-wide registry of class descriptions and enumerations, and the name order that it
// and the member indexes share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FWClass.h"
#include "FWEnum.h"
#include "FWMember.h"

// Byte-wise after the C locale's lower-case mapping, the mapped bytes compared as signed 8-bit
// values (so bytes from 0x80 order before ASCII); a proper prefix orders first.
bool FWLessNoCaseRange(const char* first1, const char* last1, const char* first2, const char* last2);
bool FWLessNoCase(const std::string& a, const std::string& b);

// Filled once by the schema registration at start-up, before any other thread exists, and only
// read afterwards; it has no lock. Nothing is ever removed; the registry deletes everything it
// holds at process exit.
class FWClassRegistry {
public:
    // FWLessNoCase of the names of two entries, or of an entry and a name.
    struct NameLess {
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return FWLessNoCase(NameOf(a), NameOf(b));
        }

        static const std::string& NameOf(const std::string& name) { return name; }
        static const std::string& NameOf(const FWClass* cls) { return cls->GetName(); }
        static const std::string& NameOf(const FWMember* member) { return member->GetName(); }
        static const std::string& NameOf(const FWMemberObject* memberObject) {
            return memberObject->GetName();
        }
        static const std::string& NameOf(const FWEnum* enumeration) { return enumeration->GetTypeName(); }
        template <class T>
        static const std::string& NameOf(const std::unique_ptr<T>& entry) {
            return NameOf(entry.get());
        }
    };

    // Created empty on first use.
    static FWClassRegistry& Instance();

    FWClassRegistry(const FWClassRegistry&) = delete;
    FWClassRegistry& operator=(const FWClassRegistry&) = delete;

    // Takes the description and returns it. A null description, or a name that is already
    // registered (without regard to case), raises FWEInternal; the rejected description is
    // deleted and the registry stays as it was.
    FWClass* AddClass(std::unique_ptr<FWClass> cls);
    // The same for an enumeration and its type name.
    FWEnum* AddEnum(std::unique_ptr<FWEnum> enumeration);
    // Both vectors by name with FWLessNoCase. Additions already keep the order, so lookups made
    // between additions are right too.
    void Sort();

    // The entry whose name equals the text without regard to case; null when there is none.
    FWClass* FindClass(const std::string& name) const;
    FWEnum* FindEnum(const std::string& typeName) const;

private:
    FWClassRegistry() = default;
    // Deletes the classes in vector order, then the enumerations.
    ~FWClassRegistry();

    std::vector<std::unique_ptr<FWClass>> classes_;
    std::vector<std::unique_ptr<FWEnum>> enums_;
};
