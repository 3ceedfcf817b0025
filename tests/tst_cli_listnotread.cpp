// veltrane-cli against veltrane-devicesim, both the real executables, on loopback: a play-list the
// tool cannot read in full stops every command that names a row by its number or sends the list
// back, before anything is sent, and says why.
#include "support/simprocess.h"

#include <QRegularExpression>
#include <QTest>

class TestCliListNotRead : public QObject
{
    Q_OBJECT
private slots:
    void rowCommandsSendNothing_data();
    void rowCommandsSendNothing();
};

void TestCliListNotRead::rowCommandsSendNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason"); // a pattern

    const QList<QPair<QString, QString>> faults = {
        {QStringLiteral("--bad-utf8-list"), QRegularExpression::escape(QStringLiteral("its text is not UTF-8"))},
        // The list's length with the top bit set.
        {QStringLiteral("--huge-list-head"),
         QStringLiteral(
             "the device announced a list of 21474837[0-9]{2} bytes, more than the 1 MiB a play-list may have")},
        // Records of the sample and the simulator's own, past the bound.
        {QStringLiteral("--over-long-list"),
         QStringLiteral("the device announced a list of 10[0-9]{5} bytes, more than the 1 MiB a play-list may have")},
    };
    const QList<QStringList> commands = {
        {"move", "0", "down"}, {"set-times", "0", "5"}, {"delete", "0"}, {"play-index", "1"}};
    for (const auto &[fault, reason] : faults) {
        for (const QStringList &args : commands)
            QTest::addRow("%s %s", qPrintable(fault.mid(2)), qPrintable(args.first())) << fault << args << reason;
    }
}

void TestCliListNotRead::rowCommandsSendNothing()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--sample-playlist"), fault}));
    const CliRun r = runCli(sim.controlPort, sim.filePort, args, {}, 15000);
    QCOMPARE(r.exitCode, 1);
    const QRegularExpression expected(
        QStringLiteral("^veltrane-cli: the play-list of the device at 127\\.0\\.0\\.1:%1 could not be read: %2\n$")
            .arg(sim.controlPort)
            .arg(reason));
    QVERIFY2(expected.match(r.err).hasMatch(), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    // The list was asked for, and nothing came after it: no row command, no list on the file channel.
    const QString trace = sim.trace(QStringLiteral("play-list received"), 300);
    QVERIFY(trace.contains(QLatin1String("(GetList)")));
    QVERIFY2(!trace.contains(QLatin1String("(DeleteItem)")) && !trace.contains(QLatin1String("(PlayIndex)")),
             qPrintable(trace.right(2000)));
    QVERIFY(!trace.contains(QLatin1String("file header")));
    QVERIFY(!trace.contains(QLatin1String("play-list received")));
}

QTEST_GUILESS_MAIN(TestCliListNotRead)
#include "tst_cli_listnotread.moc"
