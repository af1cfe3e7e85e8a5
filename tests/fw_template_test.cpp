/*
 * Tests template expansion through FWDynamicVariables, the version table and the OS release
 * reader. A small Variables fixture feeds Expand, which replaces bracketed names and evaluates
 * "[Expand.…]" expressions written in prefix order with ";" between tokens. Evaluate is also
 * driven directly to check where it leaves its position. FWProgramVersionResource is the table
 * that FWGetVersion reads back in the Version tests. FWCompanyHTML and FWPlatformOSReleaseName are
 * checked against fixed inputs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FWBuildInfo.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "FWTime.h"
#include "FWVersion.h"
#include "platform/FWPlatformSystem.h"

// This program's own version table: it lacks a copyright and is marked as a pre-release.
extern const FWVersionResource FWProgramVersionResource = {
    FW_BUILD_PRODUCT_NAME,
    FW_BUILD_PRODUCT_VERSION,
    "Velsum Tests",
    FW_BUILD_FILE_VERSION,
    nullptr,
    false,
    true,
};

namespace {

// Values chosen for the edge cases: "Nested" holds bracketed text, which comes back literally and
// is not expanded again. "a[b" shows that a name may contain "[". "Xml" carries entities whose ";"
// could not be written inline in an expression.
class Variables : public FWDynamicVariables {
public:
    Variables() {
        SetVariable("Name", "Velsum");
        SetVariable("Empty", "");
        SetVariable("Zero", "0");
        SetVariable("Nested", "[Name]");
        SetVariable("a[b", "inner");
        SetVariable("Xml", "a &lt; b");
    }
};

// In the Version test, templateText holds a variable name for GetValue rather than a template.
struct Case {
    const char* templateText;
    const char* expected;
};

TEST(TextTemplate, ExpandsNamesAndLeavesUnknownOnes) {
    // Unknown names, names in the wrong case and unclosed brackets are copied unchanged. A stray
    // "]" before a name is plain text. "Expand" without a dot, or in lower case, is an unknown
    // name. "[Expand.]" is an empty expression and yields "".
    const Case cases[] = {
        {"plain text", "plain text"},
        {"[Name]", "Velsum"},
        {"Hello [Name]!", "Hello Velsum!"},
        {"[Name][Name]", "VelsumVelsum"},
        {"[Name", "[Name"},
        {"[Name] and [Name", "Velsum and [Name"},
        {"[NoSuchName]", "[NoSuchName]"},
        {"[name]", "[name]"},
        {"[]", "[]"},
        {"[Empty]", ""},
        {"[Nested]", "[Name]"},
        {"[a[b]", "inner"},
        {"x]y[Name]", "x]yVelsum"},
        {"[Expand]", "[Expand]"},
        {"[expand.x]", "[expand.x]"},
        {"[Expand.]", ""},
    };
    const Variables variables;
    for (const Case& c : cases) {
        EXPECT_EQ(variables.Expand(c.templateText), c.expected) << c.templateText;
    }
}

TEST(TextTemplate, EvaluatesEveryOperator) {
    // Arithmetic is 32-bit: it wraps on overflow, clamps a too-large literal to 2147483647, and
    // gives 2147483647 for division by zero. Numbers are read from leading digits, so "12abc" is
    // 12. "+" joins non-numeric operands as text. Comparisons are textual, so "10" GT "9" is 0. IF
    // treats "", "0", "00" and a missing or "0" variable as false. A non-operator first word is
    // returned as is, and surplus operands are ignored.
    const Case cases[] = {
        {"[Expand.+;2;3]", "5"},
        {"[Expand.+;a;b]", "ab"},
        {"[Expand.+;1]", "1"},
        {"[Expand.+;2147483647;1]", "-2147483648"},
        {"[Expand.+;99999999999;0]", "2147483647"},
        {"[Expand.-;3;5]", "-2"},
        {"[Expand.-;a;1]", ""},
        {"[Expand.*;6;7]", "42"},
        {"[Expand.*;a;2]", ""},
        {"[Expand./;7;2]", "3"},
        {"[Expand./;7;0]", "2147483647"},
        {"[Expand./;x;2]", ""},
        {"[Expand.+;12abc;3]", "15"},
        {"[Expand.GT;10;9]", "0"},
        {"[Expand.GT;b;a]", "1"},
        {"[Expand.LT;a;ab]", "1"},
        {"[Expand.GE;a;a]", "1"},
        {"[Expand.LE;b;a]", "0"},
        {"[Expand.EQ;1;01]", "0"},
        {"[Expand.EQ;x;x]", "1"},
        {"[Expand.NE;x;y]", "1"},
        {"[Expand.GT;\xC3\xA9;z]", "1"},
        {"[Expand.IF;0;x;y]", "y"},
        {"[Expand.IF;00;x;y]", "y"},
        {"[Expand.IF;1;x;y]", "x"},
        {"[Expand.IF;abc;x;y]", "x"},
        {"[Expand.IF;;x;y]", "y"},
        {"[Expand.IF;$X;yes;no]", "no"},
        {"[Expand.IF;$Zero;yes;no]", "no"},
        {"[Expand.IF;$Name;yes;no]", "yes"},
        {"[Expand.ReplaceAll;a_b_c;_;.]", "a.b.c"},
        {"[Expand.Encode;a.b c]", "a%2eb%20c"},
        {"[Expand.Decode;a+b%41]", "a bA"},
        {"[Expand.EncodeURI;a b]", "a%20b"},
        {"[Expand.EncodeJSON;say \"hi\"]", "\"say \\\"hi\\\"\""},
        {"[Expand.DecodeJSON;\"a\\tb\"]", "a\tb"},
        {"[Expand.EncodeXML;<a&b>]", "&lt;a&amp;b&gt;"},
        // Entities hold ";", so they reach DecodeXML through a variable.
        {"[Expand.DecodeXML;$Xml]", "a < b"},
        {"[Expand.$Name]", "Velsum"},
        {"[Expand.$Missing]", ""},
        {"[Expand.1;2]", "1"},
        {"[Expand.+;2;3;surplus]", "5"},
        {"<[Expand.+;2;3]>", "<5>"},
    };
    const Variables variables;
    for (const Case& c : cases) {
        EXPECT_EQ(variables.Expand(c.templateText), c.expected) << c.templateText;
    }
}

TEST(TextTemplate, EvaluatesNestedExpressionsInPrefixOrder) {
    // An operator's operands are read from the following tokens, which may themselves be
    // operators. For example "*;+;1;2;-;10;4" is (1+2)*(10-4) = 18.
    const Case cases[] = {
        {"[Expand.+;*;2;3;4]", "10"},
        {"[Expand.*;+;1;2;-;10;4]", "18"},
        {"[Expand.IF;GT;b;a;$Name;no]", "Velsum"},
        {"[Expand.IF;EQ;$Name;Other;yes;+;no;pe]", "nope"},
        {"[Expand.EncodeURI;ReplaceAll;a_b c;_;&]", "a%26b%20c"},
        {"[Expand.ReplaceAll;$Name;sum;EncodeXML;<&>]", "Vel&lt;&amp;&gt;"},
    };
    const Variables variables;
    for (const Case& c : cases) {
        EXPECT_EQ(variables.Expand(c.templateText), c.expected) << c.templateText;
    }
}

TEST(TextTemplate, ReplaceAllWithEmptySearchRaises) {
    const Variables variables;
    // The exception propagates out of Expand even when the expression is embedded in other text.
    EXPECT_THROW(variables.Expand("before [Expand.ReplaceAll;abc;;x] after"), FWEValueRequired);
    // An operator's word is always read as that operator: here "-" takes "+" and an empty
    // operand, so the search text is empty.
    EXPECT_THROW(variables.Expand("[Expand.ReplaceAll;a-b-c;-;+]"), FWEValueRequired);
}

TEST(TextTemplate, DeeplyNestedExpressionsEndWithoutExhaustingTheStack) {
    const Variables variables;
    std::string deep = "[Expand.";
    // 200000 nested IFs exceed the nesting limit, and the whole expression then yields "" instead
    // of overflowing the stack.
    for (int i = 0; i < 200000; ++i) {
        deep += "IF;";
    }
    deep += "1;x;y]";
    EXPECT_EQ(variables.Expand(deep), "");
    // Nesting within the limit still evaluates.
    std::string sum = "[Expand.";
    // 100 nested "+" levels are 1+(1+(…+0)) = 100.
    for (int i = 0; i < 100; ++i) {
        sum += "+;1;";
    }
    sum += "0]";
    EXPECT_EQ(variables.Expand(sum), "100");
}

// An expression whose every level replaces each "a" by sixteen: 16^levels bytes.
std::string NestedReplacements(int levels) {
    const std::string sixteen(16, 'a');
    std::string expression;
    for (int level = 0; level < levels; ++level) {
        expression += "ReplaceAll;";
    }
    // With two levels this builds "ReplaceAll;ReplaceAll;a;a;<16 a>;a;<16 a>". The inner call
    // turns "a" into 16 bytes, and the outer call turns each of those into 16, giving 256 bytes.
    // Eight levels ask for 16^8 bytes (4 GiB); five levels give 16^5, which equals
    // FWExpandMaxSize.
    expression += "a;a;" + sixteen;
    for (int level = 1; level < levels; ++level) {
        expression += ";a;" + sixteen;
    }
    return expression;
}

// Concatenates count copies of text; a count of zero or less gives "".
std::string Repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

TEST(TextTemplate, ExpansionStopsAtItsSizeLimit) {
    ASSERT_EQ(FWExpandMaxSize, size_t{1} << 20);
    Variables variables;
    variables.SetVariable("Big", std::string(FWExpandMaxSize, 'a'));
    // The expression itself stays short (checked below) while its result would be gigabytes, so
    // the limit must stop evaluation before the full result is built.
    const std::string gigabytes = "[Expand." + NestedReplacements(8) + "]";
    ASSERT_LE(gigabytes.size(), 256u);
    // Each row is either an exact result size or, with size 0, an expected FWESizeExceeded. Rows
    // show that the limit counts the whole output, including literal text on either side of an
    // expression.
    const struct {
        const char* behaviour;
        std::string templateText;
        size_t size;  // 0: the expansion raises
    } cases[] = {
        {"nested replacements asking for 4 GiB", gigabytes, 0},
        {"nested replacements up to the limit", "[Expand." + NestedReplacements(5) + "]", FWExpandMaxSize},
        {"text after an expansion at the limit", "[Expand." + NestedReplacements(5) + "]x", 0},
        {"text before an expansion at the limit", "x[Expand." + NestedReplacements(5) + "]", 0},
        {"a concatenation beyond the limit", "[Expand.+;" + NestedReplacements(5) + ";x]", 0},
        // Each level escapes every byte and adds two quotes: 3 * 2^levels - 2 bytes.
        {"nested encodings beyond the limit", "[Expand." + Repeated("EncodeJSON;", 19) + "\\]", 0},
        {"nested encodings within the limit", "[Expand." + Repeated("EncodeJSON;", 18) + "\\]", 786430},
        {"a value at the limit", "[Big]", FWExpandMaxSize},
        {"a value and a byte more", "[Big].", 0},
        {"a value at the limit in an expression", "[Expand.$Big]", FWExpandMaxSize},
        {"a value at the limit encoded longer", "[Expand.EncodeJSON;$Big]", 0},
        {"a value at the limit replaced by a shorter text", "[Expand.ReplaceAll;$Big;aa;b]",
         FWExpandMaxSize / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Sized cases return early; every other case must throw, and a missing throw is reported
        // as a failure.
        if (c.size != 0) {
            EXPECT_EQ(variables.Expand(c.templateText).size(), c.size);
            continue;
        }
        try {
            variables.Expand(c.templateText);
            ADD_FAILURE() << "the expansion was not limited";
        } catch (const FWESizeExceeded& e) {
            EXPECT_EQ(e.GetText(), "Size exceeded (expanded text)");
        }
    }
    // An empty search text is still refused as such, however long the replacement.
    EXPECT_THROW(variables.Expand("[Expand.ReplaceAll;$Big;;$Big]"), FWEValueRequired);
}

TEST(TextTemplate, EvaluateLeavesPositionBehindTheExpression) {
    const Variables variables;
    size_t position = 0;
    // The expression "+;1;2" and its trailing ";" end at index 6. The second call starts there,
    // reads the bare word "rest" as a literal and stops at the end of the string (10).
    EXPECT_EQ(variables.Evaluate("+;1;2;rest", position), "3");
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(variables.Evaluate("+;1;2;rest", position), "rest");
    EXPECT_EQ(position, 10u);
}

TEST(RuntimeInfo, AnswersVersionVariablesAndTheLocalTime) {
    const FWRuntimeInfo info;
    // The product version comes back with a "V" prefix, as in the Version table test.
    EXPECT_EQ(info.Expand("[ProductName] [ProductVersion]"), "Velsum V" FW_BUILD_PRODUCT_VERSION);
    EXPECT_EQ(info.Expand("[NoSuchVariable]"), "[NoSuchVariable]");

    // The clock may tick between the calls: the text is that of one of the two seconds.
    const FWTime before = FWTimeNowMs() / 1000;
    // The reply must match the local date and time formatted without the flag, for either the
    // second before the call or the second after it.
    const std::string text = info.Expand("[LocalTimeXYZ]");
    const FWTime after = FWTimeNowMs() / 1000;
    const std::string first = FWStringConverter::Local().FormatDateTime(before, false);
    const std::string second = FWStringConverter::Local().FormatDateTime(after, false);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text == first || text == second) << text;
}

TEST(Version, VariablesComeFromTheProgramsTable) {
    const FWVersion& version = FWGetVersion();
    const Case cases[] = {
        {"ProductName", "Velsum"},
        {"ProductVersion", "V" FW_BUILD_PRODUCT_VERSION},
        {"FileVersion", FW_BUILD_FILE_VERSION},
        {"FileName", "Velsum Tests"},
        {"LegalCopyright", "UNSET"},
        {"Status", " (beta)"},
        {"DownloadURL", FW_BUILD_DOWNLOAD_URL},
        {"HomePageURL", FW_BUILD_HOMEPAGE_URL},
        {"SupportURL", FW_BUILD_SUPPORT_URL},
        {"UpdateURL", FW_BUILD_UPDATE_URL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version.GetValue(c.templateText), c.expected) << c.templateText;
    }
    // Pins the build's version macros, so this check must change whenever the version does.
    EXPECT_EQ(std::string(FW_BUILD_PRODUCT_VERSION), "3.6");
    EXPECT_EQ(std::string(FW_BUILD_FILE_VERSION), "3.6.6.1");
}

TEST(Version, CompanyTextIsTheBuildsFacts) {
    // The build's company text must equal FWCompanyHTML of the build facts and contain no "[" left
    // over from an unexpanded name.
    const std::string html = FWGetVersion().GetValue("CompanyHTML");
    EXPECT_EQ(html, FWCompanyHTML(FW_BUILD_COMPANY_NAME, FW_BUILD_COMPANY_ADDRESS, FW_BUILD_HOMEPAGE_URL,
                                  FW_BUILD_SUPPORT_URL));
    EXPECT_EQ(html.find('['), std::string::npos) << html;
}

TEST(Version, CompanyTextLeavesOutWhatIsNotSet) {
    const char* const body = "<html><body link=\"#8DC321\" vlink=\"#8DC321\" alink=\"#8DC321\">";
    const struct {
        const char* address;
        const char* homePage;
        const char* support;
        const char* expected;
    } cases[] = {
        {"", "", "", "<p>Makers</p>"},
        {"1 Street", "", "", "<p>Makers<br>1 Street</p>"},
        {"", "https://h/", "",
         "<p><a href=\"https://h/\">Makers</a></p><p>Home page: <a href=\"https://h/\">https://h/</a></p>"},
        {"", "", "mailto:s@h", "<p>Makers</p><p>Support: <a href=\"mailto:s@h\">mailto:s@h</a></p>"},
        {"A", "https://h/", "mailto:s@h",
         "<p><a href=\"https://h/\">Makers</a><br>A</p><p>Home page: <a "
         "href=\"https://h/\">https://h/</a><br>"
         "Support: <a href=\"mailto:s@h\">mailto:s@h</a></p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWCompanyHTML("Makers", c.address, c.homePage, c.support),
                  std::string(body) + c.expected + "</body></html>")
            << c.address << c.homePage << c.support;
    }
}

TEST(Version, OSVersionNamesTheKernel) {
    const std::string os = FWGetVersion().GetValue("OSVersion");
    // rfind at position 0 tests that the text starts with "Linux ".
    EXPECT_EQ(os.rfind("Linux ", 0), 0u) << os;
    EXPECT_EQ(os, FWOSVersionText());
}

TEST(Version, ReadingAnotherProgramChangesNothing) {
    FWVersion version;
    // Reading another executable's version info does not replace the program's own FileName.
    version.ReadVersionInfo("/bin/sh");
    EXPECT_EQ(version.GetValue("FileName"), "Velsum Tests");
    // The stored table replaces the product fields and Status, but FileName keeps the program's
    // value.
    version.StoreVersionResource({"Other", "9.1", nullptr, nullptr, "(C) Other", true, false});
    EXPECT_EQ(version.GetValue("ProductName"), "Other");
    EXPECT_EQ(version.GetValue("ProductVersion"), "V9.1");
    EXPECT_EQ(version.GetValue("FileName"), "Velsum Tests");
    EXPECT_EQ(version.GetValue("Status"), "D");
    // Reading this module's own file restores the program's table.
    version.ReadVersionInfo(FWFileGetModulePath());
    EXPECT_EQ(version.GetValue("ProductName"), "Velsum");
}

TEST(Version, OSReleaseNameIsReadFromTheFile) {
    struct ReleaseCase {
        const char* content;
        const char* expected;
    };
    // Only PRETTY_NAME is used, with surrounding double or single quotes stripped. A file without
    // it, or with no file at all, yields "".
    const ReleaseCase cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"NAME=Other\n", ""},
    };
    const std::string path = ::testing::TempDir() + "os-release-test";
    for (const ReleaseCase& c : cases) {
        // The temporary stream is closed at the end of the statement, so the content is flushed
        // before the file is read.
        std::ofstream(path) << c.content;
        EXPECT_EQ(FWPlatformOSReleaseName(path), c.expected) << c.content;
    }
    std::remove(path.c_str());
    EXPECT_EQ(FWPlatformOSReleaseName(path), "");
}

}  // namespace
