#include "QuickStatus/QuickAudioDevice.h"

bool QuickAudioDevice::isBluetooth() const
{
    return transport == AudioTransport::bluetooth || transport == AudioTransport::bluetoothLowEnergy;
}

QString QuickAudioDevice::symbol() const
{
    const QString lower = name.toLower();
    const auto has = [&lower](const char* text) { return lower.contains(QString::fromUtf8(text)); };
    // More specific names first: "airpods pro" also contains "airpods".
    if (has("airpods max"))
        return QStringLiteral("airpodsmax");
    if (has("airpods pro"))
        return QStringLiteral("airpodspro");
    if (has("airpods"))
        return QStringLiteral("airpods");
    if (has("homepod mini"))
        return QStringLiteral("homepodmini");
    if (has("homepod"))
        return QStringLiteral("homepod");
    if (has("beats") || has("headphone") || has("耳机"))
        return QStringLiteral("headphones");
    if (transport == AudioTransport::airPlay)
        return QStringLiteral("airplayaudio");
    if (transport == AudioTransport::hdmi || transport == AudioTransport::displayPort)
        return QStringLiteral("display");
    if (isBluetooth())
        return QStringLiteral("headphones");
    return QStringLiteral("speaker.wave.2.fill");
}
