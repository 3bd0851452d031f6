#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small readers for the text of /proc and /sys files.
namespace SamplerText {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next white-space separated word of `text`, which is advanced past it; empty at the end.
inline std::string_view nextWord(std::string_view& text)
{
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !isSpace(text[end]))
        ++end;
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// The next line of `text` without its newline; `text` is advanced past it.
inline std::string_view nextLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// A whole word as a number; nothing when anything but digits (and a leading minus for the signed
// reader) is in it, or when it does not fit.
inline std::optional<std::uint64_t> toUInt64(std::string_view word)
{
    word = trimmed(word);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

inline std::optional<std::int64_t> toInt64(std::string_view word)
{
    word = trimmed(word);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Rounds to two decimals with halves away from zero, as the share and size texts want.
double roundedToHundredths(double value);

// The shortest plain decimal text that reads back to the same double, with at least one digit
// after the point: 1 gives "1.0", 494.38 gives "494.38". Never locale-dependent.
std::string shortestDecimal(double value);

} // namespace SamplerText
