// The play-list screen against the simulated device: the list shown, moves and play counts as the
// device receives them, delete, clear, play, and uploads through ffmpeg by the picker and by a drop.
#include "support/screenharness.h"
#include "ui/playlist/playlisttableview.h"
#include "ui/playlist/showplaylistviewcontroller.h"
#include "ui/playlist/tablecell.h"
#include "upload/playlistmodel.h"

#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Builds the list in the form the device keeps it: a comma after each field, the last one
// included, and CRLF at the end of the row. {"intro.mp4", "1.2M", "1"} becomes
// "intro.mp4,1.2M,1,\r\n". The tests compare whole texts with it, so a missing trailing comma or a
// bare \n counts as a difference.
QByteArray listText(const QList<QStringList> &rows)
{
    QByteArray out;
    for (const QStringList &r : rows)
        out += (r.join(QLatin1Char(',')) + QStringLiteral(",\r\n")).toUtf8();
    return out;
}

// Must stay equal, row for row, to the list the simulator holds when samplePlaylist is set, since
// shownList() compares the cells with it and moveAndCount_data() derives its expected lists from
// it. Columns are name, size and play count, so index 2 is the count that counted() changes.
const QList<QStringList> kSample = {{QStringLiteral("intro.mp4"), QStringLiteral("1.2M"), QStringLiteral("1")},
                                    {QStringLiteral("logo.mp4"), QStringLiteral("0.3M"), QStringLiteral("2")},
                                    {QStringLiteral("promo.mp4"), QStringLiteral("12.5M"), QStringLiteral("1")}};

// Names alone, in model order, so that one comparison covers both which rows are there and how
// they are sorted.
QStringList names(const PlaylistModel *m)
{
    QStringList out;
    for (const fileInfo &e : m->entries())
        out << e.fileName;
    return out;
}

// QImage::save() picks the format from the suffix of the path, so the same call writes a PNG or a
// JPEG. False means nothing usable was written; callers check it before handing the path to an
// upload.
bool writePicture(const QString &path)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return image.save(path);
}

} // namespace

// The tests build their own window and simulator, but Utils, FileSocket and controlSocket are
// reached through shared instances. A test that sets currentIns by hand to pretend an upload
// therefore has to put it back. A slot ending in _data feeds its rows to the slot of the same name
// without the ending.
class TestPlaylist : public QObject
{
    Q_OBJECT
private slots:
    void shownList();
    void nothingAskedWhileDisconnectedOrUploading();
    void moveAndCount_data();
    void moveAndCount();
    void movesAndCountsRefusedWhileUploading();
    void deleteAndClear_data();
    void deleteAndClear();
    void deleteKeepsThePlayingRow_data();
    void deleteKeepsThePlayingRow();
    void refusedDeleteReadsTheListAgain();
    void doubleClickPlaysTheClickedRow();
    void uploadAPicture();
    void refusedAndFailedUploads();
    void dropOfTwoFiles();
    void cancelInTheMiddleOfAFile();
    void accessibleNames();

private:
    // A window connected to a simulator with the sample list (and the rows of `more` after it), on
    // the play-list screen.
    bool openWithList(WindowHarness &h, SimConfig config = {}, const QList<SimEntry> &more = {});
    ShowPlaylistViewController *screen(WindowHarness &h) { return h.vc->showPlaylistViewController; }
};

// Returns true only once the table has as many rows as the device, the status record has been
// logged and the control client is idle. Tests start from that state and can send a command
// straight away.
bool TestPlaylist::openWithList(WindowHarness &h, SimConfig config, const QList<SimEntry> &more)
{
    config.samplePlaylist = true;
    if (!h.startSim(config))
        return false;
    // Has to come before the connection: the window reads the list when it connects, and rows
    // added later would not be in the table.
    h.sim->state().playlist.append(more);
    const qint64 rows = h.sim->state().playlist.size();
    h.open();
    if (!h.connectAccessPoint())
        return false;
    // The list, then the status record.
    if (!QTest::qWaitFor(
            [&] { return screen(h)->itemCount() == rows && h.log.contains(QStringLiteral("获取状态信息")); }, 5000))
        return false;
    WindowHarness::settle();
    // -1 is the value for no command in flight. Starting with one still open would have deletes
    // and clears refused with tip_WaitForOperation, as the busy rows of deleteAndClear_data()
    // show.
    return controlSocket::shareInstance()->currentIns == -1;
}

void TestPlaylist::shownList()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    const PlaylistModel *m = screen(h)->contentArray;
    // The cells are read through the model the view holds, not through contentArray, so the check
    // covers what the table displays. The index column counts from 1: row 0 shows "1".
    const QAbstractItemModel *shown = child<PlaylistTableView>(screen(h), "playList")->model();
    QCOMPARE(shown->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(shown->index(r, PlaylistModel::ColIndex).data().toString(), QString::number(r + 1));
        QCOMPARE(shown->index(r, PlaylistModel::ColName).data().toString(), kSample.at(r).at(0));
        QCOMPARE(shown->index(r, PlaylistModel::ColSize).data().toString(), kSample.at(r).at(1));
        QCOMPARE(shown->index(r, PlaylistModel::ColTimes).data().toString(), kSample.at(r).at(2));
    }
    QCOMPARE(m->count(), 3);
    // One status request follows the list, and only one.
    h.settle(200);
    // The 200 ms before this give a second request time to appear in the log; checked at once, a
    // duplicate could be missed.
    QCOMPARE(h.log.count(QStringLiteral("获取状态信息")), 1);
    QCOMPARE(child<PlaylistTableView>(screen(h), "playList")->verticalHeader()->defaultSectionSize(), 54);
    QCOMPARE(child<PlaylistTableView>(screen(h), "playList")->accessibleName(), QStringLiteral("Play-list"));
}

// Two cases in one window: first the screen is opened with no connection, then it is opened again
// while an upload is pretended. In both the log line for downloading the list (下载文件列表) is
// expected, so that line alone does not prove that a list was fetched.
void TestPlaylist::nothingAskedWhileDisconnectedOrUploading()
{
    WindowHarness h;
    SimConfig config;
    config.samplePlaylist = true;
    QVERIFY(h.startSim(config));
    h.open();
    h.menu("btnPlayList")->click();
    h.settle(100);
    QVERIFY(h.log.contains(QStringLiteral("发送指令：下载文件列表")));
    QCOMPARE(screen(h)->itemCount(), qint64(0));
    QVERIFY(h.presenter.shown().isEmpty());

    QVERIFY(h.connectAccessPoint());
    // The list, then the status record: neither may come in later than the clear of the log below.
    QTRY_VERIFY(screen(h)->itemCount() == 3 && h.log.contains(QStringLiteral("获取状态信息")));
    QVERIFY(ScreenHarness::waitIdle());
    // Leaves the play-list screen, so that the later click on btnPlayList shows it anew.
    h.menu("btnConnect")->click();
    // An upload under way: showing the screen asks nothing and says nothing.
    FileSocket::shareInstance()->currentIns = UploadFile;
    h.log.clear();
    h.menu("btnPlayList")->click();
    h.settle(200);
    // Ends the pretended upload before the checks, because a failing QVERIFY returns from the test
    // at once and would skip a reset placed after it.
    FileSocket::shareInstance()->initSocket();
    QVERIFY(h.log.contains(QStringLiteral("发送指令：下载文件列表")));
    // The status record (获取状态信息) follows a list that has been read, so its absence shows that no
    // list came in.
    QVERIFY(!h.log.contains(QStringLiteral("获取状态信息")));
    QVERIFY(h.presenter.shown().isEmpty());
}

// `typed` is what goes into the count dialog and stays empty for moves, which open none.
// `selected` is the row expected to be selected afterwards, and the expected playingIndex as well.
void TestPlaylist::moveAndCount_data()
{
    QTest::addColumn<QString>("action"); // up, down, count
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("message");

    // QList::move() takes the row out and puts it back so that it ends at index `to`. moved(2, 1)
    // gives intro, promo, logo; moved(0, 1) gives logo, intro, promo.
    const auto moved = [](int from, int to) {
        QList<QStringList> rows = kSample;
        rows.move(from, to);
        return rows;
    };
    const auto counted = [](int row, const QString &n) {
        QList<QStringList> rows = kSample;
        rows[row][2] = n;
        return rows;
    };
    // The selection goes with the moved entry: row 2 moved up is expected selected at row 1, not
    // at its old place.
    QTest::newRow("up row 2") << "up" << 2 << "" << moved(2, 1) << 1 << "tip_SortList";
    QTest::newRow("down row 0") << "down" << 0 << "" << moved(0, 1) << 1 << "tip_SortList";
    QTest::newRow("count 5") << "count" << 1 << "5" << counted(1, QStringLiteral("5")) << 1 << "tip_SetTimes";
    // This row and the next two pin the ends of the range: 250 is cut to 100, -7 is raised to -1,
    // and 0 is kept as it is.
    QTest::newRow("count 250 is 100") << "count" << 0 << "250" << counted(0, QStringLiteral("100")) << 0
                                      << "tip_SetTimes";
    QTest::newRow("count -7 is -1") << "count" << 2 << "-7" << counted(2, QStringLiteral("-1")) << 2 << "tip_SetTimes";
    QTest::newRow("count 0") << "count" << 2 << "0" << counted(2, QStringLiteral("0")) << 2 << "tip_SetTimes";
    QTest::newRow("count without digits is 0")
        << "count" << 1 << "abc" << counted(1, QStringLiteral("0")) << 1 << "tip_SetTimes";
    // The leading blank is skipped and reading stops at the first character that is no digit, so "
    // 12x" counts as 12 instead of being refused.
    QTest::newRow("count with a tail") << "count" << 1 << " 12x" << counted(1, QStringLiteral("12")) << 1
                                       << "tip_SetTimes";
}

// After one edit, four places have to agree: the simulator's list, the table, the selection
// together with playingIndex, and the copy of the list on disk. An edit that updates the table
// alone fails here.
void TestPlaylist::moveAndCount()
{
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QList<QStringList>, expected);
    QFETCH(int, selected);
    QFETCH(QString, message);

    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    child<PlaylistTableView>(s, "playList")->selectRow(row);
    if (action == QLatin1String("up")) {
        child<QPushButton>(s, "btnUpItem")->click();
    } else if (action == QLatin1String("down")) {
        child<QPushButton>(s, "btnDownItem")->click();
    } else {
        // The answer has to be scripted before the click, because the click itself opens the
        // dialog and takes the answer from the script.
        h.presenter.script({{DialogPresenter::Button::OK, typed}});
        child<QPushButton>(s, "btnEditItem")->click();
        QCOMPARE(h.presenter.shown().size(), 1);
        QCOMPARE(h.presenter.shown().at(0).type, qint64(InputDialog));
    }
    // The comparisons below do not wait, so this line does: the closing message marks the end of
    // the exchange with the device.
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text(message.toUtf8().constData()), 5000);
    QCOMPARE(h.sim->state().playlistText(), listText(expected));
    // The table shows the same, with the row that was worked on selected.
    QCOMPARE(s->contentArray->getListString().toUtf8(), listText(expected));
    QCOMPARE(child<PlaylistTableView>(s, "playList")->selectionModel()->selectedRows().value(0).row(), selected);
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(selected));
    // Opened without QIODevice::Text, so the bytes are compared as stored and the CRLF line ends
    // are part of the check.
    QFile copy(Utils::shareInstance()->fileListPath);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), listText(expected));
}

void TestPlaylist::movesAndCountsRefusedWhileUploading()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    const QStringList before = names(s->contentArray);
    // Marks the file client as busy without starting a job, so nothing is converted or sent and
    // the test needs no timing.
    FileSocket::shareInstance()->currentIns = UploadFile;
    // The middle row of three could move either way, so a refusal of Up or Down can be due only to
    // the upload and not to the row being at an end of the list.
    child<PlaylistTableView>(s, "playList")->selectRow(1);
    child<QPushButton>(s, "btnUpItem")->click();
    child<QPushButton>(s, "btnDownItem")->click();
    child<QPushButton>(s, "btnEditItem")->click();
    FileSocket::shareInstance()->initSocket();
    // One dialog for each of the three clicks. The count button too must show the refusal and not
    // its input dialog, which the loop below checks by the text.
    QCOMPARE(h.presenter.shown().size(), 3);
    for (const auto &shown : h.presenter.shown())
        QCOMPARE(shown.info, h.text("tip_IsUploading"));
    QCOMPARE(names(s->contentArray), before);
    QCOMPARE(h.sim->state().playlistText(), listText(kSample));
}

// The two counts are equal in each row here but are checked on different sides, rowsLeft on the
// table and deviceRows on the simulator, so that a row removed on one side alone is noticed.
void TestPlaylist::deleteAndClear_data()
{
    QTest::addColumn<QString>("action"); // delete, clear
    QTest::addColumn<DialogPresenter::Button>("answer");
    QTest::addColumn<bool>("busy"); // a command is in flight when the answer comes
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<int>("deviceRows");

    QTest::newRow("delete confirmed") << "delete" << DialogPresenter::Button::OK << false << 2 << 2;
    QTest::newRow("delete cancelled") << "delete" << DialogPresenter::Button::Cancel << false << 3 << 3;
    QTest::newRow("delete while busy") << "delete" << DialogPresenter::Button::OK << true << 3 << 3;
    QTest::newRow("clear confirmed") << "clear" << DialogPresenter::Button::OK << false << 0 << 0;
    QTest::newRow("clear cancelled") << "clear" << DialogPresenter::Button::Cancel << false << 3 << 3;
    QTest::newRow("clear while busy") << "clear" << DialogPresenter::Button::OK << true << 3 << 3;
}

// The question comes first even when a command is in flight; the refusal follows the OK. A busy
// run therefore shows two dialogs, the question and then tip_WaitForOperation, and leaves all
// three rows in place.
void TestPlaylist::deleteAndClear()
{
    QFETCH(QString, action);
    QFETCH(DialogPresenter::Button, answer);
    QFETCH(bool, busy);
    QFETCH(int, rowsLeft);
    QFETCH(int, deviceRows);

    SimConfig config;
    // The simulator must not answer PlayIndex, or the command sent below would be finished before
    // the dialog is answered and the client would no longer be busy. The setting goes in before
    // the simulator starts.
    if (busy)
        config.neverAnswer = {QStringLiteral("PlayIndex")};
    WindowHarness h;
    QVERIFY(openWithList(h, config));
    ShowPlaylistViewController *s = screen(h);
    if (busy)
        controlSocket::shareInstance()->sendControlWithType(PlayIndex, 0);
    h.presenter.script({{answer, QString()}});
    if (action == QLatin1String("delete")) {
        // Row 1's delete button, as the mouse presses it.
        emit s->cell->deleteClicked(1);
    } else {
        child<QPushButton>(s, "btnClearList")->click();
    }
    h.settle(300);
    const auto shown = h.presenter.shown();
    QCOMPARE(shown.at(0).type, qint64(EnsureDialog));
    QCOMPARE(shown.size(), busy ? 2 : 1);
    if (busy)
        QCOMPARE(shown.at(1).info, h.text("tip_WaitForOperation"));
    // A delete takes the row off at once; a clear empties the table with the device's answer.
    if (action == QLatin1String("delete"))
        QCOMPARE(s->itemCount(), qint64(rowsLeft));
    // rowsLeft == 2 singles out the confirmed delete, and rowsLeft == 0 below the confirmed clear;
    // the cancelled and busy rows keep 3 and have no closing message to wait for.
    if (action == QLatin1String("delete") && rowsLeft == 2)
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_DeleteItem"), 5000);
    if (action == QLatin1String("clear") && rowsLeft == 0)
        QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_ClearList"), 5000);
    // For a delete this is the second look at the count: it must still hold after the device has
    // answered, not just right after the click.
    QCOMPARE(s->itemCount(), qint64(rowsLeft));
    QCOMPARE(int(h.sim->state().playlist.size()), deviceRows);
    // Row 1, logo.mp4, is gone, so promo.mp4 moves from row 2 to row 1 and its index cell has to
    // change from "3" to "2".
    if (action == QLatin1String("delete") && rowsLeft == 2) {
        QCOMPARE(names(s->contentArray), QStringList({QStringLiteral("intro.mp4"), QStringLiteral("promo.mp4")}));
        // The rows after it are numbered anew.
        QCOMPARE(child<PlaylistTableView>(s, "playList")->model()->index(1, PlaylistModel::ColIndex).data().toString(),
                 QStringLiteral("2"));
    }
}

// `deleted` is a row number before the delete, while `playing` and `played` are numbers in the
// three rows left after it.
void TestPlaylist::deleteKeepsThePlayingRow_data()
{
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("next");   // Next, or else Previous
    QTest::addColumn<int>("playing"); // the playing row after the delete
    QTest::addColumn<int>("played");  // the row the button then plays

    // Four rows, row 2 selected. A row above it moves it up by one; the buttons step from there
    // (left at 2, Next would play row 0 and Previous row 1).
    QTest::newRow("row above, then Next") << 0 << true << 1 << 2;
    QTest::newRow("row above, then Previous") << 0 << false << 1 << 0;
    // Deleting row 3 leaves the playing row at 2, which is now the last of three, so Next wraps
    // round to row 0.
    QTest::newRow("row below, then Next") << 3 << true << 2 << 0;
}

void TestPlaylist::deleteKeepsThePlayingRow()
{
    QFETCH(int, deleted);
    QFETCH(bool, next);
    QFETCH(int, playing);
    QFETCH(int, played);

    WindowHarness h;
    // The fourth row is needed for the case that deletes below the selected row 2; the sample list
    // ends at that row.
    QVERIFY(openWithList(h, {}, {{QStringLiteral("outro.mp4"), QStringLiteral("2.0M"), QStringLiteral("1")}}));
    ShowPlaylistViewController *s = screen(h);
    child<PlaylistTableView>(s, "playList")->selectRow(2);
    // Selecting a row is enough to make it the playing one. The rest of the test rests on this
    // starting point.
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(2));
    h.presenter.script({{DialogPresenter::Button::OK, QString()}});
    s->deleteItem(deleted);
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_DeleteItem"), 5000);
    // The message can be there before the client is free again, and the button pressed below has
    // to send a command of its own.
    QVERIFY(ScreenHarness::waitIdle());
    QCOMPARE(s->itemCount(), qint64(3));
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(playing));
    // The selection has moved with its row, and still shows the playing one.
    QCOMPARE(child<PlaylistTableView>(s, "playList")->selectionModel()->selectedRows().value(0).row(), playing);

    // Created after the delete, so that the frame read from it below belongs to the button press.
    ScreenHarness::WireLog wire;
    h.sim->state().playingIndex = 7; // no row: only the button's command moves it
    (next ? child<QPushButton>(h.vc, "btnNextVideo") : child<QPushButton>(h.vc, "btnLastVideo"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->state().playingIndex, played, 5000);
    // The row sent on the wire, the row the simulator took up and the window's own playingIndex
    // must be the same number.
    QCOMPARE(wire.lastData(QStringLiteral("PlayIndex")), played);
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(played));
}

void TestPlaylist::refusedDeleteReadsTheListAgain()
{
    // The device answers the delete wrongly: the row was taken off at once, and whether the device
    // still holds it is unknown, so its own list is read again and shown.
    SimConfig config;
    // The simulator does carry out the command but answers with another command's order byte, so
    // the window cannot tell whether the delete took place.
    config.wrongOrder = {QStringLiteral("DeleteItem")};
    WindowHarness h;
    QVERIFY(openWithList(h, config));
    ShowPlaylistViewController *s = screen(h);
    h.presenter.script({{DialogPresenter::Button::OK, QString()}});
    // Opening the window has already logged a list request; without the clear, the wait further
    // down would be met by that old line.
    h.log.clear();
    s->deleteItem(0);
    QCOMPARE(s->itemCount(), qint64(2));
    // This device did delete it; another might not have: either way the table is the device's.
    h.sim->state().playlist.append({QStringLiteral("kept.mp4"), QStringLiteral("1.0M"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(h.log.contains(QStringLiteral("发送指令：下载文件列表")), 5000);
    // Three sample rows less the deleted one, plus kept.mp4, make three. The added row is what
    // makes the new reading visible: without it the table would show the same two rows whether or
    // not it had read the list again.
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(3), 5000);
    QCOMPARE(names(s->contentArray),
             QStringList({QStringLiteral("logo.mp4"), QStringLiteral("promo.mp4"), QStringLiteral("kept.mp4")}));
}

void TestPlaylist::doubleClickPlaysTheClickedRow()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    // A row other than the clicked one is selected first, so code that played the selected row
    // would send 0 and fail the check for 2.
    child<PlaylistTableView>(s, "playList")->selectRow(0);
    s->doubleClickItem(child<PlaylistTableView>(s, "playList")->model()->index(2, PlaylistModel::ColName));
    QTRY_COMPARE_WITH_TIMEOUT(h.message(), h.text("tip_StartPlay"), 5000);
    QCOMPARE(h.sim->state().playingIndex, 2);
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(2));
    QCOMPARE(child<PlaylistTableView>(s, "playList")->selectionModel()->selectedRows().value(0).row(), 2);

    // Enter plays the selected row; nothing selected plays nothing.
    h.settle();
    child<PlaylistTableView>(s, "playList")->setFocus();
    child<PlaylistTableView>(s, "playList")->selectRow(1);
    QTest::keyClick(child<PlaylistTableView>(s, "playList"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->state().playingIndex, 1, 5000);
    // The Enter command must be over before the next call, or the idle check at the end could not
    // tell a command sent for the invalid index from one left over.
    QVERIFY(ScreenHarness::waitIdle());
    s->doubleClickItem(QModelIndex());
    // With an invalid index playingIndex falls back to -1, no row, and does not keep the row
    // played last.
    QCOMPARE(Utils::shareInstance()->playingIndex, qint64(-1));
    QCOMPARE(controlSocket::shareInstance()->currentIns.load(), qint64(-1));
}

void TestPlaylist::uploadAPicture()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sunrise.png"));
    QVERIFY(writePicture(picture));
    // Stands in for the file dialog, which would otherwise wait for a person. The path is captured
    // by value, so the function does not depend on the local variable.
    s->filePicker = [picture] { return QStringList{picture}; };

    bool barShown = false;
    int highest = 0;
    // The bar is hidden and back at 0 when the upload is over, so its highest value and whether it
    // was shown have to be collected while it runs. isHidden() tells the bar's own state, whereas
    // isVisible() would also be false if a parent were not shown.
    connect(child<QProgressBar>(s, "fileProgress"), &QProgressBar::valueChanged, this, [&](int v) {
        highest = std::max(highest, v);
        barShown = barShown || !child<QProgressBar>(s, "fileProgress")->isHidden();
    });
    h.log.clear();
    child<QPushButton>(s, "btnAddFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(4), 60000);
    h.settle();
    const QStringList lines = h.log.lines();
    const qsizetype transcoding = lines.indexOf(QStringLiteral("正在转码文件"));
    const qsizetype uploading = lines.indexOf(QStringLiteral("正在上传文件"));
    const qsizetype done = lines.indexOf(QStringLiteral("文件上传成功"));
    // indexOf() gives -1 for a missing line. With the first index at least 0 and the other two
    // strictly larger, the chain proves that all three lines are there and that converting,
    // uploading and success came in this order.
    QVERIFY(transcoding >= 0 && transcoding < uploading && uploading < done);
    QCOMPARE(h.message(), h.text("tip_UploadSuccess"));
    QVERIFY(barShown);
    QCOMPARE(highest, 1000);
    QVERIFY(child<QProgressBar>(s, "fileProgress")->isHidden());
    QCOMPARE(child<QProgressBar>(s, "fileProgress")->value(), 0);
    // The entry carries the name of the converted file, so sunrise.png is listed as sunrise.mp4,
    // and a new entry starts with a play count of 1.
    const fileInfo added = s->contentArray->entries().last();
    QCOMPARE(added.fileName, QStringLiteral("sunrise.mp4"));
    QCOMPARE(added.fileTimes, QStringLiteral("1"));
    QCOMPARE(child<PlaylistTableView>(s, "playList")->model()->index(3, PlaylistModel::ColIndex).data().toString(),
             QStringLiteral("4"));
    QCOMPARE(h.sim->state().playlist.size(), 4);
}

void TestPlaylist::refusedAndFailedUploads()
{
    SimConfig config;
    // Applies to the whole test, but matters only for the second file: the first is refused before
    // anything is sent.
    config.noAck = true;
    WindowHarness h;
    QVERIFY(openWithList(h, config));
    ShowPlaylistViewController *s = screen(h);
    QTemporaryDir dir;
    // A name with a blank is refused with its own dialog and nothing is sent.
    const QString blank = dir.filePath(QStringLiteral("two words.png"));
    QVERIFY(writePicture(blank));
    s->uploadFiles({blank});
    QCOMPARE(h.presenter.shown().size(), 1);
    QVERIFY(h.presenter.shown().at(0).info.startsWith(h.text("tip_Repeat")));
    h.settle(100);
    // The refused name must not leave a job behind; the short wait before this would let one start
    // if it had been queued.
    QCOMPARE(FileSocket::shareInstance()->currentIns.load(), qint64(-1));

    // A device that never acknowledges: the file fails and the bar is gone. This device has listed
    // the file all the same, so the row comes with its own list, read again; the failure stays to
    // be read.
    const QString picture = dir.filePath(QStringLiteral("noack.png"));
    QVERIFY(writePicture(picture));
    s->uploadFiles({picture});
    QTRY_VERIFY_WITH_TIMEOUT(h.message().startsWith(h.text("tip_UploadFailed")), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(4), 5000);
    h.settle();
    // Looked at again because the list has been read in the meantime, and a successful reading
    // sets a message of its own that could have replaced the failure.
    QVERIFY(h.message().startsWith(h.text("tip_UploadFailed")));
    QVERIFY(child<QProgressBar>(s, "fileProgress")->isHidden());
}

// Drives the drop with hand-made events: enter, then drop, both carrying the same mime data. The
// events only point to that data, so it has to outlive them. The two files must be listed in the
// order of the urls.
void TestPlaylist::dropOfTwoFiles()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const QString &name : {QStringLiteral("first.png"), QStringLiteral("second.jpg")}) {
        QVERIFY(writePicture(dir.filePath(name)));
        urls << QUrl::fromLocalFile(dir.filePath(name));
    }
    QMimeData mime;
    mime.setUrls(urls);
    // Item views receive drag and drop events on their viewport, so the events are sent there and
    // not to the table itself.
    QWidget *target = child<PlaylistTableView>(s, "playList")->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QTRY_COMPARE_WITH_TIMEOUT(s->itemCount(), qint64(5), 90000);
    QCOMPARE(names(s->contentArray).mid(3), QStringList({QStringLiteral("first.mp4"), QStringLiteral("second.mp4")}));

    // A drop while an upload runs is refused.
    h.settle();
    FileSocket::shareInstance()->currentIns = UploadFile;
    QDragEnterEvent enterAgain(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enterAgain);
    QDropEvent again(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Counted before the event is sent, so that the wait below is met only by a dialog this second
    // drop brings up.
    const qsizetype shownBefore = h.presenter.shown().size();
    QCoreApplication::sendEvent(target, &again);
    // The drop is taken up once the drop event is over.
    QTRY_VERIFY(h.presenter.shown().size() > shownBefore);
    // Must come after the wait: the drop is handled later than its event, and by then the client
    // has to look busy still, or the files would be taken for a new upload.
    FileSocket::shareInstance()->initSocket();
    QVERIFY(!h.presenter.shown().isEmpty());
    QCOMPARE(h.presenter.shown().last().info, h.text("tip_IsUploading"));
}

void TestPlaylist::cancelInTheMiddleOfAFile()
{
    WindowHarness h;
    QVERIFY(openWithList(h));
    ShowPlaylistViewController *s = screen(h);
    QTemporaryDir dir;
    // Long enough to be caught while ffmpeg converts it.
    const QString video = dir.filePath(QStringLiteral("long.mp4"));
    // Needs ffmpeg on the search path. 30 seconds at 25 frames a second make 750 frames of
    // 1280x720. QProcess::execute() returns a negative value if the program cannot be started or
    // crashes, so comparing with 0 catches that as well as an error from ffmpeg.
    QCOMPARE(
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc=duration=30:size=1280x720:rate=25"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), video}),
        0);
    s->uploadFiles({video});
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>(s, "btnCancelUpload")->isHidden(), 5000);
    // The message says which file and how far.
    QTRY_VERIFY_WITH_TIMEOUT(h.message().startsWith(QStringLiteral("Converting long.mp4: ")), 30000);
    // Pressed only after the message has shown progress, so the cancel meets a running conversion
    // and not a job that is still starting.
    child<QPushButton>(s, "btnCancelUpload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(s, "btnCancelUpload")->isHidden(), 10000);
    h.settle();
    // One file was given and none was finished, hence 0 and 1. The checks below see to it that no
    // row was added on either side and that the client is idle again.
    QCOMPARE(h.message(), h.text("txt_JobCancelled").arg(0).arg(1));
    QCOMPARE(FileSocket::shareInstance()->currentIns.load(), qint64(-1));
    QCOMPARE(s->itemCount(), qint64(3));
    QCOMPARE(h.sim->state().playlist.size(), 3);
    QVERIFY(child<QProgressBar>(s, "fileProgress")->isHidden());
    // A cancel is not to be logged as a failed upload (上传失败).
    QVERIFY(!h.log.contains(QStringLiteral("上传失败")));
}

// Needs no device: the names and focus settings belong to the widgets as soon as the window is
// open.
void TestPlaylist::accessibleNames()
{
    WindowHarness h;
    h.open();
    ShowPlaylistViewController *s = screen(h);
    // The buttons' short titles ("Up", "Clear") are not enough for a screen reader.
    const std::pair<QWidget *, const char *> names[] = {
        {child<QPushButton>(s, "btnAddFile"), "Add files"},
        {child<QPushButton>(s, "btnUpItem"), "Move up"},
        {child<QPushButton>(s, "btnDownItem"), "Move down"},
        {child<QPushButton>(s, "btnEditItem"), "Set play count"},
        {child<QPushButton>(s, "btnClearList"), "Clear list"},
        {child<QPushButton>(s, "btnCancelUpload"), "Cancel upload"},
        {child<PlaylistTableView>(s, "playList"), "Play-list"},
        {child<QProgressBar>(s, "fileProgress"), "Upload progress"},
    };
    for (const auto &[widget, name] : names)
        QCOMPARE(widget->accessibleName(), QString::fromUtf8(name));
    // The list type is spelled out because the children are of different classes and a plain
    // braced list could not be deduced. The progress bar is left out, as it takes no input.
    // Testing the TabFocus bit also accepts StrongFocus, which contains it.
    for (QWidget *w : std::initializer_list<QWidget *>{
             child<QPushButton>(s, "btnAddFile"), child<QPushButton>(s, "btnUpItem"),
             child<QPushButton>(s, "btnDownItem"), child<QPushButton>(s, "btnEditItem"),
             child<QPushButton>(s, "btnClearList"), child<QPushButton>(s, "btnCancelUpload"),
             child<PlaylistTableView>(s, "playList")})
        QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->objectName()));
}

// Runs the test slots in the order they are declared. The .moc include after it is needed because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPlaylist)
#include "tst_ui_playlist.moc"
