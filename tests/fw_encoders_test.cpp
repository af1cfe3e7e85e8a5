#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FWEncoders.h"
#include "FWURL.h"

namespace {

using std::string_literals::operator""s;
using QueryMap = std::map<std::string, std::string>;

struct TextCase {
    std::string input;
    std::string expected;
};

// Every byte value once, for round trips.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(PercentEncoding, EncodesAllButLettersDigitsAndTheKeepSet) {
    struct Case {
        std::string text;
        std::string keepSet;
        std::string expected;
    };
    const Case cases[] = {
        {"a b/\xc3\xbc", "", "a%20b%2f%c3%bc"},
        {"a b/\xc3\xbc", "/", "a%20b/%c3%bc"},
        {"AZaz09", "", "AZaz09"},
        {"\0\x7f\xff"s, "", "%00%7f%ff"},
        {"+%=&", "", "%2b%25%3d%26"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FWPercentEncode(c.text, c.keepSet), c.expected);
    }
}

TEST(PercentEncoding, URIComponentKeepsUnreservedMarks) {
    const TextCase cases[] = {
        {"a.b-c_d~e", "a.b-c_d~e"},
        {"a&b=c d/e", "a%26b%3dc%20d%2fe"},
        {"\xc3\xa9", "%c3%a9"},
        {"+*'()!", "%2b%2a%27%28%29%21"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeURIComponent(c.input), c.expected);
    }
}

TEST(PercentEncoding, DecodesEscapesAndPlusAndCopiesMalformedEscapes) {
    const TextCase cases[] = {
        {"%2F%2f", "//"},
        {"%C3%A9", "\xc3\xa9"},
        {"%00", "\0"s},
        {"", ""},
        // A "%" without two hex digits behind it stays.
        {"a+b%41%4", "a bA%4"},
        {"100%", "100%"},
        {"%zz", "%zz"},
        {"%4g", "%4g"},
        {"%%41", "%A"},
        {"%", "%"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWPercentDecode(c.input), c.expected);
    }
}

TEST(PercentEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {"", "a b+c", "100%", "\xc3\xa9t\xc3\xa9 & more", AllBytes()};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWPercentDecode(FWPercentEncode(text, "")), text);
        EXPECT_EQ(FWPercentDecode(FWEncodeURIComponent(text)), text);
    }
}

TEST(XMLEncoding, EscapesSpecialsAndDropsControlBytes) {
    const TextCase cases[] = {
        {"<a&b>", "&lt;a&amp;b&gt;"},
        {"\"'", "&quot;&apos;"},
        // Control bytes other than tab, LF and CR have no XML form.
        {"a\x01z", "az"},
        {"a\0b\x1f"s, "ab"},
        {"\t\n\r", "\t\n\r"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\x7f\xff", "\x7f\xff"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeXML(c.input), c.expected);
    }
}

TEST(XMLEncoding, DecodesTheFiveEntitiesAndRejectsAnyOtherAmpersand) {
    const TextCase cases[] = {
        {"a &lt; b", "a < b"},
        {"&amp;&apos;&lt;&gt;&quot;", "&'<>\""},
        {"&amp;lt;", "&lt;"},
        {"no entities here", "no entities here"},
        {"", ""},
        {"a &#60; b", ""},
        {"a & b", ""},
        {"&quot", ""},
        {"&AMP;", ""},
        {"tail &", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeXML(c.input), c.expected);
    }
}

TEST(XMLEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {"", "<a href=\"x\">Tom & Jerry's</a>", "&amp;",
                                 "line\r\n\ttab \xc3\xa9\x7f"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWDecodeXML(FWEncodeXML(text)), text);
    }
}

TEST(JSONEncoding, EncodesAQuotedStringLiteral) {
    const TextCase cases[] = {
        {"", R"("")"},
        {"\t", R"("\t")"},
        {"\x01", R"("?")"},
        {"\0"s, R"("?")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"\"starts quoted\"", R"("\"starts quoted\"")"},
        {"a/b\x7f\xc3\xa9", "\"a/b\x7f\xc3\xa9\""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodesEscapesAndDropsUnknownOnes) {
    const TextCase cases[] = {
        {R"(a\nb)", "a\nb"},
        {R"(\u0041)", "A"},
        {R"(a\/b)", "ab"},
        {R"(a\)", "a"},
        {R"("quoted")", "quoted"},
        {R"("a\"b")", "a\"b"},
        {R"(\"\\\b\f\n\r\t)", "\"\\\b\f\n\r\t"},
        {R"(a\xb)", "ab"},
        {R"("unbalanced)", "\"unbalanced"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodesUnicodeEscapesToUTF8) {
    const std::string replacement = "\xef\xbf\xbd";
    const TextCase cases[] = {
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\u00E9)", "\xc3\xa9"},
        {R"(\u0080)", "\xc2\x80"},
        {R"(\u007f)", "\x7f"},
        {R"(\u0000)", "\0"s},
        {R"(\u20AC)", "\xe2\x82\xac"},
        {R"(\uffff)", "\xef\xbf\xbf"},
        // A surrogate pair is one code point.
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\uD800\uDC00)", "\xf0\x90\x80\x80"},
        {R"(\udbff\udfff)", "\xf4\x8f\xbf\xbf"},
        // Lone surrogates.
        {R"(\ud83d)", replacement},
        {R"(\ude00)", replacement},
        {R"(\ud83dx)", replacement + "x"},
        {R"(\ud83d\u0041)", replacement + "A"},
        {R"(\ud83d\ud83d\ude00)", replacement + "\xf0\x9f\x98\x80"},
        {R"(\ud83d\n)", replacement + "\n"},
        // Fewer than four hex digits: the escape still takes four bytes, or the rest.
        {R"(\u41)", replacement},
        {R"(\u)", replacement},
        {R"(\u41zzq)", replacement + "q"},
        {R"(\u+041)", replacement},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {
        "",
        "plain",
        "\"inner quotes\"",
        "back\\slash",
        "\b\f\n\r\t",
        "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "a/b\x7f",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWDecodeJSON(FWEncodeJSON(text)), text);
    }
}

struct URLFields {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path;
    std::string query;
    std::string fragment;
};

void ExpectFields(const FWURL& url, const URLFields& expected) {
    EXPECT_EQ(url.scheme, expected.scheme);
    EXPECT_EQ(url.user, expected.user);
    EXPECT_EQ(url.password, expected.password);
    EXPECT_EQ(url.host, expected.host);
    EXPECT_EQ(url.port, expected.port);
    EXPECT_EQ(url.path, expected.path);
    EXPECT_EQ(url.query, expected.query);
    EXPECT_EQ(url.fragment, expected.fragment);
}

struct ParseCase {
    std::string text;
    URLFields fields;
};

void ExpectParsed(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectFields(FWURL(c.text), c.fields);
    }
}

TEST(URL, ParseFillsEveryField) {
    struct Case {
        std::string text;
        URLFields fields;
        std::string written;  // ToString
    };
    const Case cases[] = {
        {"https://user:secret@[2001:db8::1]:8443/dir/file.txt?a=1&b=2#top",
         {"https", "user", "secret", "2001:db8::1", "8443", "/dir/file.txt", "a=1&b=2", "top"},
         "https://user:secret@[2001:db8::1]:8443/dir/file.txt?a=1&b=2"},
        {"proxy:8080", {"", "", "", "proxy", "8080", "", "", ""}, "proxy:8080"},
        {"host", {"", "", "", "host", "", "", "", ""}, "host"},
        {"", {}, ""},
        {"http://user@host/", {"http", "user", "", "host", "", "/", "", ""}, "http://user@host/"},
        {"http://user:@host", {"http", "user", "", "host", "", "", "", ""}, "http://user@host"},
        {"ftp://a:b:c@host:21", {"ftp", "a", "b:c", "host", "21", "", "", ""}, "ftp://a:b:c@host:21"},
        {"http://[::1]/", {"http", "", "", "::1", "", "/", "", ""}, "http://[::1]/"},
        {"http://[::1]", {"http", "", "", "::1", "", "", "", ""}, "http://[::1]"},
        {"http://host:80/p?q#f", {"http", "", "", "host", "80", "/p", "q", "f"}, "http://host:80/p?q"},
        {"http://host#", {"http", "", "", "host", "", "", "", ""}, "http://host"},
        {"http://host/?", {"http", "", "", "host", "", "/", "", ""}, "http://host/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FWURL url(c.text);
        ExpectFields(url, c.fields);
        EXPECT_EQ(url.ToString(), c.written);
    }
}

TEST(URL, AtSignCountsOnlyInsideTheAuthority) {
    ExpectParsed({
        {"http://host/path?mail=a@b", {"http", "", "", "host", "", "/path", "mail=a@b", ""}},
        {"http://host/a@b", {"http", "", "", "host", "", "/a@b", "", ""}},
        {"http://host?mail=a@b", {"http", "", "", "host", "", "", "mail=a@b", ""}},
        {"http://host#a@b", {"http", "", "", "host", "", "", "", "a@b"}},
        {"host:80/a@b", {"", "", "", "host", "80", "/a@b", "", ""}},
        {"http://u:p@host/x@y?m=a@b", {"http", "u", "p", "host", "", "/x@y", "m=a@b", ""}},
        {"http://user:p@ss@host:8/x", {"http", "user", "p@ss", "host", "8", "/x", "", ""}},
        {"x]@[::1]:8", {"", "x]", "", "::1", "8", "", "", ""}},
    });
}

TEST(URL, FragmentMarkEndsEverythingAndSlashInQueryStaysInQuery) {
    ExpectParsed({
        {"http://host?q=/a/b", {"http", "", "", "host", "", "", "q=/a/b", ""}},
        {"http://host?q=/a#f/g", {"http", "", "", "host", "", "", "q=/a", "f/g"}},
        {"http://host#frag/x?y", {"http", "", "", "host", "", "", "", "frag/x?y"}},
        {"http://host/p#f?q", {"http", "", "", "host", "", "/p", "", "f?q"}},
        {"host:1#f?q/r", {"", "", "", "host", "1", "", "", "f?q/r"}},
    });
}

TEST(URL, SchemeIsTakenOnlyFromTheStart) {
    ExpectParsed({
        {"host:25/?next=http://x", {"", "", "", "host", "25", "/", "next=http://x", ""}},
        {"user@host:25?r=a://b", {"", "user", "", "host", "25", "", "r=a://b", ""}},
        {"[::1]:80/x?y=z://w", {"", "", "", "::1", "80", "/x", "y=z://w", ""}},
        {"host#frag://x", {"", "", "", "host", "", "", "", "frag://x"}},
        {"host/a://b", {"", "", "", "host", "", "/a://b", "", ""}},
        {"svn+ssh://h/r", {"svn+ssh", "", "", "h", "", "/r", "", ""}},
        {"a.b-c+D9://h", {"a.b-c+D9", "", "", "h", "", "", "", ""}},
        {"HTTPS://h", {"HTTPS", "", "", "h", "", "", "", ""}},
        {"://host", {"", "", "", "host", "", "", "", ""}},
        {"ht_tp://h", {"", "", "", "ht_tp", "", "//h", "", ""}},
        {"http:/h", {"", "", "", "http", "", "/h", "", ""}},
        {"http:", {"", "", "", "http", "", "", "", ""}},
    });
}

TEST(URL, ParseReplacesEveryEarlierField) {
    FWURL url("https://u:p@h:1/p?q#f");
    url.Parse("other");
    ExpectFields(url, {"", "", "", "other", "", "", "", ""});
}

TEST(URL, EmptyRecordWritesNothing) {
    const FWURL url;
    ExpectFields(url, {});
    EXPECT_EQ(url.ToString(), "");
}

TEST(URL, OddHostsAndUserInformationSurviveWritingAndReading) {
    const std::string texts[] = {"x]@[::1]:8", "http://user:p@ss@host:8/x", "[x]@[::1]:8", "a@b@[::1]"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const FWURL url(text);
        const FWURL again(url.ToString());
        EXPECT_EQ(again.ToString(), url.ToString());
        EXPECT_EQ(again.user, url.user);
        EXPECT_EQ(again.password, url.password);
        EXPECT_EQ(again.host, url.host);
        EXPECT_EQ(again.port, url.port);
        FWURL hostPort;
        hostPort.SetHostPort(url.GetHostPort());
        EXPECT_EQ(hostPort.host, url.host);
        EXPECT_EQ(hostPort.port, url.port);
    }
}

TEST(URL, WrittenTextParsesToTheSameFields) {
    FWURL url;
    url.scheme = "https";
    url.user = "me";
    url.password = "pw";
    url.host = "fe80::1";
    url.port = "443";
    url.path = "/a/b";
    url.query = "x=1";
    url.fragment = "never written";
    EXPECT_EQ(url.ToString(), "https://me:pw@[fe80::1]:443/a/b?x=1");
    ExpectFields(FWURL(url.ToString()), {"https", "me", "pw", "fe80::1", "443", "/a/b", "x=1", ""});
}

TEST(URL, SetAuthoritySplitsUserInformationFromHostAndPort) {
    struct Case {
        std::string authority;
        std::string user;
        std::string password;
        std::string host;
        std::string port;
    };
    const Case cases[] = {
        {"user:pw@host:80", "user", "pw", "host", "80"},
        {"host:80", "", "", "host", "80"},
        {"user@[::1]:8080", "user", "", "::1", "8080"},
        // The last "@" ends the user information: a password may hold one.
        {"a@b@c", "a@b", "", "c", ""},
        {"user:p@ss@host:80", "user", "p@ss", "host", "80"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authority);
        FWURL url("http://old:secret@oldhost:1/");
        url.SetAuthority(c.authority);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
    }
}

TEST(URL, UserInfoSplitsAtTheFirstColonAndWritesPasswordOnlyWithUser) {
    struct Case {
        std::string userInfo;
        std::string user;
        std::string password;
        std::string written;
    };
    const Case cases[] = {
        {"user", "user", "", "user"},   {"user:pw", "user", "pw", "user:pw"},
        {"u:p:q", "u", "p:q", "u:p:q"}, {"user:", "user", "", "user"},
        {":pw", "", "pw", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userInfo);
        FWURL url;
        url.password = "stale";
        url.SetUserInfo(c.userInfo);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.GetUserInfo(), c.written);
    }
}

TEST(URL, HostPortKeepsIPv6WithoutBracketsAndWritesThemBack) {
    struct Case {
        std::string hostPort;
        std::string host;
        std::string port;
        std::string written;
    };
    const Case cases[] = {
        {"host:8080", "host", "8080", "host:8080"},
        {"host", "host", "", "host"},
        {"host:", "host", "", "host"},
        {"a:b:c", "a", "b:c", "a:b:c"},
        {"[::1]:8080", "::1", "8080", "[::1]:8080"},
        {"[::1]", "::1", "", "[::1]"},
        {"[fe80::1]x:9", "fe80::1", "9", "[fe80::1]:9"},
        // A bracketed host ends at the last "]", so what GetHostPort wrote reads back the same.
        {"[x]@[::1]:8", "x]@[::1", "8", "[x]@[::1]:8"},
        {"x]:8", "x]", "8", "x]:8"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPort);
        FWURL url;
        url.SetHostPort(c.hostPort);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.GetHostPort(), c.written);
    }
}

TEST(URL, GetQueryDecodesPairsAndLaterNamesWin) {
    const std::pair<std::string, QueryMap> cases[] = {
        {"a=1&a=2&c", {{"a", "2"}, {"c", ""}}},
        {"x%20y=a+b%26", {{"x y", "a b&"}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"a=1&&b=2", {{"", ""}, {"a", "1"}, {"b", "2"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FWURL url;
        url.query = c.first;
        QueryMap pairs = {{"stale", "entry"}};
        url.GetQuery(pairs);
        EXPECT_EQ(pairs, c.second);
    }
}

TEST(URL, SetQueryEncodesPairsInByteOrder) {
    const std::pair<QueryMap, std::string> cases[] = {
        {{{"b", "x y"}, {"a", "&"}}, "a=%26&b=x%20y"},
        {{{"\xc3\xa9", "1"}, {"a", "2"}, {"B", "3"}}, "B=3&a=2&%c3%a9=1"},
        {{{"empty", ""}}, "empty="},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        FWURL url;
        url.query = "stale";
        url.SetQuery(c.first);
        EXPECT_EQ(url.query, c.second);
    }
}

TEST(URL, QuerySurvivesSetAndGet) {
    const QueryMap pairs = {{"name", "Tom & Jerry"}, {"path", "/a b/c+d"}, {"u", "\xe2\x82\xac=100%"}};
    FWURL url("https://host/update");
    url.SetQuery(pairs);
    QueryMap read;
    FWURL(url.ToString()).GetQuery(read);
    EXPECT_EQ(read, pairs);
}

}  // namespace
