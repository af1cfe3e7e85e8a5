// The URL record: parsed from and written to text, with its query as a map of texts.
#pragma once

#include <map>
#include <string>

class FWURL {
public:
    FWURL() = default;
    explicit FWURL(const std::string& text) { Parse(text); }

    // Fills every field. The scheme is the run of letters, digits, "+", "-" and "." at the start
    // when "://" follows it. "@" counts only inside the authority, where the last one ends the
    // user information; a "#" ends everything before it is read, and a "/" starts the path only
    // when it lies before the query.
    void Parse(const std::string& text);
    // The URL without its fragment.
    std::string ToString() const;

    // "user:password@host:port" (split at the last "@"); without "@" the user information is
    // emptied.
    void SetAuthority(const std::string& authority);
    void SetUserInfo(const std::string& userInfo);
    std::string GetUserInfo() const;
    // "host:port" or "[IPv6]:port" (the host from the leading "[" to the last "]"); the host is
    // kept without its brackets and the port as it is written (see CheckPort).
    void SetHostPort(const std::string& hostPort);
    std::string GetHostPort() const;
    // Raises FWEValueOutOfRange naming the setting and its text when a port is given that is not
    // one (IsPort): such a port never reaches the resolver, which would take another one.
    void CheckPort(const std::string& setting, const std::string& text) const;
    // Whether the text is a port: decimal digits only, of a value from 1 to 65535.
    static bool IsPort(const std::string& text);

    // The decoded pairs of the query; a later name replaces an earlier one.
    void GetQuery(std::map<std::string, std::string>& pairs) const;
    // Replaces the query by the encoded pairs in byte-wise name order.
    void SetQuery(const std::map<std::string, std::string>& pairs);

    std::string fragment;
    std::string host;
    std::string password;
    std::string path;
    std::string port;
    std::string query;
    std::string scheme;
    std::string user;
};
