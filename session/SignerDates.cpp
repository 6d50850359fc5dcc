#include "session/SignerDates.h"

#include <windows.h>

#include <cwchar>

#include "session/Texts.h"

namespace {

std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

std::wstring SignerDate(const CalendarTime& time) {
    if (!time.Known()) return Wide(texts::kUnknownDate);
    SYSTEMTIME utc = {};
    utc.wYear = static_cast<WORD>(time.year);
    utc.wMonth = static_cast<WORD>(time.month);
    utc.wDay = static_cast<WORD>(time.day);
    utc.wHour = static_cast<WORD>(time.hour);
    utc.wMinute = static_cast<WORD>(time.minute);
    utc.wSecond = static_cast<WORD>(time.second);
    SYSTEMTIME local = {};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    wchar_t text[80];
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, text, 80,
                        nullptr) > 0)
        return text;
    // A year the system's calendar does not format (before 1601, after 30827).
    std::swprintf(text, 80, L"%04d-%02d-%02d", time.year, time.month, time.day);
    return text;
}

std::string SignerDateInCodePage(const CalendarTime& time) {
    const std::wstring wide = SignerDate(time);
    char text[160];
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof(text), nullptr, nullptr);
    return length > 0 ? std::string(text) : std::string(texts::kUnknownDate);
}
