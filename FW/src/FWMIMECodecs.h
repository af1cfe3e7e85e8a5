// The transfer encodings of mail: base-64 and quoted-printable.
#pragma once

#include <string>

// RFC 4648 with the standard alphabet and "=" padding, without line breaks.
std::string FWBase64Encode(const std::string& bytes);
// The decoded bytes, or FWMIMEError("base-64 decode failed") for input that is empty, not a
// multiple of four long, or holds a byte of 0x80 or above. Other characters outside the
// alphabet decode as 0.
std::string FWBase64Decode(const std::string& text);
// "<MIME error: " text ">", the in-band error text of the decoder.
std::string FWMIMEError(const std::string& text);

// RFC 2045 quoted-printable of a text with line breaks ("\r\n", "\n" or a lone "\r"): each break
// becomes CR LF, and no encoded line is longer than 76 characters (soft breaks "=" CR LF split
// longer ones). Bytes outside printable ASCII, "=", and a blank or tab before a line end are
// written as "=XX", so a decoder gives back every byte of each line.
std::string FWQuotedPrintableEncode(const std::string& text);
