#pragma once

// The shared control client against the simulated device's control channel in-process, on a port
// the system picks, with a delegate that behaves as the window does: it reads during each report
// what the client forgets right after it, and reacts in a MainQueue reaction, where it hands the
// report to a CommandRouter and to whatever the test hooks in. For tests of the Qt Core classes
// that the window drives (header only).
#include "control/commandrouter.h"
#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/mainqueue.h"
#include "sim/simcontrolserver.h"
#include "sim/simlog.h"

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

class ControlHarness : public QObject, public controlSocketDelegate
{
public:
    ControlHarness()
    {
        SimLog::setQuiet(true);
        m_previousSink = SimLog::installSink([this](const QString &line) {
            if (line.startsWith(QLatin1String("control <- ")))
                wire << line;
        });
        Utils *u = Utils::shareInstance();
        u->InitDefault();
        u->setDeviceStatus(nullptr);
        u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
        u->pinnedControlPort = 0;
        client->initSocket();
        client->IsGetlist = false;
        client->delegate = this;
    }
    ~ControlHarness() override
    {
        if (client->delegate == this)
            client->delegate = nullptr;
        if (!client->isDisconnected())
            client->disconnectFromServer();
        sim.reset();
        // Reactions still queued name this object as their context and are dropped with it.
        Utils *u = Utils::shareInstance();
        u->pinnedDeviceIP.clear();
        u->pinnedControlPort = 0;
        SimLog::installSink(m_previousSink);
    }
    ControlHarness(const ControlHarness &) = delete;
    ControlHarness &operator=(const ControlHarness &) = delete;

    // Listens and pins the client to it.
    bool start()
    {
        sim = std::make_unique<SimControlServer>(&state, &config, nullptr);
        QString error;
        if (!sim->listen(QHostAddress::LocalHost, 0, &error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        Utils::shareInstance()->pinnedControlPort = sim->port();
        return true;
    }

    // Connects and waits until the reaction to Connected has run.
    bool connectClient()
    {
        const qsizetype before = reacted.count(Connected);
        client->connectToServer();
        return QTest::qWaitFor([&] { return reacted.count(Connected) > before || client->isDisconnected(); }, 5000) &&
               reacted.count(Connected) > before;
    }

    // Until the reaction to `event` has run (the n-th one, counted from the start).
    bool waitReacted(qint64 event, qsizetype n = 1, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return reacted.count(event) >= n; }, ms);
    }
    bool waitIdle(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return client->isIdle() && MainQueue::pending() == 0; }, ms);
    }
    // Lets the reactions posted so far run.
    static void settle()
    {
        QTest::qWait(20);
        for (int i = 0; i < 100 && MainQueue::pending() > 0; ++i)
            QTest::qWait(10);
    }

    // The frames of one command the device received ("control <- ... (SetLight)").
    QStringList frames(const QString &command) const
    {
        QStringList out;
        const QString tail = QStringLiteral(" (%1)").arg(command);
        for (const QString &line : wire) {
            if (line.endsWith(tail))
                out << line;
        }
        return out;
    }

    void delegateOfControlSocket(qint64 event) override
    {
        reported << event;
        const qint64 command = event == Disconnected ? client->commandInFlight() : qint64(client->failedIns);
        const bool trying = atReport ? atReport() : false;
        MainQueue::post(
            [this, event, command, trying] {
                router.route(event, command);
                if (onReaction)
                    onReaction(event, trying);
                if (onCommandReaction)
                    onCommandReaction(event, command);
                reacted << event;
            },
            this);
    }

    controlSocket *client = controlSocket::shareInstance();
    SimState state;
    SimConfig config;
    std::unique_ptr<SimControlServer> sim;
    CommandRouter router;
    QList<qint64> reported; // as the client reported them
    QList<qint64> reacted;  // once their reaction has run
    QStringList wire;       // the simulator's "control <- " lines
    // Read during each report, handed to the reaction (the window reads ConnectAttempt::isTrying).
    std::function<bool()> atReport;
    std::function<void(qint64 event, bool atReport)> onReaction;
    // The same reaction with the command read during the report (commandInFlight() for
    // Disconnected, failedIns otherwise), as the window hands it on.
    std::function<void(qint64 event, qint64 command)> onCommandReaction;

private:
    SimLog::Sink m_previousSink;
};
