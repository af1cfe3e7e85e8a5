#include "FWSMTPClient.h"

#include <cctype>

#include "FWStringConverter.h"
#include "FWStringUtils.h"

namespace {

const char* const CRLF = "\r\n";
const char* const DataEnd = ".\r\n";
constexpr size_t ContinuationMarkPosition = 3;
constexpr char ContinuationMark = '-';
constexpr char DotStuff = '.';

}  // namespace

size_t FWSMTPReplyLength(const std::string& buffer) {
    size_t lineStart = 0;
    for (size_t lineEnd = buffer.find(CRLF); lineEnd != std::string::npos;
         lineEnd = buffer.find(CRLF, lineStart)) {
        const size_t length = lineEnd - lineStart;
        lineStart = lineEnd + 2;
        if (length <= ContinuationMarkPosition ||
            buffer[lineEnd - length + ContinuationMarkPosition] != ContinuationMark) {
            return lineStart;
        }
    }
    return 0;
}

uint32_t FWSMTPReplyCode(const std::string& reply) {
    if (reply.empty() || !std::isdigit(static_cast<unsigned char>(reply[0]))) {
        return 0;
    }
    return FWStringConverter::Neutral().ToULong(reply, 10);
}

std::string FWSMTPEncodeData(const std::string& message) {
    const std::string text = FWToCRLF(message);
    std::string data;
    data.reserve(text.size() + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == DotStuff) {
            data += DotStuff;
        }
        data += c;
        lineStart = c == '\n';
    }
    if (data.size() < 2 || data.compare(data.size() - 2, 2, CRLF) != 0) {
        data += CRLF;
    }
    return data + DataEnd;
}
