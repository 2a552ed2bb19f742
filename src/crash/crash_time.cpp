/*
 * Turns seconds since 1970 into the stamp used in crash file names, using integer arithmetic only.
 * BreakDownGmt splits the seconds into days and a second of the day and converts the days with
 * CivilFromDays. FormatFileTimeStamp writes the result as a fixed-width stamp, and
 * ExpandPathPattern splices that stamp into a path pattern. The handler calls them in that order.
 */
#include "crash/crash_time.h"

#include <cstring>

namespace KST {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t* out_year, int* out_month, int* out_day) {
    days += 719468;
    // Subtracting 146096 before dividing rounds negative day counts down rather than toward zero.
    // Worked case: days 0 becomes era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
    // monthIndex 10, which gives day 1, month 1 and year 1970.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *out_day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *out_month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *out_year = yearOfEra + era * 400 + (*out_month <= 2 ? 1 : 0);
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Writes exactly width digits from the right, so higher digits are dropped: value 2026 with width
// 2 gives "26".
char* PutDigits(char* at, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

}  // namespace

std::tm BreakDownGmt(int64_t secondsSince1970) {
    int64_t days = secondsSince1970 / 86400;
    int64_t secondOfDay = secondsSince1970 % 86400;
    // C++ division truncates toward zero, so -1 second gives days 0 and secondOfDay -1; this
    // adjustment turns that into day -1 at 86399 seconds, which is 23:59:59 on 1969-12-31.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, &year, &month, &day);

    static const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    std::tm result = {};
    result.tm_year = static_cast<int>(year - 1900);
    result.tm_mon = month - 1;
    result.tm_mday = day;
    result.tm_hour = static_cast<int>(secondOfDay / 3600);
    result.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    result.tm_sec = static_cast<int>(secondOfDay % 60);
    // The leap day counts only after February: 2024-03-01 gives 59 + 1 - 1 + 1 = 60.
    result.tm_yday = kDaysBeforeMonth[month - 1] + day - 1 + (month > 2 && IsLeapYear(year) ? 1 : 0);
    // days % 7 lies in -6..6, so adding 11 keeps the sum positive; days -1 gives 3, a Wednesday.
    result.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return result;
}

void FormatFileTimeStamp(const std::tm& gmt, char* out, size_t outSize) {
    char stamp[20];
    char* at = PutDigits(stamp, gmt.tm_year + 1900, 4);
    *at++ = '-';
    at = PutDigits(at, gmt.tm_mon + 1, 2);
    *at++ = '-';
    at = PutDigits(at, gmt.tm_mday, 2);
    *at++ = ' ';
    at = PutDigits(at, gmt.tm_hour, 2);
    *at++ = '.';
    at = PutDigits(at, gmt.tm_min, 2);
    *at++ = '.';
    at = PutDigits(at, gmt.tm_sec, 2);
    *at = '\0';
    if (outSize == 0) {
        return;
    }
    // The stamp is 19 characters long; a smaller out receives its first outSize - 1 characters and
    // a terminator.
    const size_t length = outSize - 1 < sizeof stamp - 1 ? outSize - 1 : sizeof stamp - 1;
    std::memcpy(out, stamp, length);
    out[length] = '\0';
}

bool ExpandPathPattern(const char* pattern, const char* stamp, char* out, size_t outSize) {
    if (outSize == 0) {
        return false;
    }
    out[0] = '\0';
    const char* marker = std::strstr(pattern, "%s");
    const size_t patternLength = std::strlen(pattern);
    const size_t stampLength = marker != nullptr ? std::strlen(stamp) : 0;
    // The two marker characters are replaced: pattern "R (%s).txt" (10 characters) with a
    // 19-character stamp gives 27 characters and so needs 28 bytes.
    const size_t total = patternLength + stampLength - (marker != nullptr ? 2 : 0);
    if (total + 1 > outSize) {
        return false;
    }
    if (marker == nullptr) {
        std::memcpy(out, pattern, patternLength + 1);
        return true;
    }
    const size_t head = static_cast<size_t>(marker - pattern);
    std::memcpy(out, pattern, head);
    std::memcpy(out + head, stamp, stampLength);
    std::memcpy(out + head + stampLength, marker + 2, patternLength - head - 2 + 1);
    return true;
}

}  // namespace KST
