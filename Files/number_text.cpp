/*
 * Parses whole-text decimal numbers in two steps. A regex first admits only the allowed forms,
 * which excludes hex, "inf", "nan" and trailing characters. A range check then rejects values the
 * type cannot hold. QuoteValue shortens text for use in messages.
 */
#include "Files/number_text.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace {

std::string Trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    const size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

} // namespace

bool ParseNumber(const std::string& text, double& value) {
    static const std::regex decimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    const std::string t = Trimmed(text);
    if (!std::regex_match(t, decimal)) return false;
    errno = 0;
    const double v = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(v)) return false;  // beyond the largest double ("1e400")
    value = v;
    return true;
}

bool ParseWholeNumber(const std::string& text, long long& value) {
    static const std::regex whole(R"([+-]?[0-9]+)");
    const std::string t = Trimmed(text);
    if (!std::regex_match(t, whole)) return false;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    // On overflow strtoll clamps and sets ERANGE, for example with "9223372036854775808". errno is
    // cleared first so that a leftover value cannot refuse a good number.
    if (errno == ERANGE) return false;
    value = v;
    return true;
}

std::string QuoteValue(const std::string& text) {
    const size_t c_chars = 40;
    // Text longer than 40 characters keeps its first 40, followed by "..." inside the quotes.
    return "\"" + (text.size() <= c_chars ? text : text.substr(0, c_chars) + "...") + "\"";
}
