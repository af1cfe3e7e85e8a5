#include "FWURL.h"

#include <algorithm>
#include <vector>

#include "FWEncoders.h"
#include "FWException.h"
#include "FWStringUtils.h"

namespace {

const char* const SchemeSeparator = "://";
const char* const AuthorityEndMarks = "/?#";
const char* const BadPort = "%s \"%s\": the port must be a number from 1 to 65535, not \"%s\"";
constexpr unsigned long HighestPort = 65535;
constexpr size_t MostPortDigits = 5;

bool IsSchemeByte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '+' || byte == '-' || byte == '.';
}

// The length of the scheme at the start of the text, or npos when the text begins with none.
size_t SchemeLength(const std::string& text) {
    const auto end = std::find_if_not(text.begin(), text.end(), IsSchemeByte);
    const size_t length = static_cast<size_t>(end - text.begin());
    return text.compare(length, std::char_traits<char>::length(SchemeSeparator), SchemeSeparator) == 0
               ? length
               : std::string::npos;
}

}  // namespace

void FWURL::Parse(const std::string& text) {
    *this = FWURL();
    // Only the start of the address can name a scheme: a "://" further on belongs to the
    // path or the query ("host:25/?next=http://x").
    size_t authorityStart = 0;
    const size_t schemeEnd = SchemeLength(text);
    if (schemeEnd != std::string::npos) {
        scheme = text.substr(0, schemeEnd);
        authorityStart = schemeEnd + std::char_traits<char>::length(SchemeSeparator);
    }

    // An "@" behind the authority ("?mail=a@b") belongs to the path, query or fragment; the last
    // one inside it ends the user information, so a password may hold "@".
    const size_t authorityEnd = std::min(text.find_first_of(AuthorityEndMarks, authorityStart), text.size());
    const size_t at = authorityEnd > authorityStart ? text.rfind('@', authorityEnd - 1) : std::string::npos;
    size_t hostStart = authorityStart;
    if (at != std::string::npos && at >= authorityStart) {
        SetUserInfo(text.substr(authorityStart, at - authorityStart));
        hostStart = at + 1;
    }

    // The fragment mark ends everything, so "?" and "/" behind it are fragment text; a "/"
    // behind the query mark is query text.
    const size_t fragmentMark = std::min(text.find('#', hostStart), text.size());
    if (fragmentMark < text.size()) {
        fragment = text.substr(fragmentMark + 1);
    }
    const size_t queryMark = std::min(text.find('?', hostStart), fragmentMark);
    if (queryMark < fragmentMark) {
        query = text.substr(queryMark + 1, fragmentMark - queryMark - 1);
    }
    const size_t pathStart = std::min(text.find('/', hostStart), queryMark);
    path = text.substr(pathStart, queryMark - pathStart);
    SetHostPort(text.substr(hostStart, pathStart - hostStart));
}

std::string FWURL::ToString() const {
    std::string result;
    if (!scheme.empty()) {
        result += scheme + SchemeSeparator;
    }
    if (!user.empty()) {
        result += GetUserInfo() + "@";
    }
    result += GetHostPort();
    result += path;
    if (!query.empty()) {
        result += "?" + query;
    }
    return result;
}

void FWURL::SetAuthority(const std::string& authority) {
    const size_t at = authority.rfind('@');
    if (at == std::string::npos) {
        user.clear();
        password.clear();
        SetHostPort(authority);
    } else {
        SetUserInfo(authority.substr(0, at));
        SetHostPort(authority.substr(at + 1));
    }
}

void FWURL::SetUserInfo(const std::string& userInfo) {
    const size_t colon = userInfo.find(':');
    if (colon == std::string::npos) {
        user = userInfo;
        password.clear();
    } else {
        user = userInfo.substr(0, colon);
        password = userInfo.substr(colon + 1);
    }
}

std::string FWURL::GetUserInfo() const {
    if (user.empty()) {
        return std::string();
    }
    return password.empty() ? user : user + ":" + password;
}

void FWURL::SetHostPort(const std::string& hostPort) {
    // A bracketed host ends at the last "]" (a port holds none), so that whatever GetHostPort
    // wrote reads back the same.
    const size_t close = hostPort.rfind(']');
    if (!hostPort.empty() && hostPort[0] == '[' && close != std::string::npos) {
        host = hostPort.substr(1, close - 1);
        const size_t colon = hostPort.find(':', close);
        port = colon == std::string::npos ? std::string() : hostPort.substr(colon + 1);
        return;
    }
    const size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    port = colon == std::string::npos ? std::string() : hostPort.substr(colon + 1);
}

std::string FWURL::GetHostPort() const {
    // An IPv6 address needs its brackets, or its colons would read as the port mark.
    std::string result = host.find(':') == std::string::npos ? host : "[" + host + "]";
    if (!port.empty()) {
        result += ":" + port;
    }
    return result;
}

void FWURL::CheckPort(const std::string& setting, const std::string& text) const {
    if (!port.empty() && !IsPort(port)) {
        FW_RAISE(FWNotification(FWFormat(BadPort, setting.c_str(), FWEscapeNonPrintable(text).c_str(),
                                         FWEscapeNonPrintable(port).c_str()),
                                FWCodeValueOutOfRange, FWNotificationSeverity::Info));
    }
}

bool FWURL::IsPort(const std::string& text) {
    const size_t significant = std::min(text.find_first_not_of('0'), text.size());
    if (text.empty() || text.size() - significant > MostPortDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long value = significant == text.size() ? 0 : std::stoul(text.substr(significant));
    return value >= 1 && value <= HighestPort;
}

void FWURL::GetQuery(std::map<std::string, std::string>& pairs) const {
    pairs.clear();
    std::vector<std::string> pieces;
    FWSplit(query, pieces, "&");
    for (const std::string& piece : pieces) {
        const size_t equals = piece.find('=');
        const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        pairs[FWPercentDecode(piece.substr(0, equals))] = FWPercentDecode(value);
    }
}

void FWURL::SetQuery(const std::map<std::string, std::string>& pairs) {
    std::vector<std::string> pieces;
    pieces.reserve(pairs.size());
    // std::map orders std::string keys by unsigned byte value.
    for (const auto& pair : pairs) {
        pieces.push_back(FWEncodeURIComponent(pair.first) + "=" + FWEncodeURIComponent(pair.second));
    }
    query = FWJoin(pieces, "&");
}
