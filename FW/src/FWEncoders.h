// Codecs for text that goes into URLs, query strings, XML and JSON. Text is a byte string
// holding UTF-8; no function keeps state or raises.
#pragma once

#include <string>

// Bytes other than ASCII letters, digits and the keep set become "%" and two lower-case hex digits.
std::string FWPercentEncode(const std::string& text, const std::string& keepSet);
// Percent encoding that keeps ".-_~" besides letters and digits.
std::string FWEncodeURIComponent(const std::string& text);
// "+" becomes a blank and "%" with two hex digits its byte; malformed escapes are copied.
std::string FWPercentDecode(const std::string& text);

// Escapes the five XML specials and drops the control bytes that XML cannot carry.
std::string FWEncodeXML(const std::string& text);
// Decodes the five named entities; any other "&" makes the result empty (invalid input).
std::string FWDecodeXML(const std::string& text);

// A JSON string literal of the text, double quotes included.
std::string FWEncodeJSON(const std::string& text);
// Decodes the escapes of a JSON string, quoted or bare.
std::string FWDecodeJSON(const std::string& text);
