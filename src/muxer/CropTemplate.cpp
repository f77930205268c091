#include "muxer/CropTemplate.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ZOLTMUX {
namespace {

constexpr int64_t kSecondsPerHour = 60 * 60;
constexpr int64_t kSecondsPerMinute = 60;
// A time that the template matches lies within this many days of any moment.
constexpr int kSearchDays = 2;
// A leap second reads as the second before it.
constexpr int kLastSecond = 59;

std::wstring_view Trim(std::wstring_view text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// "*" sets every value; a list sets the values it names. False for anything else.
template <size_t N>
bool ParseField(std::wstring_view text, std::bitset<N>* values) {
    text = Trim(text);
    if (text == L"*") {
        values->set();
        return true;
    }
    for (;;) {
        const size_t comma = text.find(L',');
        const std::wstring_view item = Trim(text.substr(0, comma));
        if (item.empty() || item.size() > 2 ||
            !std::ranges::all_of(item, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            return false;
        }
        size_t value = 0;
        for (const wchar_t digit : item) {
            value = value * 10 + static_cast<size_t>(digit - L'0');
        }
        if (value >= N) {
            return false;
        }
        values->set(value);
        if (comma == std::wstring_view::npos) {
            return true;
        }
        text = text.substr(comma + 1);
    }
}

}  // namespace

std::optional<CropTemplate> CropTemplate::Parse(std::wstring_view text) {
    std::vector<std::wstring_view> fields;
    for (size_t colon; (colon = text.find(L':')) != std::wstring_view::npos;) {
        fields.push_back(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    fields.push_back(text);
    CropTemplate parsed;
    if (fields.size() != 3 || !ParseField(fields[0], &parsed.hours_) ||
        !ParseField(fields[1], &parsed.minutes_) || !ParseField(fields[2], &parsed.seconds_)) {
        return std::nullopt;
    }
    return parsed;
}

bool CropTemplate::Matches(int hour, int minute, int second) const {
    return hours_.test(static_cast<size_t>(hour)) && minutes_.test(static_cast<size_t>(minute)) &&
           seconds_.test(static_cast<size_t>(second));
}

int64_t CropTemplate::NextAfter(int64_t after) const {
    // Floor division, so that times before 1970 find their own day.
    const int64_t day = after / kSecondsPerDay - (after % kSecondsPerDay < 0 ? 1 : 0);
    for (int64_t d = day; d < day + kSearchDays; ++d) {
        for (int hour = 0; hour < 24; ++hour) {
            for (int minute = 0; minute < 60; ++minute) {
                for (int second = 0; second < 60; ++second) {
                    const int64_t at = d * kSecondsPerDay + hour * kSecondsPerHour +
                                       minute * kSecondsPerMinute + second;
                    if (at > after && Matches(hour, minute, second)) {
                        return at;
                    }
                }
            }
        }
    }
    // Every field of a parsed template holds a value, so each day has a match.
    return after + kSecondsPerDay;
}

int64_t LocalSeconds(const std::tm& local) {
    using namespace std::chrono;
    // Through the calendar, so that a month or a day out of its range still counts on.
    const year_month_day january = year(local.tm_year + 1900) / January / 1;
    const sys_days date = sys_days(january + months(local.tm_mon)) + days(local.tm_mday - 1);
    return date.time_since_epoch().count() * CropTemplate::kSecondsPerDay +
           local.tm_hour * kSecondsPerHour + local.tm_min * kSecondsPerMinute +
           std::min(local.tm_sec, kLastSecond);
}

void CropSchedule::Start(std::wstring_view text) {
    template_ = CropTemplate::Parse(text);
    pending_ = false;
    if (template_.has_value()) {
        next_ = template_->NextAfter(LocalSeconds(clock_->LocalTime()));
    }
}

bool CropSchedule::IsCutDue() {
    if (!template_.has_value()) {
        return false;
    }
    const int64_t now = LocalSeconds(clock_->LocalTime());
    if (now >= next_) {
        pending_ = true;
        next_ = template_->NextAfter(now);
    }
    return pending_;
}

}  // namespace ZOLTMUX
