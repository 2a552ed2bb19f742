/*
 * Splits text into tokens separated by white space, copies each token into a small stack buffer
 * and converts it with strtod or strtoll. Each reader collects into a local vector and appends to
 * out_values only after every token has passed the length check, so a failure part way through
 * leaves the output untouched.
 */
#include "render/number_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace KST::Render {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Calls visit(token) for every token copied into a terminated buffer; false
// when a token is too long.
template <class Visit>
bool ForEachToken(const char* text, Visit visit) {
    if (!text) return true;
    const char* p = text;
    while (*p) {
        while (*p && IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        const size_t length = static_cast<size_t>(p - start);
        // A zero length happens only when trailing separators run to the end of the text.
        if (length == 0) break;
        if (length > static_cast<size_t>(kMaxNumberToken)) return false;
        char token[kMaxNumberToken + 1];
        std::memcpy(token, start, length);
        token[length] = '\0';
        visit(token);
    }
    return true;
}

}  // namespace

bool ReadFloatGroups(const char* text, int groupSize, std::vector<float>* out_values) {
    std::vector<float> values;
    const bool ok = ForEachToken(
        text, [&](const char* token) { values.push_back(static_cast<float>(std::strtod(token, nullptr))); });
    // A groupSize below 1 also fails, leaving out_values unchanged. Otherwise the count is trimmed
    // to whole groups: for example, 7 values with groupSize 3 keep 7 - 7 % 3 = 6.
    if (!ok || groupSize < 1) return false;
    values.resize(values.size() - values.size() % static_cast<size_t>(groupSize));
    out_values->insert(out_values->end(), values.begin(), values.end());
    return true;
}

bool ReadIntegers(const char* text, std::vector<int32_t>* out_values) {
    std::vector<int32_t> values;
    const bool ok = ForEachToken(text, [&](const char* token) {
        const long long value = std::strtoll(token, nullptr, 10);
        // strtoll yields a long long, so values outside the int32 range are clamped here; for
        // example, 3000000000 becomes INT32_MAX.
        values.push_back(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
    });
    if (!ok) return false;
    out_values->insert(out_values->end(), values.begin(), values.end());
    return true;
}

}  // namespace KST::Render
