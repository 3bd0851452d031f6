#include "QuickStatusView/AudioCardModel.h"

#include "Core/L10n.h"

#include <cmath>

void AudioSliderDrafts::volumePressed(std::optional<double> volume)
{
    m_draftVolume = volume.value_or(0);
    m_editingVolume = true;
}

void AudioSliderDrafts::volumeMoved(double value)
{
    m_draftVolume = value;
    m_editingVolume = true;
}

double AudioSliderDrafts::volumeReleased()
{
    m_editingVolume = false;
    return m_draftVolume;
}

void AudioSliderDrafts::balancePressed(std::optional<double> balance, std::optional<std::uint32_t> currentOutput)
{
    if (!m_editingBalance)
        m_draftBalance = balance.value_or(0.5);
    m_balanceDevice = currentOutput;
}

void AudioSliderDrafts::balanceMoved(double value, std::optional<std::uint32_t> currentOutput)
{
    if (!m_editingBalance)
        m_balanceDevice = currentOutput;
    m_draftBalance = std::abs(value - 0.5) < balanceSnap ? 0.5 : value;
    m_editingBalance = true;
}

std::optional<AudioSliderDrafts::BalanceCommit> AudioSliderDrafts::balanceReleased()
{
    std::optional<BalanceCommit> commit;
    if (m_balanceDevice)
        commit = BalanceCommit{m_draftBalance, *m_balanceDevice};
    m_editingBalance = false;
    return commit;
}

void AudioSliderDrafts::outputChanged()
{
    m_editingBalance = false;
    m_balanceDevice.reset();
    m_editingVolume = false;
}

QString AudioCardModel::percent(std::optional<double> volume, double shown)
{
    if (!volume)
        return QStringLiteral("—");
    // A value that is not finite never reaches the integer conversion.
    const double hundred = std::isfinite(shown) ? std::clamp(shown, 0.0, 1.0) * 100.0 : 0.0;
    return QString::number(static_cast<int>(std::trunc(hundred))) + QLatin1Char('%');
}

AudioCardModel AudioCardModel::make(const QuickStatusSnapshot& status, const std::optional<QString>& error, bool isChanging,
                                    const AudioSliderDrafts& drafts, bool small)
{
    AudioCardModel model;
    model.spacing = small ? 7 : 10;
    model.menuFontSize = small ? 10 : 11;

    if (status.output) {
        model.outputSymbol = status.output->symbol();
        model.outputName = status.output->name;
    } else {
        model.outputSymbol = QStringLiteral("speaker.slash.fill");
        model.outputName = L10n::string(QStringLiteral("暂无声音输出设备"));
    }
    for (const QuickAudioDevice& device : status.outputs) {
        const bool current = status.output && status.output->id == device.id;
        model.entries.append({device.id, current ? QStringLiteral("checkmark") : device.symbol(), device.name, current});
    }
    model.menuEnabled = !status.outputs.isEmpty() && !isChanging;

    const bool muted = status.muted.value_or(false);
    model.muteSymbol = muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
    model.muteAccessibleName = L10n::string(muted ? QStringLiteral("取消静音") : QStringLiteral("静音"));
    model.muteEnabled = status.canSetMute && !isChanging;

    model.volumeShown = drafts.editingVolume() ? drafts.draftVolume() : status.volume.value_or(0);
    model.volumeEnabled = status.canSetVolume && !isChanging;
    model.percentText = percent(status.volume, model.volumeShown);

    model.balanceShown = drafts.editingBalance() ? drafts.draftBalance() : status.balance.value_or(0.5);
    model.balanceEnabled = status.canSetBalance && !isChanging;
    model.balanceTooltip = L10n::string(status.canSetBalance ? QStringLiteral("左右声道平衡") : QStringLiteral("此设备不支持声道平衡"));
    model.rightLabel = L10n::string(status.canSetBalance ? QStringLiteral("右") : QStringLiteral("—"));

    if (status.output && !status.canSetVolume)
        model.hardwareNote = L10n::string(QStringLiteral("此设备的音量由硬件控制。"));
    model.error = error;
    return model;
}
