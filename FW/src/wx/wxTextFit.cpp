#include "wxTextFit.h"

namespace {

const wxString kEllipsis = "...";

// Width of the characters [from, to).
long long WidthOf(const wxArrayInt& extents, size_t from, size_t to) {
    if (to <= from) {
        return 0;
    }
    return static_cast<long long>(extents[to - 1]) - (from > 0 ? extents[from - 1] : 0);
}

enum class CharacterClass { LineFeed, WhiteSpace, Other };

// On the ASCII form of the text: anything above 127 counts as an ordinary character.
CharacterClass Classify(wxUniChar c) {
    const wxUniChar::value_type value = c.GetValue();
    if (value == '\n') {
        return CharacterClass::LineFeed;
    }
    if (value == ' ' || value == '\t' || value == '\r' || value == '\v' || value == '\f') {
        return CharacterClass::WhiteSpace;
    }
    return CharacterClass::Other;
}

}  // namespace

wxString wxEllipsizeExtents(const wxString& text, const wxArrayInt& extents, int ellipsisWidth, int maxWidth,
                            wxUniChar separator) {
    const size_t n = text.length();
    if (n == 0) {
        return wxString();
    }
    const long long total = extents[n - 1];
    if (total <= maxWidth) {
        return text;
    }
    const long long available = static_cast<long long>(maxWidth) - ellipsisWidth;
    // Head [0, head), tail [tail, n); the separator after the first component starts both.
    size_t lastSeparator = n > 1 ? text.find(separator, 1) : wxString::npos;
    size_t head = lastSeparator == wxString::npos ? 0 : lastSeparator + 1;
    size_t tail = head;
    auto kept = [&] { return total - WidthOf(extents, head, tail); };
    while (kept() > available) {
        if (lastSeparator != wxString::npos) {
            // A separator that ends the text is no place to drop components.
            const size_t next = text.find(separator, lastSeparator + 1);
            if (next != wxString::npos && next != n - 1) {
                tail = next;
                lastSeparator = next;
                continue;
            }
            lastSeparator = wxString::npos;
        }
        if (head > 0) {
            --head;
        } else if (tail < n - 1) {
            ++tail;
        } else {
            break;
        }
    }
    return text.substr(0, head) + kEllipsis + text.substr(tail);
}

wxString wxWrapExtents(const wxString& text, const wxArrayInt& extents, unsigned maxWidth, bool breakWords) {
    wxString result;
    size_t start = 0;      // the current line's first character
    long long origin = 0;  // the width before it
    size_t candidate = 0;  // the last white space, a place to break
    auto exceeds = [&](size_t i) {
        const long long width = static_cast<long long>(extents[i]) - origin;
        return width > 0 && static_cast<unsigned long long>(width) > maxWidth;
    };
    for (size_t i = 0; i < text.length(); ++i) {
        switch (Classify(text[i])) {
            case CharacterClass::LineFeed:
                result += text.substr(start, i - start) + "\n";
                origin = extents[i];
                start = candidate = i + 1;
                break;
            case CharacterClass::WhiteSpace:
                candidate = i;
                break;
            case CharacterClass::Other:
                if (candidate > start && exceeds(i)) {
                    result += text.substr(start, candidate - start) + "\n";
                    origin = extents[candidate];
                    start = candidate = candidate + 1;
                }
                // The new line starts at this character and is measured from it.
                if (breakWords && i > start && exceeds(i)) {
                    result += text.substr(start, i - start) + "\n";
                    origin = extents[i - 1];
                    start = i;
                }
                break;
        }
    }
    result += text.substr(start);
    return result;
}
