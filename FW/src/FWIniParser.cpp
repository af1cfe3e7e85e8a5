#include "FWIniParser.h"

#include <algorithm>

#include "FWClass.h"
#include "FWClassRegistry.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWMember.h"
#include "FWStringUtils.h"

const char* const FWIniVersionKey = "FileVersion=";

namespace {

const char* const ParseOperation = "parse";
const char* const VersionNotSupported = "version not supported";
const char* const VersionLineMissing = "the FileVersion line is missing";
const char* const ParseErrorPrefix = "parse error: ";
const char* const InvalidOptionFormat = "ERROR: Invalid configuration option (%s)";
const char PathSeparator = '\\';
const char LineFeed = '\n';

bool IsPersistent(const FWInteger& storage) {
    return storage.IsNull() || storage.GetValue() == static_cast<int>(FWMemberStorage::Persistent);
}

bool IsComment(const std::string& line) {
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Line breaks would end the member line early; blanks stay as they are, since names of files
// and directories may hold runs of them.
std::string OneLine(std::string value) {
    for (char& c : value) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return value;
}

// True when the section at path lies in the branch of parentPath: the section itself or one
// below it. Every section is in the branch of the empty path.
bool IsInBranch(const std::string& path, const std::string& parentPath) {
    if (parentPath.empty()) {
        return true;
    }
    if (path.size() == parentPath.size()) {
        return FWEqualsNoCase(path, parentPath);
    }
    // A mere substring would take a class whose name holds the parent's ([ArchiveRuleGroup]
    // after [ArchiveRule]) for a child and refuse a text that Write produced.
    return path.size() > parentPath.size() && path[parentPath.size()] == PathSeparator &&
           FWEqualsNoCase(path.substr(0, parentPath.size()), parentPath);
}

}  // namespace

FWIniParser::FWIniParser(const std::string& expectedVersion) : FWParser(expectedVersion) {}

std::string FWIniParser::Write(const FWObjectList& objects) const {
    std::string out;
    if (!GetExpectedVersion().empty()) {
        out += FWIniVersionKey + GetExpectedVersion() + LineFeed;
    }
    for (const auto& object : objects) {
        WriteSection(out, object.get(), std::string());
    }
    return out;
}

void FWIniParser::WriteSection(std::string& out, FWObject* object, const std::string& parentPath) const {
    if (object == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const FWClass* cls = object->GetClass();
    if (cls == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const std::string path =
        parentPath.empty() ? std::string(cls->GetName()) : parentPath + PathSeparator + cls->GetName();
    out += std::string(1, LineFeed) + "[" + path + "]" + LineFeed + LineFeed;

    // Members that keep a new object's value are left out and read back as that value.
    const std::unique_ptr<FWObject> defaults = object->New();
    for (const FWMember* member : cls->BuildMemberIndex()) {
        if (!IsPersistent(member->GetStorage())) {
            continue;
        }
        const std::string value = OneLine(member->GetText(object, GetConverter()));
        if (value != member->GetText(defaults.get(), GetConverter())) {
            out += member->GetName() + "=\"" + value + "\"" + LineFeed;
        }
    }

    for (const FWMemberObject* memberObject : cls->BuildMemberObjectIndex()) {
        if (!IsPersistent(memberObject->GetStorage())) {
            continue;
        }
        const std::string childParentPath = path + PathSeparator + memberObject->GetName();
        const std::unique_ptr<VirtualAccessor> end = memberObject->End(object);
        for (std::unique_ptr<VirtualAccessor> child = memberObject->Begin(object); !child->IsEqual(end.get());
             child->Increment()) {
            WriteSection(out, child->Get(), childParentPath);
        }
    }
}

std::string FWIniParser::WriteObject(const FWObject* object) const {
    std::string out;
    if (!GetExpectedVersion().empty()) {
        out += FWIniVersionKey + GetExpectedVersion() + LineFeed;
    }
    // The child lists are only walked, never changed; the accessors just do not come in a
    // read-only kind.
    WriteSection(out, const_cast<FWObject*>(object), std::string());
    return out;
}

void FWIniParser::Parse(FWObjectList& objects, const std::string& text) {
    objects.clear();
    text_ = text + LineFeed;
    position_ = 0;
    objectLines_.clear();
    lineCountedTo_ = 0;
    lineCount_ = 1;
    versionRead_.clear();
    CheckVersion();
    while (std::unique_ptr<FWObject> object = ParseObject(std::string())) {
        objects.push_back(std::move(object));
    }
}

void FWIniParser::ReadObject(FWObject* object, const std::string& text) {
    if (object == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    FWObjectList objects;
    Parse(objects, text);
    if (objects.empty()) {
        object->Assign(object->New().get());
        return;
    }
    // The first object of another class is refused by Assign; a later one would be ignored,
    // and gone from the file the object is saved to.
    const FWClass* cls = object->GetClass();
    size_t index = 0;
    for (const std::unique_ptr<FWObject>& other : objects) {
        if (other != objects.front() && !cls->IsInstance(other.get())) {
            FWRaiseObjectOfOtherClass(ParseOperation, *other, std::string(cls->GetName()),
                                      GetObjectLine(index));
        }
        ++index;
    }
    object->Assign(objects.front().get());
}

int FWIniParser::GetObjectLine(size_t index) const {
    return index < objectLines_.size() ? objectLines_[index] : 0;
}

int FWIniParser::LineAt(size_t position) {
    if (position < lineCountedTo_) {
        lineCountedTo_ = 0;
        lineCount_ = 1;
    }
    lineCount_ +=
        static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(lineCountedTo_),
                                    text_.begin() + static_cast<std::ptrdiff_t>(position), LineFeed));
    lineCountedTo_ = position;
    return lineCount_;
}

bool FWIniParser::PeekLine(std::string& line, size_t& next) const {
    const size_t end = text_.find(LineFeed, position_);
    if (end == std::string::npos) {
        return false;
    }
    // Trimming also drops the carriage return of a CR LF line end.
    line = FWTrim(text_.substr(position_, end - position_));
    next = end + 1;
    return true;
}

void FWIniParser::RaiseParseError(const std::string& line) const {
    FW_THROW(FWEOperationFailed, ParseOperation, ParseErrorPrefix + line);
}

void FWIniParser::CheckVersion() {
    std::string line;
    size_t next = 0;
    while (PeekLine(line, next)) {
        if (line.empty() || IsComment(line)) {
            position_ = next;
            continue;
        }
        const bool versionLine = line.find(FWIniVersionKey) != std::string::npos;
        if (versionLine) {
            position_ = next;
            versionRead_ = FWUnquote(FWTrim(line.substr(line.find('=') + 1)));
        }
        if (versionRead_ != GetExpectedVersion()) {
            FW_THROW(FWEOperationFailed, ParseOperation,
                     versionLine ? VersionNotSupported : VersionLineMissing);
        }
        return;
    }
}

std::unique_ptr<FWObject> FWIniParser::ParseObject(std::string parentPath) {
    std::string currentPath;
    std::unique_ptr<FWObject> object;
    const FWClass* cls = nullptr;
    std::string line;
    size_t next = 0;
    while (PeekLine(line, next)) {
        if (line.empty() || IsComment(line)) {
            position_ = next;
            continue;
        }

        if (line.front() == '[') {
            const size_t close = line.find(']', 1);
            if (close == std::string::npos) {
                RaiseParseError(line);
            }
            const std::string path = FWTrim(line.substr(1, close - 1));
            // An empty path would equal the empty path of a new call and end the text there,
            // silently dropping every section after it. Like any header it first ends the object
            // read so far, which stays; the call that finds it without an object fails.
            if (path.empty()) {
                if (object != nullptr) {
                    return object;
                }
                RaiseParseError(line);
            }
            // The header is consumed only by the call whose object it starts.
            if (FWEqualsNoCase(path, currentPath)) {
                return object;  // a sibling of this object
            }
            currentPath = path;
            if (!IsInBranch(path, parentPath)) {
                return object;
            }
            if (parentPath.empty() || FWEqualsNoCase(path, parentPath)) {
                FW_CHECK(object == nullptr);
                const size_t lastSeparator = path.rfind(PathSeparator);
                const std::string className =
                    lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
                cls = FWClassRegistry::Instance().FindClass(className);
                if (cls == nullptr) {
                    RaiseParseError(line);
                }
                object = cls->CreateInstance();
                object->Clear();
                if (parentPath.empty()) {
                    objectLines_.push_back(LineAt(position_));
                }
                position_ = next;
                // Later headers are compared with the object's own path.
                parentPath = path;
                continue;
            }

            // A child section: its list's name stands between the last two backslashes.
            const size_t lastSeparator = path.rfind(PathSeparator);
            const size_t listSeparator = lastSeparator == std::string::npos || lastSeparator == 0
                                             ? std::string::npos
                                             : path.rfind(PathSeparator, lastSeparator - 1);
            if (listSeparator == std::string::npos || object == nullptr) {
                RaiseParseError(line);
            }
            const FWMemberObject* memberObject =
                cls->FindMemberObject(path.substr(listSeparator + 1, lastSeparator - listSeparator - 1));
            if (memberObject == nullptr || !IsPersistent(memberObject->GetStorage())) {
                RaiseParseError(line);
            }
            std::unique_ptr<FWObject> child = ParseObject(path);
            FW_CHECK(child != nullptr);
            memberObject->End(object.get())->Insert(std::move(child));
            currentPath = parentPath;
            continue;
        }

        const size_t equals = line.find('=');
        if (equals == std::string::npos || object == nullptr) {
            RaiseParseError(line);
        }
        position_ = next;
        const std::string name = FWTrim(line.substr(0, equals));
        const std::string value = FWUnquote(FWTrim(line.substr(equals + 1)));
        const FWMember* member = cls->FindMember(name);
        if (member != nullptr && IsPersistent(member->GetStorage())) {
            member->SetText(object.get(), value, GetConverter());
        } else {
            FWGlobalLog.WriteText(FWFormatLine(InvalidOptionFormat, name));
        }
    }
    return object;
}
