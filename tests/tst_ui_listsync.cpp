// The play-list screen's table against the device's own list: a list the window cannot read in full
// is never sent back nor named by row, and a failed upload reads the device's list again, so that
// no edit drops entries the window has not shown.
#include "support/screenharness.h"
#include "ui/playlist/playlisttableview.h"
#include "ui/playlist/showplaylistviewcontroller.h"
#include "ui/playlist/tablecell.h"
#include "upload/playlistmodel.h"

#include <QImage>
#include <QTemporaryDir>

namespace {

const QStringList kSampleNames = {QStringLiteral("intro.mp4"), QStringLiteral("logo.mp4"), QStringLiteral("promo.mp4")};

QStringList deviceNames(WindowHarness &h)
{
    QStringList out;
    for (const SimEntry &e : std::as_const(h.sim->state().playlist))
        out << e.name;
    return out;
}

bool writePicture(const QString &path)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 30));
    return image.save(path);
}

} // namespace

class TestListSync : public QObject
{
    Q_OBJECT
private slots:
    void listNotReadRefusesRowCommands_data();
    void listNotReadRefusesRowCommands();
    void failedUploadReadsTheListAgain_data();
    void failedUploadReadsTheListAgain();

private:
    static ShowPlaylistViewController *screen(WindowHarness &h) { return h.vc->showPlaylistViewController; }
    // Uploads the pictures as a person does and waits for the job to end.
    static bool upload(WindowHarness &h, const QTemporaryDir &dir, const QStringList &names);
};

bool TestListSync::upload(WindowHarness &h, const QTemporaryDir &dir, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names) {
        paths << dir.filePath(name);
        if (!writePicture(paths.last()))
            return false;
    }
    screen(h)->filePicker = [paths] { return paths; };
    child<QPushButton>(screen(h), "btnAddFile")->click();
    if (!QTest::qWaitFor([&] { return FileSocket::shareInstance()->isJobRunning(); }, 5000))
        return false;
    const bool ended = QTest::qWaitFor([&] { return !FileSocket::shareInstance()->isJobRunning(); }, 60000);
    WindowHarness::settle();
    return ended;
}

void TestListSync::listNotReadRefusesRowCommands_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command"); // down, count, delete, play
    QTest::addColumn<QString>("message");
    const QList<QPair<QString, QString>> faults = {{QStringLiteral("bad-utf8-list"), "tip_ListNotRead_NotText"},
                                                   {QStringLiteral("huge-list-head"), "tip_ListNotRead_TooLong"},
                                                   {QStringLiteral("over-long-list"), "tip_ListNotRead_TooLong"}};
    for (const auto &[fault, message] : faults) {
        for (const char *command : {"down", "count", "delete", "play"})
            QTest::addRow("%s, %s", qPrintable(fault), command) << fault << QString::fromLatin1(command) << message;
    }
}

void TestListSync::listNotReadRefusesRowCommands()
{
    // The window showed no rows and said the list was up to date; two pictures added and Move down
    // then left the device with those two alone, and a delete of the first row shown deleted an
    // entry nobody had seen.
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(QString, message);
    SimConfig config;
    config.samplePlaylist = true;
    config.badUtf8List = fault == QLatin1String("bad-utf8-list");
    config.hugeListHead = fault == QLatin1String("huge-list-head");
    config.overLongList = fault == QLatin1String("over-long-list");
    WindowHarness h;
    QVERIFY(h.startSim(config));
    h.open();
    QVERIFY(h.connectAccessPoint());
    const QString why = h.text(message.toLatin1().constData());
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), why, 5000);
    QVERIFY(!controlSocket::shareInstance()->listIsRead());
    ShowPlaylistViewController *s = screen(h);
    QCOMPARE(s->itemCount(), qint64(0));

    // Adding files is no row command: they go up, and the device lists them after its own.
    QTemporaryDir dir;
    QVERIFY(upload(h, dir, {QStringLiteral("first.png"), QStringLiteral("second.png")}));
    QCOMPARE(s->itemCount(), qint64(2));
    const QStringList onDevice = kSampleNames + QStringList{QStringLiteral("first.mp4"), QStringLiteral("second.mp4")};
    QCOMPARE(deviceNames(h), onDevice);

    ScreenHarness::WireLog wire;
    h.presenter.clear();
    h.presenter.script({{DialogPresenter::Button::OK, QStringLiteral("5")}, {DialogPresenter::Button::OK, QString()}});
    const auto act = [&] {
        if (command == QLatin1String("down")) {
            child<PlaylistTableView>(s, "playList")->selectRow(0);
            child<QPushButton>(s, "btnDownItem")->click();
        } else if (command == QLatin1String("count")) {
            child<PlaylistTableView>(s, "playList")->selectRow(0);
            child<QPushButton>(s, "btnEditItem")->click();
        } else if (command == QLatin1String("delete")) {
            emit s->cell->deleteClicked(0);
        } else {
            s->doubleClickItem(child<PlaylistTableView>(s, "playList")->model()->index(1, PlaylistModel::ColName));
        }
    };
    act();
    h.settle(300);
    // Said at once, before any question about the row, and nothing went to the device.
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).type, qint64(InfoDialog));
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_ListNotReadRefused").arg(why));
    QCOMPARE(deviceNames(h), onDevice);
    QVERIFY(wire.frames(QStringLiteral("DeleteItem")).isEmpty());
    QVERIFY(wire.frames(QStringLiteral("PlayIndex")).isEmpty());
    QCOMPARE(FileSocket::shareInstance()->currentIns.load(), qint64(-1));
    QCOMPARE(s->itemCount(), qint64(2));

    // A list read in full lifts it. A new connection, since the bytes of a list that was too long
    // may still stand in the old one's way.
    h.sim->config().badUtf8List = false;
    h.sim->config().hugeListHead = false;
    h.sim->config().overLongList = false;
    WindowHarness::closeChannel();
    h.settle();
    QVERIFY(h.connectAccessPoint());
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(5), 5000);
    QVERIFY(controlSocket::shareInstance()->listIsRead());
    QVERIFY(ScreenHarness::waitIdle());
    h.settle();
    QCOMPARE(h.message(), h.text("tip_UpdateList"));
    h.presenter.clear();
    h.presenter.script({{DialogPresenter::Button::OK, QStringLiteral("5")}, {DialogPresenter::Button::OK, QString()}});
    act();
    if (command == QLatin1String("down"))
        QTRY_COMPARE_WITH_TIMEOUT(deviceNames(h).value(1), QStringLiteral("intro.mp4"), 5000);
    else if (command == QLatin1String("count"))
        QTRY_COMPARE_WITH_TIMEOUT(h.sim->state().playlist.value(0).times, QStringLiteral("5"), 5000);
    else if (command == QLatin1String("delete"))
        QTRY_COMPARE_WITH_TIMEOUT(deviceNames(h), onDevice.mid(1), 5000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_StartPlay"), 5000);
    QCOMPARE(int(h.sim->state().playlist.size()), command == QLatin1String("delete") ? 4 : 5);
}

void TestListSync::failedUploadReadsTheListAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no acknowledgement") << "no-ack";
    QTest::newRow("wrong acknowledgement") << "wrong-ack";
}

void TestListSync::failedUploadReadsTheListAgain()
{
    // The device stored and listed the file, only its acknowledgement went wrong. The table went
    // without the entry, and the next move sent the device a list without it.
    QFETCH(QString, fault);
    SimConfig config;
    config.samplePlaylist = true;
    config.noAck = fault == QLatin1String("no-ack");
    config.wrongAck = fault == QLatin1String("wrong-ack");
    WindowHarness h;
    QVERIFY(ScreenHarness::connectDevice(h, config));
    ShowPlaylistViewController *s = screen(h);
    QTRY_COMPARE(s->itemCount(), qint64(3));
    QTemporaryDir dir;
    QVERIFY(upload(h, dir, {QStringLiteral("late.png")}));
    const QStringList onDevice = kSampleNames + QStringList{QStringLiteral("late.mp4")};
    QCOMPARE(deviceNames(h), onDevice);
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(4), 5000);
    QCOMPARE(s->contentArray->entries().last().fileName, QStringLiteral("late.mp4"));
    // What the failure said stays to be read.
    QVERIFY2(h.message().startsWith(h.text("tip_UploadFailed")), qPrintable(h.message()));

    QVERIFY(ScreenHarness::waitIdle());
    h.settle();
    child<PlaylistTableView>(s, "playList")->selectRow(3);
    child<QPushButton>(s, "btnUpItem")->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_SortList"), 5000);
    QCOMPARE(deviceNames(h), (QStringList{QStringLiteral("intro.mp4"), QStringLiteral("logo.mp4"),
                                          QStringLiteral("late.mp4"), QStringLiteral("promo.mp4")}));
}

QTEST_MAIN(TestListSync)
#include "tst_ui_listsync.moc"
