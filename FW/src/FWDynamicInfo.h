// Text templates: "[Name]" is replaced by a named value; "[Expand.<expression>]" is a
// ";"-separated prefix expression that is evaluated.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

using FWLookupResult = std::pair<bool, std::string>;

// The longest text an expansion gives or builds on its way: templates come from files and from
// the update reply, and a few nested operators could otherwise ask for gigabytes. Longer texts
// raise FWESizeExceeded.
constexpr size_t FWExpandMaxSize = size_t{1} << 20;

class FWDynamicInfo {
public:
    virtual FWLookupResult Lookup(const std::string& name) const = 0;

    std::string GetValue(const std::string& name) const;
    std::string Expand(const std::string& templateText) const;
    std::string EvaluateExpression(const std::string& expression) const;
    // Expand, EvaluateExpression and Evaluate raise FWESizeExceeded when the result or a value
    // built on the way would exceed FWExpandMaxSize bytes.
    std::string Evaluate(const std::string& text, size_t& position) const;

protected:
    ~FWDynamicInfo() = default;

private:
    std::string EvaluateNested(const std::string& text, size_t& position, int depth) const;
    std::string EvaluateOperator(const std::string& token, const std::string& text, size_t& position,
                                 int depth) const;
};

// Values kept in a map by their owner; names are case-sensitive.
class FWDynamicVariables : public FWDynamicInfo {
public:
    FWLookupResult Lookup(const std::string& name) const override;
    virtual ~FWDynamicVariables() = default;

    void SetVariable(const std::string& name, const std::string& value) { variables_[name] = value; }

protected:
    std::map<std::string, std::string> variables_;
};

// "LocalTime..." gives the current local time; every other name is a version variable.
class FWRuntimeInfo : public FWDynamicInfo {
public:
    FWLookupResult Lookup(const std::string& name) const override;
};
