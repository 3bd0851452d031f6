#pragma once

#include "Platform/AudioTransport.h"

#include <QString>

#include <cstdint>

// One audio output device. `id` 0 stands for no device.
struct QuickAudioDevice {
    std::uint32_t id = 0;
    QString name;
    // A four-character transport code; 0 when it could not be read.
    std::uint32_t transport = 0;

    bool isBluetooth() const;
    // The symbol name shown for the device: the name wins over the transport.
    QString symbol() const;

    friend bool operator==(const QuickAudioDevice&, const QuickAudioDevice&) = default;
};
