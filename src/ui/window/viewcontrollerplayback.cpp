// ViewController: the playback bar (power, play and pause, previous, next) and the device
// password that a connection through a shared network asks for.
#include "ui/window/viewcontroller.h"

#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "ui/connect/connectviewcontroller.h"
#include "ui/playlist/showplaylistviewcontroller.h"

// ---------------------------------------------------------------------------------------------
// Playback and power

void ViewController::clickPowerBtn()
{
    Log::line(QStringLiteral("发送指令：点击开关"));
    insSocket->trySend(utils->IsDeviceRunning ? CloseDevice : OpenDevice, 0);
}

void ViewController::clickPlayVideoBtn()
{
    Log::line(QStringLiteral("点击了PlayVideo"));
    const bool resume = utils->IsPause;
    if (insSocket->trySend(resume ? ContinuePlay : PausePlay, 0) == SendResult::Sent)
        Log::line(resume ? QStringLiteral("点击继续播放") : QStringLiteral("点击暂停播放"));
}

void ViewController::clickLastVideoBtn()
{
    Log::line(QStringLiteral("点击了LastVideo"));
    stepPlayingRow(-1);
}

void ViewController::clickNextVideoBtn()
{
    Log::line(QStringLiteral("点击了NextVideo"));
    stepPlayingRow(+1);
}

void ViewController::stepPlayingRow(int step)
{
    const qint64 count = showPlaylistViewController->itemCount();
    if (count == 0) {
        Log::line(QStringLiteral("列表为空"));
        return;
    }
    // The row's number names it on the device only when the list was read in full.
    if (!showPlaylistViewController->listReadOrSay())
        return;
    qint64 i = utils->playingIndex;
    if (i == -1)
        return;
    // A row that is no longer on the list (it got shorter) counts as the last row.
    if (i >= count)
        i = count - 1;
    // Both ends wrap around: before the first row comes the last, after the last the first.
    const qint64 to = step < 0 ? (i == 0 ? count - 1 : i - 1) : (i == count - 1 ? 0 : i + 1);
    // Nothing goes while another command waits for its reply (it would replace that command); a
    // row asked for while not connected still counts as the one playing.
    if (insSocket->trySend(PlayIndex, qint16(to)) != SendResult::Busy)
        utils->playingIndex = to;
}

void ViewController::ensurePwdDialog()
{
    utils->showDialogWithType(
        InputDialog, Localize::text("tip_EnsurePwd"), [this](const QString &text) { okAction(text); },
        [this] { clickToCancel(); }, DialogInput{Localize::text("acc_DevicePassword"), true});
}

void ViewController::okAction(const QString &text)
{
    // The attempt checks it and sends it, or ends: its end comes back as attemptEnded.
    m_attempt->submitPassword(text);
}

void ViewController::clickToCancel()
{
    m_attempt->cancel();
    utils->dialogWC.reset();
}
