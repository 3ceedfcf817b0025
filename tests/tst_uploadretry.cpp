// A job that ends with files not added keeps them, under the names they were to have, so that a
// Retry starts a job of just those files: one refused by the display, one that cannot be
// converted (whose end says so and names the file), and a display that cannot be reached (the file
// never tried counts too). Each retry, with the fault gone, adds exactly the files that were
// missing. Against the simulated file channel in-process, ffmpeg stood in for by a script.
#include "core/utils.h"
#include "platform/localize.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"
#include "upload/uploadjob.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kJobTimeout = 20000;

// What the job said: each file's end, and the files not added as finished() found them.
struct Outcome
{
    explicit Outcome(UploadJob &job)
    {
        QObject::connect(&job, &UploadJob::fileEnded, &job, [this](const UploadFileEnd &e) { ends << e; });
        QObject::connect(&job, &UploadJob::finished, &job, [this, &job](const FileJobSummary &s) {
            summary = s;
            for (const fileInfo &e : job.notAdded())
                notAdded << QStringLiteral("%1 <- %2").arg(e.fileName, e.filePath.section(QLatin1Char('/'), -1));
            finished = true;
        });
    }
    QList<UploadFileEnd> ends;
    QStringList notAdded;
    FileJobSummary summary;
    bool finished = false;
};

} // namespace

class TestUploadRetry : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QByteArray previousFfmpeg;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void retryTheFilesNotAdded_data();
    void retryTheFilesNotAdded();
};

void TestUploadRetry::initTestCase()
{
    QVERIFY(tmp.isValid());
    Localize::install(QLocale(QLocale::English));
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    previousFfmpeg = qgetenv("VELTRANE_FFMPEG");
    // A file whose name holds "bad" cannot be converted while the file "ffmpeg-fails" exists.
    const QString fails = tmp.filePath(QStringLiteral("ffmpeg-fails"));
    const QString ffmpeg = writeFakeFfmpeg(
        tmp.path(),
        QStringLiteral("case \"$src\" in *bad*) [ -e '%1' ] && exit 1;; esac; cp \"$src\" \"$out\"").arg(fails));
    QVERIFY(!ffmpeg.isEmpty());
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
}

void TestUploadRetry::cleanupTestCase()
{
    qputenv("VELTRANE_FFMPEG", previousFfmpeg);
}

void TestUploadRetry::retryTheFilesNotAdded_data()
{
    QTest::addColumn<QString>("fault"); // not-converted, unreachable, wrong-ack
    QTest::addColumn<QStringList>("notAdded");
    QTest::addColumn<QStringList>("ends");         // each file's end as its text says it
    QTest::addColumn<QStringList>("retryRefused"); // what the retry's vetting says
    QTest::newRow("the first cannot be converted")
        << "not-converted" << QStringList{"bad.mp4 <- bad.mov"}
        << QStringList{"bad.mov could not be converted for the display (transcoding failed: ffmpeg exited with "
                       "status 1).",
                       "b.mp4 is on the display."}
        << QStringList();
    // The job stops at the first file that reaches no display: the second is never tried.
    QTest::newRow("the display cannot be reached")
        << "unreachable" << QStringList{"a.mp4 <- a.mov", "b.mp4 <- b.mov"}
        << QStringList{"a.mov could not be added to the display (the connection to 127.0.0.1:PORT failed 5 times in "
                       "a row)."}
        << QStringList();
    // The display kept the file it answered wrongly for: the retry is vetted against its list now,
    // and says so instead of sending the file again.
    QTest::newRow("the second answered wrongly")
        << "wrong-ack" << QStringList{"b.mp4 <- b.mov"}
        << QStringList{"a.mp4 is on the display.",
                       "b.mov could not be added to the display (the device acknowledged with 3 instead of 2)."}
        << QStringList{"b.mov is not added: the display holds b.mp4 already."};
}

void TestUploadRetry::retryTheFilesNotAdded()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, notAdded);
    QFETCH(QStringList, ends);
    QFETCH(QStringList, retryRefused);
    SimFileChannel sim;
    if (fault == QLatin1String("unreachable"))
        sim.config.refuseConnections = 1;
    QVERIFY(sim.start());
    FileSocket *fs = FileSocket::shareInstance();
    fs->initSocket();
    UploadJob job(fs);
    fs->delegate = &job;
    const QString first = fault == QLatin1String("not-converted") ? QStringLiteral("bad.mov") : QStringLiteral("a.mov");
    QStringList paths;
    for (const QString &name : {first, QStringLiteral("b.mov")}) {
        paths << tmp.filePath(name);
        QVERIFY(writePatternFile(paths.last(), 20000));
    }
    QFile fails(tmp.filePath(QStringLiteral("ffmpeg-fails")));
    if (fault == QLatin1String("not-converted"))
        QVERIFY(fails.open(QIODevice::WriteOnly));
    fileTransInfo original(1, QString());
    QVERIFY(original.accept(paths).isEmpty());
    Outcome outcome(job);
    // The display answers the second file with another count than the job's (set as the file's
    // conversion begins, long before its acknowledgement).
    QMetaObject::Connection wrongAck;
    if (fault == QLatin1String("wrong-ack"))
        wrongAck = QObject::connect(&job, &UploadJob::progress, &job,
                                    [&](const UploadProgress &p) { sim.config.wrongAck = p.index == 1; });
    QVERIFY(fs->uploadFiles(original));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, kJobTimeout);

    QCOMPARE(outcome.notAdded, notAdded);
    QStringList said;
    for (const UploadFileEnd &e : std::as_const(outcome.ends))
        said << UploadJob::fileEndText(e);
    QCOMPARE(said, QStringList(ends).replaceInStrings(QStringLiteral("PORT"),
                                                      QString::number(Utils::shareInstance()->filePort())));
    for (const UploadFileEnd &e : std::as_const(outcome.ends)) {
        QCOMPARE(e.path, paths.at(e.index));
        QCOMPARE(e.conversionFailed, fault == QLatin1String("not-converted") && e.index == 0);
    }

    // The fault gone, Retry: a job of just those files, vetted against the display's list now.
    QObject::disconnect(wrongAck);
    sim.config.wrongAck = false;
    fails.remove();
    if (sim.server->isRefusing())
        QVERIFY(sim.server->listenAgain());
    QString list;
    for (const SimEntry &e : std::as_const(sim.state.playlist))
        list += QStringLiteral("%1,%2,%3,\r\n").arg(e.name, e.size, e.times);
    fileTransInfo retry(1, list);
    QStringList refusedTexts;
    for (const FileRefusal &r : retry.acceptAgain(job.notAdded()))
        refusedTexts << r.text();
    QCOMPARE(refusedTexts, retryRefused);
    QCOMPARE(retry.fileInfoArray.size(), notAdded.size() - retryRefused.size());
    QStringList expected = {first.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".mp4"), QStringLiteral("b.mp4")};
    expected.sort();
    if (retry.fileInfoArray.isEmpty()) {
        fs->delegate = nullptr;
        QCOMPARE(sim.state.playlist.size(), expected.size());
        return;
    }
    Outcome again(job);
    QVERIFY(fs->uploadFiles(retry));
    QTRY_VERIFY_WITH_TIMEOUT(again.finished, kJobTimeout);
    fs->delegate = nullptr;
    QCOMPARE(again.summary.acknowledged, retry.fileInfoArray.size());
    QCOMPARE(again.notAdded, QStringList());
    QStringList onDisplay;
    for (const SimEntry &e : std::as_const(sim.state.playlist))
        onDisplay << e.name;
    onDisplay.sort();
    QCOMPARE(onDisplay, expected);
}

QTEST_GUILESS_MAIN(TestUploadRetry)
#include "tst_uploadretry.moc"
