// A refused file names itself and the one reason that applies, checked in a fixed order (cannot be
// read, a type not taken, empty, no name, a comma or control character, a dot before the
// extension, a space, a name the display holds, a name picked twice), with the name it would have
// on the display; where only its name stands in the way, a sound name is offered. The rename rule
// as a table, and a file added under the offered name in one step and uploaded under it.
#include "core/utils.h"
#include "platform/localize.h"
#include "support/uploadfixture.h"
#include "upload/filesocket.h"
#include "upload/filetransinfo.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(FileRefusal::Reason)

namespace {
using R = FileRefusal::Reason;
const QString kList = QStringLiteral("a.mp4,1.0M,1,\r\na-2.mp4,1.0M,1,\r\nmy_clip.mp4,2.0M,1,\r\n");
} // namespace

class TestFileRefusal : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    // Files of 100 bytes by name; "empty.mp4" and "my empty.mp4" of none, "folder.mp4" a folder,
    // "gone.mp4" missing.
    QString pathOf(const QString &name)
    {
        const QString path = tmp.filePath(name);
        if (name == QLatin1String("gone.mp4"))
            return path;
        if (name == QLatin1String("folder.mp4"))
            QDir().mkpath(path);
        else
            writePatternFile(path, name.contains(QLatin1String("empty")) ? 0 : 100);
        return path;
    }

private slots:
    void initTestCase();
    void reasons_data();
    void reasons();
    void renameRule_data();
    void renameRule();
    void addedUnderTheOfferedName();
    void renamedByHand_data();
    void renamedByHand();
};

void TestFileRefusal::initTestCase()
{
    QVERIFY(tmp.isValid());
    Localize::install(QLocale(QLocale::English));
    Utils::shareInstance()->InitDefault();
}

void TestFileRefusal::reasons_data()
{
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QStringList>("added");  // the display's names of the files taken
    QTest::addColumn<R>("reason");           // of the last file picked
    QTest::addColumn<QString>("deviceName"); // ... the name it would have had
    QTest::addColumn<QString>("proposed");   // ... the name offered, empty for none
    QTest::addColumn<QString>("text");

    const QString types = QStringLiteral("pictures (BMP, PNG, JPG, JPEG) and videos (AVI, WMV, MKV, RMVB, GIF, MP4, "
                                         "MOV, FLV)");
    QTest::newRow("cannot be read") << QStringList{"gone.mp4"} << QStringList() << R::NotReadable << "gone.mp4"
                                    << ""
                                    << "gone.mp4 is not added: it cannot be read (it is gone, or this user may not "
                                       "read it).";
    QTest::newRow("a folder") << QStringList{"folder.mp4"} << QStringList() << R::NotReadable << "folder.mp4"
                              << ""
                              << "folder.mp4 is not added: it cannot be read (it is gone, or this user may not read "
                                 "it).";
    // Renaming would not help: the type goes before the name.
    QTest::newRow("a type not taken, and a space")
        << QStringList{"my notes.txt"} << QStringList() << R::TypeNotAccepted << "my notes.mp4"
        << ""
        << "my notes.txt is not added: .txt is not a type the display takes. It takes " + types +
               ", their extensions in capitals or in small letters.";
    QTest::newRow("mixed case") << QStringList{"clip.Mp4"} << QStringList() << R::TypeNotAccepted << "clip.mp4"
                                << ""
                                << "clip.Mp4 is not added: .Mp4 is not a type the display takes. It takes " + types +
                                       ", their extensions in capitals or in small letters.";
    QTest::newRow("no extension") << QStringList{"README"} << QStringList() << R::TypeNotAccepted << "README.mp4"
                                  << ""
                                  << "README is not added: its name has no extension, so its type is not known. The "
                                     "display takes " +
                                         types + ".";
    QTest::newRow("empty, and a space") << QStringList{"my empty.mp4"} << QStringList() << R::Empty << "my empty.mp4"
                                        << ""
                                        << "my empty.mp4 is not added: the file is empty.";
    QTest::newRow("no name") << QStringList{".mp4"} << QStringList() << R::NoName << ".mp4"
                             << ""
                             << ".mp4 is not added: its name has nothing before the extension.";
    QTest::newRow("a comma and a space") << QStringList{"a, b.png"} << QStringList() << R::Character << "a, b.mp4"
                                         << "a__b.mp4"
                                         << "a, b.png is not added: its name has a comma, which the display's "
                                            "play-list cannot hold.";
    QTest::newRow("a control character") << QStringList{"a\tb c.png"} << QStringList() << R::Character << "a\tb c.mp4"
                                         << ""
                                         << "a\\tb c.png is not added: its name has a control character "
                                            "(U+0009), which the display's play-list cannot hold.";
    QTest::newRow("a dot before the extension")
        << QStringList{"holiday.2024.mov"} << QStringList() << R::Dot << "holiday.mp4"
        << "holiday_2024.mp4"
        << "holiday.2024.mov is not added: its name has a dot before the extension, where the display would cut it.";
    QTest::newRow("a space, the plain rename taken")
        << QStringList{"my clip.mov"} << QStringList() << R::Space << "my clip.mp4"
        << "my_clip-2.mp4"
        << "my clip.mov is not added: its name has a space, which the display does not take.";
    QTest::newRow("on the display, -2 taken too") << QStringList{"a.jpg"} << QStringList() << R::OnDevice << "a.mp4"
                                                  << "a-3.mp4"
                                                  << "a.jpg is not added: the display holds a.mp4 already.";
    QTest::newRow("picked twice") << QStringList{"x.mp4", "x.png"} << QStringList{"x.mp4"} << R::PickedTwice << "x.mp4"
                                  << "x-2.mp4"
                                  << "x.png is not added: another file picked with it becomes x.mp4 on the display "
                                     "too.";
}

void TestFileRefusal::reasons()
{
    QFETCH(QStringList, picked);
    QFETCH(QStringList, added);
    QFETCH(R, reason);
    QFETCH(QString, deviceName);
    QFETCH(QString, proposed);
    QFETCH(QString, text);
    QStringList paths;
    for (const QString &name : picked)
        paths << pathOf(name);
    fileTransInfo job(1, kList);
    const QList<FileRefusal> refused = job.accept(paths);
    QStringList names;
    for (const fileInfo &e : job.fileInfoArray)
        names << e.fileName;
    QCOMPARE(names, added);
    QCOMPARE(refused.size(), 1);
    const FileRefusal &r = refused.first();
    QCOMPARE(r.path, paths.last());
    QCOMPARE(r.fileName, picked.last());
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.deviceName, deviceName);
    QCOMPARE(r.proposedName(), proposed.isEmpty() ? QString() : proposed);
    QCOMPARE(r.renamable(), !proposed.isEmpty());
    QCOMPARE(r.text(), text);
    if (r.renamable())
        QCOMPARE(r.renameOfferText(), QStringLiteral("Add it as ") + proposed);
    // The offered name passes, and is the name the file then has on the display.
    if (r.renamable()) {
        QCOMPARE(job.acceptRenamed(r.path, r.proposedBase), std::nullopt);
        QCOMPARE(job.fileInfoArray.constLast().fileName, proposed);
        QCOMPARE(job.fileInfoArray.constLast().filePath, r.path);
    }
    Localize::install(QLocale(QLocale::Chinese, QLocale::China));
    const QString zh = r.text() + r.renameOfferText();
    Localize::install(QLocale(QLocale::English));
    QVERIFY2(!zh.contains(QLatin1String("txt_")) && !zh.contains(QLatin1Char('%')), qPrintable(zh));
}

void TestFileRefusal::renameRule_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("proposed"); // null: no rename helps
    QString crowded;
    for (int n = 2; n <= FileRefusal::kMaxSuffix; ++n)
        crowded += QStringLiteral("z-%1.mp4,1M,1,\r\n").arg(n);
    QTest::newRow("spaces") << "my holiday clip" << QString() << QStringList() << "my_holiday_clip";
    QTest::newRow("a comma and a space") << "a, b" << QString() << QStringList() << "a__b";
    QTest::newRow("dots") << "holiday.2024" << QString() << QStringList() << "holiday_2024";
    QTest::newRow("on the list") << "a" << kList << QStringList() << "a-3";
    QTest::newRow("taken in the job") << "clip" << QString() << QStringList{"clip.mp4", "clip-2.mp4"} << "clip-3";
    QTest::newRow("on the list and in the job") << "a" << kList << QStringList{"a-3.mp4"} << "a-4";
    QTest::newRow("a suffix of its own") << "clip-2"
                                         << "clip-2.mp4,1M,1,\r\n"
                                         << QStringList() << "clip-2-2";
    QTest::newRow("the cleaned name taken") << "my clip" << kList << QStringList() << "my_clip-2";
    QTest::newRow("letters of other scripts")
        << QStringLiteral("假期 视频") << QString() << QStringList() << QStringLiteral("假期_视频");
    QTest::newRow("a control character") << "a\tb" << QString() << QStringList() << QString();
    QTest::newRow("nothing") << "" << QString() << QStringList() << QString();
    QTest::newRow("every suffix taken") << "z" << QStringLiteral("z.mp4,1M,1,\r\n") + crowded << QStringList()
                                        << QString();
}

void TestFileRefusal::renameRule()
{
    QFETCH(QString, base);
    QFETCH(QString, list);
    QFETCH(QStringList, taken);
    QFETCH(QString, proposed);
    const QString got = FileRefusal::proposeBase(base, list, QSet<QString>(taken.begin(), taken.end()));
    QCOMPARE(got, proposed);
    QCOMPARE(got.isNull(), proposed.isNull());
    if (!got.isNull()) {
        QVERIFY(fileTransInfo::vetName(got, list).legal());
        QVERIFY(!taken.contains(got + QStringLiteral(".mp4")));
    }
}

// The file channel sends each entry under its name on the display, not under its own: a file
// added under the offered name is uploaded and listed under it.
void TestFileRefusal::addedUnderTheOfferedName()
{
    const QString ffmpeg = writeFakeFfmpeg(tmp.path());
    QVERIFY(!ffmpeg.isEmpty());
    const QByteArray previous = qgetenv("VELTRANE_FFMPEG");
    qputenv("VELTRANE_FFMPEG", ffmpeg.toLocal8Bit());
    Utils::shareInstance()->initIPAndResolutionWithName(QStringLiteral("dev_50z_1"));
    SimFileChannel sim;
    QVERIFY(sim.start());
    FileEventRecorder recorder;
    FileSocket *fs = resetFileSocket(&recorder);

    fileTransInfo job(1, kList);
    const QList<FileRefusal> refused = job.accept({pathOf(QStringLiteral("my clip.mov"))});
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.first().renamable());
    QCOMPARE(job.acceptRenamed(refused.first().path, refused.first().proposedBase), std::nullopt);
    QVERIFY(fs->uploadFiles(job));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.idle, 20000);
    fs->delegate = nullptr;
    qputenv("VELTRANE_FFMPEG", previous);

    QCOMPARE(recorder.uploaded().size(), 1);
    QCOMPARE(recorder.uploaded().first().fileName, QStringLiteral("my_clip-2.mp4"));
    QVERIFY(!sim.server->pathOfReceivedFile(QStringLiteral("my_clip-2.mp4")).isEmpty());
    QCOMPARE(sim.state.playlist.constLast().name, QStringLiteral("my_clip-2.mp4"));
}

// A name the person types is vetted as any other; a folder separator is refused too.
void TestFileRefusal::renamedByHand_data()
{
    QTest::addColumn<QString>("newBase");
    QTest::addColumn<R>("reason");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("text");
    QTest::newRow("on the display") << "a" << R::OnDevice << "a-3.mp4"
                                    << "clip.png is not added: the display holds a.mp4 already.";
    QTest::newRow("a folder") << "../etc/x" << R::Character << "___etc_x.mp4"
                              << "clip.png is not added: the name has a /, which the display would take for a folder.";
    QTest::newRow("a space") << "my clip" << R::Space << "my_clip-2.mp4"
                             << "clip.png is not added: its name has a space, which the display does not take.";
}

void TestFileRefusal::renamedByHand()
{
    QFETCH(QString, newBase);
    QFETCH(R, reason);
    QFETCH(QString, proposed);
    QFETCH(QString, text);
    fileTransInfo job(1, kList);
    const std::optional<FileRefusal> r = job.acceptRenamed(pathOf(QStringLiteral("clip.png")), newBase);
    QVERIFY(r);
    QVERIFY(job.fileInfoArray.isEmpty());
    QCOMPARE(r->reason, reason);
    QCOMPARE(r->deviceName, newBase + QStringLiteral(".mp4"));
    QCOMPARE(r->proposedName(), proposed.isEmpty() ? QString() : proposed);
    QCOMPARE(r->text(), text);
}

QTEST_GUILESS_MAIN(TestFileRefusal)
#include "tst_filerefusal.moc"
