// Text serializers of object lists: a list of reflected objects turned into a text and back,
// every value reached through the class registry by member name.
#pragma once

#include <string>

#include "FWContext.h"
#include "FWStringConverter.h"

class FWParser {
public:
    // The version is written into every text and required of every text read.
    explicit FWParser(const std::string& expectedVersion);
    FWParser(const FWParser&) = delete;
    FWParser& operator=(const FWParser&) = delete;
    virtual ~FWParser();

    // The text of the list. Changes no state.
    virtual std::string Write(const FWObjectList& objects) const = 0;
    // Replaces the objects of the list by those of the text. Failures raise FWEOperationFailed
    // with the operation "parse"; the objects completed before the failure stay in the list.
    virtual void Parse(FWObjectList& objects, const std::string& text) = 0;

    // The version that the last parsed text declared; empty when it declared none.
    const std::string& GetVersionRead() const { return versionRead_; }
    const std::string& GetExpectedVersion() const { return expectedVersion_; }
    // Neutral: files read the same in every locale.
    const FWStringConverter& GetConverter() const { return converter_; }

protected:
    std::string versionRead_;

private:
    std::string expectedVersion_;
    FWStringConverter converter_;
};
