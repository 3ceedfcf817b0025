#pragma once

// Helpers for the tests of the adjustment and function screens (header only, for widget tests).
#include "control/devicestatus.h"
#include "platform/settingkeys.h"
#include "platform/userdefaults.h"
#include "sim/simcontrolserver.h"
#include "sim/simlog.h"
#include "support/windowharness.h"

#include <QPushButton>

namespace ScreenHarness {

inline controlSocket *client()
{
    return controlSocket::shareInstance();
}

// Neither client has a command under way and no reaction waits to run. A reaction may send the
// next command (the play-list screen asks for the status record once the list is in), so an idle
// client alone is no proof that the work is over.
inline bool waitIdle(int timeoutMs = 5000)
{
    return QTest::qWaitFor(
        [] {
            return client()->currentIns == -1 && FileSocket::shareInstance()->currentIns == -1 &&
                   MainQueue::pending() == 0;
        },
        timeoutMs);
}

// A fresh start for a test: no status record, nothing stored under the keys the screens write,
// the registered defaults in place, and the device's own access point.
inline void freshState()
{
    Utils *u = Utils::shareInstance();
    u->setDeviceStatus(nullptr);
    u->ModeType = 0;
    UserDefaults &d = UserDefaults::standard();
    d.registerApplicationDefaults();
    for (const char *key :
         {SettingKeys::LightNum, SettingKeys::VolumeNum, SettingKeys::AngleNum, SettingKeys::IsApMode})
        d.removeObjectForKey(QString::fromLatin1(key));
}

// The simulator started, the window open and connected through the access point, the client idle.
inline bool connectDevice(WindowHarness &h, const SimConfig &config = {})
{
    if (!h.startSim(config))
        return false;
    if (!h.window)
        h.open();
    // Connecting shows the play-list screen, which reads the list and then the status record.
    return h.connectAccessPoint()
           && QTest::qWaitFor([&] { return h.log.contains(QStringLiteral("获取状态信息")); }, 5000) && waitIdle();
}

// Reads the device's status record into the shared state, as the play-list screen does.
inline bool readStatus()
{
    if (!waitIdle())
        return false;
    Utils::shareInstance()->setDeviceStatus(nullptr);
    client()->sendControlWithType(GetStatus, 0);
    return QTest::qWaitFor([] { return Utils::shareInstance()->deviceStatus() && client()->currentIns == -1; }, 5000);
}

// Shows the screen of `menu`, fresh: away to the play-list screen first if it is shown. The
// play-list screen reads the list and the status record on its way, and a command sent before those
// are over would be refused as too early; so this returns once both clients are idle again. (A
// test that keeps a client busy on purpose starts no reads here: the screens refuse to.)
inline void show(WindowHarness &h, QPushButton *menu)
{
    const bool wasIdle = client()->currentIns == -1 && FileSocket::shareInstance()->currentIns == -1;
    if (menu->property("current").toBool())
        h.menu("btnPlayList")->click();
    menu->click();
    WindowHarness::settle();
    if (wasIdle)
        QVERIFY2(waitIdle(), "the reads of the screens shown did not end");
}

inline QString stored(const char *key)
{
    return UserDefaults::standard().stringForKey(QString::fromLatin1(key));
}

// Whether any log line contains `secret`.
inline bool logged(const WindowHarness &h, const QString &secret)
{
    for (const QString &line : h.log.lines()) {
        if (line.contains(secret))
            return true;
    }
    return false;
}

// The command frames the simulated device receives, by command name, while it lives.
class WireLog
{
public:
    WireLog()
    {
        m_previous = SimLog::installSink([this](const QString &line) {
            static const QString prefix = QStringLiteral("control <- ");
            const qsizetype open = line.lastIndexOf(QLatin1String(" ("));
            if (!line.startsWith(prefix) || open < 0 || !line.endsWith(QLatin1Char(')')))
                return;
            const QString name = line.mid(open + 2, line.size() - open - 3);
            const QString hex = line.mid(prefix.size(), open - prefix.size()).section(QLatin1Char('+'), 0, 0);
            m_frames.append({name, QByteArray::fromHex(hex.toLatin1())});
        });
    }
    ~WireLog() { SimLog::installSink(m_previous); }
    WireLog(const WireLog &) = delete;
    WireLog &operator=(const WireLog &) = delete;

    QList<QByteArray> frames(const QString &name) const
    {
        QList<QByteArray> out;
        for (const auto &[n, bytes] : m_frames) {
            if (n == name)
                out.append(bytes);
        }
        return out;
    }
    // The 16-bit data word of the last frame of a six-byte command, -1 when there was none.
    int lastData(const QString &name) const
    {
        const QList<QByteArray> f = frames(name);
        if (f.isEmpty() || f.last().size() < 6)
            return -1;
        return (quint8(f.last().at(4)) << 8) | quint8(f.last().at(5));
    }
    void clear() { m_frames.clear(); }

private:
    QList<QPair<QString, QByteArray>> m_frames;
    SimLog::Sink m_previous;
};

} // namespace ScreenHarness
