#pragma once

#include <cstdint>

// A four-character code as the audio layer stores it: the first character in the high byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

namespace AudioTransport {
inline constexpr std::uint32_t bluetooth = fourCharCode("blue");
inline constexpr std::uint32_t bluetoothLowEnergy = fourCharCode("blea");
inline constexpr std::uint32_t airPlay = fourCharCode("airp");
inline constexpr std::uint32_t hdmi = fourCharCode("hdmi");
inline constexpr std::uint32_t displayPort = fourCharCode("dprt");
inline constexpr std::uint32_t usb = fourCharCode("usb ");
inline constexpr std::uint32_t builtIn = fourCharCode("bltn");
inline constexpr std::uint32_t virtualDevice = fourCharCode("virt");
} // namespace AudioTransport
