// Numbers typed by a user or given on a command line: the whole text is one decimal number, finite
// in double precision, or it is refused. "12abc" is not 12, "1e400" not infinity, "0x10" not 16,
// an empty field not 0. Leading and trailing blanks are allowed; nothing else around the number.
#pragma once
#include <string>

// A decimal number: digits with an optional point, sign and decimal exponent ("2.5", "-1e3",
// ".5", "7."). False for anything else, "nan" and "inf" included.
bool ParseNumber(const std::string& text, double& value);
// A whole decimal number without point or exponent ("12", "+3", "-5") that fits a long long.
bool ParseWholeNumber(const std::string& text, long long& value);
// A value quoted in a message, cut to a readable length.
std::string QuoteValue(const std::string& text);
