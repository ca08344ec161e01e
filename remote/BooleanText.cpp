/*
 * Reads a settings text in two attempts: first as a number with the outer spaces trimmed, then,
 * only if that yields nothing, the untrimmed text is compared with the two words. So " 1 " is
 * true, while " True " raises EConvertError. An empty optional from the number parser means "not a
 * number", which keeps it apart from false, a number that is zero.
 */
#include "remote/BooleanText.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "Exceptions.h"

namespace remote {

namespace {

bool SameLetters(std::string_view text, std::string_view word)
{
    // With both ends given, equal also compares the lengths, so "Tru" does not match "True". The
    // casts matter because tolower is undefined for negative char values.
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view TrimSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `number` (spaces trimmed) is a decimal number, and if so whether it
// is other than zero. A number is zero exactly when its digits before the
// exponent are all '0', whatever the exponent.
std::optional<bool> ReadNumber(std::string_view number, std::string_view decimalSeparator)
{
    for (std::string_view special : {"INF", "+INF", "-INF", "NAN"})
        if (SameLetters(number, special))
            return true;

    std::size_t pos = 0;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-'))
        ++pos;
    bool anyDigit = false;
    bool nonZero = false;
    bool separatorSeen = false;
    while (pos < number.size()) {
        if (IsDigit(number[pos])) {
            anyDigit = true;
            nonZero = nonZero || number[pos] != '0';
            ++pos;
        } else if (!separatorSeen && !decimalSeparator.empty() && number.substr(pos).starts_with(decimalSeparator)) {
            separatorSeen = true;
            pos += decimalSeparator.size();
        } else {
            break;
        }
    }
    // A lone sign or separator, such as "-" or ".", ends here.
    if (!anyDigit)
        return std::nullopt;
    if (pos < number.size() && (number[pos] == 'E' || number[pos] == 'e')) {
        ++pos;
        if (pos < number.size() && (number[pos] == '+' || number[pos] == '-'))
            ++pos;
        const std::size_t exponentStart = pos;
        while (pos < number.size() && IsDigit(number[pos]))
            ++pos;
        if (pos == exponentStart)
            return std::nullopt;
    }
    // Leftover characters mean no number: "1.2.3" stops at the second separator.
    if (pos != number.size())
        return std::nullopt;
    // No value is ever computed, so nothing overflows or rounds to zero: "1e-999" is true, "0.0e5"
    // false.
    return nonZero;
}

}  // namespace

bool StrToBool(std::string_view text, std::string_view decimalSeparator)
{
    if (const auto number = ReadNumber(TrimSpaces(text), decimalSeparator))
        return *number;
    if (SameLetters(text, "True"))
        return true;
    if (SameLetters(text, "False"))
        return false;
    throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

}  // namespace remote
