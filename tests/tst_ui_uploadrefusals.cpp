// What the window says when a file is refused before ffmpeg runs: a file that holds no picture or
// video it can read (named, the watchdog's minute not waited for), and a data folder that cannot be
// written (named, instead of "ffmpeg exited with status 1"). Nothing is added to the list.
#include "support/windowharness.h"
#include "ui/playlist/showplaylistviewcontroller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

class TestUploadRefusals : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
};

void TestUploadRefusals::refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // @DIR: the row's temporary folder
    QTest::newRow("text named like a picture") << "text"
                                               << "notes.jpg is not a picture or video that can be read";
    QTest::newRow("a data folder that cannot be made") << "folder"
                                                       << "the folder @DIR/blocker/documents cannot be written";
}

void TestUploadRefusals::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    WindowHarness h;
    SimConfig config;
    config.samplePlaylist = true;
    QVERIFY(h.startSim(config));
    h.open();
    QVERIFY(h.connectAccessPoint());
    ShowPlaylistViewController *s = h.vc->showPlaylistViewController;
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(3), 5000);
    WindowHarness::settle();

    QTemporaryDir dir;
    const QByteArray documents = qgetenv("VELTRANE_DOCUMENTS");
    QString file = dir.filePath(QStringLiteral("notes.jpg"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("just some words\n");
    f.close();
    if (kind == QLatin1String("folder")) {
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("VELTRANE_DOCUMENTS", dir.filePath(QStringLiteral("blocker/documents")).toLocal8Bit());
    }
    QElapsedTimer clock;
    clock.start();
    s->uploadFiles({file});
    QTRY_VERIFY_WITH_TIMEOUT(h.message().startsWith(h.text("tip_UploadFailed")), 60000);
    const qint64 ms = clock.elapsed();
    qputenv("VELTRANE_DOCUMENTS", documents);
    QCOMPARE(h.message(),
             h.text("txt_MessageWithReason")
                 .arg(h.text("tip_UploadFailed"), QString(reason).replace(QStringLiteral("@DIR"), dir.path())));
    // The fault was a minute's wait for ffmpeg's watchdog.
    QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
    h.settle();
    QCOMPARE(s->itemCount(), qint64(3));
    QCOMPARE(h.sim->state().playlist.size(), 3);
}

QTEST_MAIN(TestUploadRefusals)
#include "tst_ui_uploadrefusals.moc"
