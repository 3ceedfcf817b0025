// veltrane-cli sync against veltrane-devicesim, both the real executables, on loopback: a first
// run, a second that sends nothing but the reads, a changed source sent again (and only it), the
// others deleted with --delete, a manifest's order and counts in one list send; the plan of
// --dry-run and --json with nothing sent; refused files with nothing sent, or the rest with
// --skip-refused; and what is refused before a display is reached. ffprobe is the real one (it
// vets the files), ffmpeg a stand-in that copies, so that the device holds exactly the source.
#include "support/simprocess.h"
#include "support/uploadfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kOrdered = QStringLiteral("ordered\tthe play-list's order and play counts are set\n");

// What the simulator's control channel was asked, by command name, in order.
QStringList commandsIn(const QString &trace)
{
    static const QRegularExpression command(QStringLiteral("control <- [0-9a-f ]+\\((\\w+)\\)"));
    QStringList names;
    for (auto it = command.globalMatch(trace); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// The names of the files the simulator's file channel received, in order.
QStringList filesIn(const QString &trace)
{
    static const QRegularExpression header(QStringLiteral("file header: count \\d+, ([^,]+),"));
    QStringList names;
    for (auto it = header.globalMatch(trace); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("playlist.txt"))
            names << name;
    }
    return names;
}

} // namespace

class TestCliSync : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString ffmpeg;
    int m_dirs = 0;

    // A small picture of its own colour.
    bool picture(const QString &path, const QString &colour)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QProcess::execute(QStringLiteral("ffmpeg"),
                                 {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=32x32",
                                  "-frames:v", "1", path}) == 0;
    }
    QString freshDir()
    {
        const QString dir = tmp.filePath(QStringLiteral("case-%1").arg(++m_dirs));
        QDir().mkpath(dir);
        return dir;
    }
    // The tool with the stand-in ffmpeg and a data folder of the case's own.
    CliRun sync(const SimProcess &sim, const QString &dataDir, const QStringList &args)
    {
        return runCli(sim.controlPort, sim.filePort, args,
                      {{QStringLiteral("VELTRANE_FFMPEG"), ffmpeg}, {QStringLiteral("VELTRANE_DOCUMENTS"), dataDir}});
    }
    QString list(const SimProcess &sim)
    {
        const CliRun r = runCli(sim.controlPort, sim.filePort, {"list"});
        QString names;
        for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            names += fields.value(1) + QLatin1Char(':') + fields.value(3) + QLatin1Char(' ');
        }
        return names.trimmed();
    }

private slots:
    void initTestCase();
    void rounds();
    void dryRunAndJson();
    void refused_data();
    void refused();
    void refusedBeforeTheDisplay_data();
    void refusedBeforeTheDisplay();
};

void TestCliSync::initTestCase()
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg and ffprobe are needed (scripts/setup installs them)");
    QVERIFY(tmp.isValid());
    const QString tools = tmp.filePath(QStringLiteral("tools"));
    QVERIFY(QDir().mkpath(tools));
    // The real ffprobe beside the stand-in: the files are vetted as they would be.
    QVERIFY(QFile::link(ffprobe, tools + QStringLiteral("/ffprobe")));
    ffmpeg = writeFakeFfmpeg(tools);
    QVERIFY(!ffmpeg.isEmpty());
}

void TestCliSync::rounds()
{
    const QString dir = freshDir();
    const QString src = dir + QStringLiteral("/show");
    const QString data = dir + QStringLiteral("/data");
    const QString store = dir + QStringLiteral("/store");
    QVERIFY(picture(src + QStringLiteral("/a.png"), QStringLiteral("red")));
    QVERIFY(picture(src + QStringLiteral("/b.png"), QStringLiteral("blue")));
    QVERIFY(writePatternFile(src + QStringLiteral("/notes.txt"), 10));
    SimProcess sim;
    QVERIFY(sim.start({"--sample-playlist", "--store", store}));

    // First: both sent, after the entries the display had; then put first, where the folder says.
    CliRun r = sync(sim, data, {"sync", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("added\ta.mp4\nadded\tb.mp4\n") + kOrdered +
                        QStringLiteral("synced: 2 added, order and play counts set\n"));
    QCOMPARE(list(sim), QStringLiteral("a.mp4:1 b.mp4:1 intro.mp4:1 logo.mp4:2 promo.mp4:1"));
    QCOMPARE(filesIn(sim.takeTrace()), (QStringList{"a.mp4", "b.mp4"}));

    // Second, with nothing changed: the reads and nothing else, one quiet line.
    r = sync(sim, data, {"sync", src});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("up to date\n"));
    QCOMPARE(r.err, QString());
    QString trace = sim.takeTrace(QStringLiteral("(GetList)"));
    QCOMPARE(commandsIn(trace), (QStringList{"GetStatus", "GetList"}));
    QVERIFY(!trace.contains(QLatin1String("file header")));

    // A changed source goes again, and only it: deleted first (the device keeps one file per name),
    // sent, and back in its place.
    QVERIFY(picture(src + QStringLiteral("/b.png"), QStringLiteral("green")));
    r = sync(sim, data, {"sync", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("replaced\tb.mp4\n") + kOrdered +
                        QStringLiteral("synced: 1 replaced, order and play counts set\n"));
    trace = sim.takeTrace(QStringLiteral("play-list received"));
    QCOMPARE(filesIn(trace), QStringList{"b.mp4"});
    QCOMPARE(commandsIn(trace).count(QStringLiteral("DeleteItem")), 1);
    QCOMPARE(readWholeFile(store + QStringLiteral("/b.mp4")), readWholeFile(src + QStringLiteral("/b.png")));
    QCOMPARE(list(sim), QStringLiteral("a.mp4:1 b.mp4:1 intro.mp4:1 logo.mp4:2 promo.mp4:1"));

    // --delete: what the folder does not name goes, from the last row up.
    r = sync(sim, data, {"sync", "--delete", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("deleted\tpromo.mp4\ndeleted\tlogo.mp4\ndeleted\tintro.mp4\nsynced: 3 deleted\n"));
    QCOMPARE(list(sim), QStringLiteral("a.mp4:1 b.mp4:1"));
    QVERIFY(filesIn(sim.takeTrace()).isEmpty());

    // A manifest's order and counts: one list send, no file.
    const QString manifest = dir + QStringLiteral("/show.txt");
    QFile m(manifest);
    QVERIFY(m.open(QIODevice::WriteOnly));
    m.write("# evening\nshow/b.png 3\nshow/a.png\n");
    m.close();
    r = sync(sim, data, {"sync", manifest});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, kOrdered + QStringLiteral("synced: order and play counts set\n"));
    QCOMPARE(list(sim), QStringLiteral("b.mp4:3 a.mp4:1"));
    trace = sim.takeTrace(QStringLiteral("play-list received"));
    QVERIFY(filesIn(trace).isEmpty());
    QCOMPARE(sync(sim, data, {"sync", manifest}).out, QStringLiteral("up to date\n"));
}

void TestCliSync::dryRunAndJson()
{
    const QString dir = freshDir();
    const QString src = dir + QStringLiteral("/show");
    const QString data = dir + QStringLiteral("/data");
    QVERIFY(picture(src + QStringLiteral("/a.png"), QStringLiteral("red")));
    SimProcess sim;
    QVERIFY(sim.start({"--sample-playlist"}));
    const QString before = list(sim);

    CliRun r = sync(sim, data, {"sync", "--dry-run", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString others = QStringLiteral("\t(not in the source; --delete deletes it)\n");
    QCOMPARE(r.out,
             QStringLiteral("add\ta.mp4\t%1/a.png\n").arg(src) + QStringLiteral("keep\tintro.mp4") + others +
                 QStringLiteral("keep\tlogo.mp4") + others + QStringLiteral("keep\tpromo.mp4") + others +
                 QStringLiteral("order\ta.mp4 intro.mp4 logo.mp4 promo.mp4\nplan: 1 to add, the order to set\n"));

    r = sync(sim, data, {"--json", "sync", "--dry-run", "--delete", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(doc.value("dryRun").toBool(), true);
    QVERIFY(doc.value("result").isNull());
    const QJsonObject plan = doc.value("plan").toObject();
    QCOMPARE(plan.value("add").toArray().first().toObject().value("name").toString(), QStringLiteral("a.mp4"));
    QStringList deleted;
    for (const QJsonValue &v : plan.value("delete").toArray())
        deleted << v.toObject().value("name").toString();
    QCOMPARE(deleted, (QStringList{"intro.mp4", "logo.mp4", "promo.mp4"}));
    QCOMPARE(plan.value("order").toArray(), QJsonArray{"a.mp4"});
    QCOMPARE(plan.value("upToDate").toBool(), false);

    // Nothing of either went to the display.
    QString trace = sim.takeTrace();
    QVERIFY(!commandsIn(trace).contains(QStringLiteral("DeleteItem")));
    QVERIFY(!trace.contains(QLatin1String("file header")));
    QCOMPARE(list(sim), before);

    // The run itself: the plan and the result on standard output, the progress as JSON lines on
    // standard error.
    r = sync(sim, data, {"--json", "sync", src});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8()).object().value("result").toObject();
    QCOMPARE(result.value("outcome").toString(), QStringLiteral("synced"));
    QCOMPARE(result.value("added").toArray(), QJsonArray{"a.mp4"});
    QCOMPARE(result.value("sent").toInt(), 1);
    QCOMPARE(result.value("listSent").toBool(), true);
    QStringList events;
    for (const QString &line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(!o.isEmpty(), qPrintable(line));
        events << o.value("event").toString() + QLatin1Char(' ') + o.value("step").toString();
    }
    QVERIFY2(events.contains(QStringLiteral("file ")) && events.contains(QStringLiteral("progress ")) &&
                 events.contains(QStringLiteral("step ordering")),
             qPrintable(events.join(QLatin1Char(','))));
}

void TestCliSync::refused_data()
{
    QTest::addColumn<QStringList>("files"); // pictures, and "text.png" holding text
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("sent");
    const QString space = QStringLiteral("my card.png: refused: its name has a space");
    const QString text = QStringLiteral("text.png: refused: it is not a picture or video that can be read");
    QTest::newRow("a space") << QStringList{"a.png", "my card.png"} << QStringList() << 1 << space << QStringList();
    // Told by ffprobe, before anything is sent.
    QTest::newRow("not a picture") << QStringList{"a.png", "text.png"} << QStringList() << 1 << text << QStringList();
    QTest::newRow("both, skipped") << QStringList{"a.png", "my card.png", "text.png"} << QStringList{"--skip-refused"}
                                   << 0 << text << QStringList{"a.mp4"};
    QTest::newRow("in the plan") << QStringList{"a.png", "my card.png"} << QStringList{"--dry-run"} << 1 << space
                                 << QStringList();
}

void TestCliSync::refused()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, sent);
    const QString dir = freshDir();
    const QString src = dir + QStringLiteral("/show");
    for (const QString &f : files) {
        if (f == QLatin1String("text.png")) {
            QFile t(src + QLatin1Char('/') + f);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write("a shopping list, not a picture\n");
        } else {
            QVERIFY(picture(src + QLatin1Char('/') + f, QStringLiteral("red")));
        }
    }
    SimProcess sim;
    QVERIFY(sim.start({}));
    const CliRun r = sync(sim, dir + QStringLiteral("/data"), QStringList{"sync"} + options + QStringList{src});
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (options.contains(QStringLiteral("--dry-run")))
        QVERIFY2(r.out.contains(QLatin1String("refused\tmy card.mp4\t")), qPrintable(r.out));
    const QString trace = sim.trace();
    QCOMPARE(filesIn(trace), sent);
    QVERIFY(!trace.contains(QLatin1String("play-list received")));
}

void TestCliSync::refusedBeforeTheDisplay_data()
{
    QTest::addColumn<QStringList>("args"); // @DIR: the case's folder
    QTest::addColumn<QString>("message");
    QTest::newRow("no source") << QStringList{"sync"} << "sync wants one SOURCE";
    QTest::newRow("two sources") << QStringList{"sync", "@DIR/show", "@DIR/show"} << "sync wants one SOURCE";
    QTest::newRow("an option it has not") << QStringList{"sync", "--force", "@DIR/show"} << "unknown option --force";
    QTest::newRow("its option before it") << QStringList{"--delete", "sync", "@DIR/show"} << "unknown option --delete";
    QTest::newRow("nothing there") << QStringList{"sync", "@DIR/nowhere"} << "is neither a folder nor a manifest file";
    QTest::newRow("a wrong manifest line")
        << QStringList{"sync", "@DIR/wrong.txt"} << "wrong.txt:2: a play count is -1 to 100, not 250";
    // More often a share that is not mounted than a wish to empty the display.
    QTest::newRow("an empty folder with --delete")
        << QStringList{"sync", "--delete", "@DIR/empty"} << "names no picture or video";
}

void TestCliSync::refusedBeforeTheDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString dir = freshDir();
    QVERIFY(picture(dir + QStringLiteral("/show/a.png"), QStringLiteral("red")));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/empty")));
    QFile wrong(dir + QStringLiteral("/wrong.txt"));
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write("show/a.png\nshow/a.png 250\n");
    wrong.close();
    for (QString &a : args)
        a.replace(QStringLiteral("@DIR"), dir);
    // No display at all: a usage error is told before one is tried.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const CliRun r = runCli(port, port, args, {{QStringLiteral("VELTRANE_FFMPEG"), ffmpeg}});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("cannot reach")));
}

QTEST_GUILESS_MAIN(TestCliSync)
#include "tst_cli_sync.moc"
