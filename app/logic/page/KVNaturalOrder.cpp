#include "logic/page/KVNaturalOrder.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digit run starting at `start`, without its leading zeros; `end` is left after the run.
std::string_view digitRun(std::string_view text, size_t start, size_t& end)
{
    end = start;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    size_t significant = start;
    while (significant + 1 < end && text[significant] == '0')
        ++significant;
    return text.substr(significant, end - significant);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

int KVNaturalOrder::compare(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t nextI = 0;
            size_t nextJ = 0;
            std::string_view left = digitRun(a, i, nextI);
            std::string_view right = digitRun(b, j, nextJ);
            // Without leading zeros, the longer run is the larger number; equal lengths compare
            // digit by digit. Runs of any length work, far beyond what an integer holds.
            if (left.size() != right.size())
                return left.size() < right.size() ? -1 : 1;
            if (int order = left.compare(right))
                return sign(order);
            i = nextI;
            j = nextJ;
            continue;
        }
        auto left = static_cast<unsigned char>(a[i]);
        auto right = static_cast<unsigned char>(b[j]);
        if (left != right)
            return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Numerically equal ("a01" and "a1"): fall back to the characters so the two stay distinct.
    return sign(a.compare(b));
}
