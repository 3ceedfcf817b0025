// Upload records and the pure parts of the file channel: vetting picked files, the play-list text,
// the frames against literal bytes, the written-length answer, the channel's size text and the
// reading of ffmpeg's progress lines.
#include "core/utils.h"
#include "platform/localize.h"
#include "support/logcapture.h"
#include "support/scripteddialogpresenter.h"
#include "upload/ffmpegprogress.h"
#include "upload/fileframes.h"
#include "upload/filesocket.h"
#include "upload/filetransinfo.h"
#include "upload/playlisttext.h"

#include <QTest>

#include <optional>

// Checks the rules for putting files on an upload job, the text and bytes exchanged for them, and
// the reading of ffmpeg's console output. Nearly every check is a pair: a data function fills a
// table of inputs and expected results, and the function of the same name fetches one row at a
// time and compares. No socket is opened and no ffmpeg process is started; frames, answers and
// output lines are literals in the rows. The only shared state touched is the Utils singleton's
// dialog presenter, which the vetting check sets and clears again. The metatype declared here lets
// an optional string travel through a table column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Both names matter to several tables: a.mp4 and b.mp4 are the taken names in the vetting rows,
// and the play-list rows expect exactly these two records back. Changing a name or field here
// changes those expectations too.
const QString kTwoRecords = QStringLiteral("a.mp4,1.0M,1,\r\nb.mp4,2.0M,3,\r\n");

// Builds the text a refusal dialog must show. The prefix comes from the same localized key at run
// time, so the comparison does not depend on one language. The base always gets .mp4, whatever was
// picked: README is reported as README.mp4.
QString refusal(const QString &base)
{
    return Localize::text("tip_Repeat") + QChar(0xFF1A) + base + QStringLiteral(".mp4");
}
} // namespace

// Qt Test finds the cases through the private slots, so a new check must be declared there. A slot
// ending in _data is not run as a test itself; it supplies the rows for the slot without that
// ending.
class TestUploadRecords : public QObject
{
    Q_OBJECT
private slots:
    void vetting_data();
    void vetting();
    void vettingTakesUrls();
    void vetName_data();
    void vetName();
    void entryRecord();
    void playlistText_data();
    void playlistText();
    void frames_data();
    void frames();
    void writtenLengthAnswer_data();
    void writtenLengthAnswer();
    void acknowledgement_data();
    void acknowledgement();
    void sizeText_data();
    void sizeText();
    void ffmpegLines_data();
    void ffmpegLines();
    void ffmpegRuns_data();
    void ffmpegRuns();
    void ffmpegOutputLines_data();
    void ffmpegOutputLines();
    void ffmpegOutputStopped();
};

void TestUploadRecords::vetting_data()
{
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("names"); // the job's entries, in order
    // Parallel to the names column: the type at position i belongs to the name at position i, so
    // both lists must have the same length in a row.
    QTest::addColumn<QList<qint64>>("types");
    QTest::addColumn<QStringList>("refused");  // bases named by the dialogs, in order
    QTest::addColumn<QStringList>("logLines"); // lines that must have been logged

    // The extension is recognised in capitals, and the entry's name is rebuilt from the base with
    // a lower-case .mp4.
    QTest::newRow("upper-case video") << QStringList{"/m/clip.MP4"} << QString() << QStringList{"clip.mp4"}
                                      << QList<qint64>{MediaVideo} << QStringList() << QStringList();
    // Pictures are also named .mp4, so the name no longer tells a picture from a video. Only the
    // type column keeps that difference.
    QTest::newRow("picture") << QStringList{"/m/photo.jpeg"} << QString() << QStringList{"photo.mp4"}
                             << QList<qint64>{MediaPicture} << QStringList() << QStringList();
    QTest::newRow("gif is video") << QStringList{"/m/anim.gif"} << QString() << QStringList{"anim.mp4"}
                                  << QList<qint64>{MediaVideo} << QStringList() << QStringList();
    // Extensions match in all lower or all upper case, but Mp4 is neither and is refused. The
    // number in the second log line is the file's position in the picked list, counted from 0.
    QTest::newRow("mixed case") << QStringList{"/m/clip.Mp4"} << QString() << QStringList() << QList<qint64>()
                                << QStringList{"clip"} << QStringList{"不符合格式的文件", "文件0添加失败"};
    QTest::newRow("space") << QStringList{"/m/my clip.mp4"} << QString() << QStringList() << QList<qint64>()
                           << QStringList{"my clip"} << QStringList{"文件名包含空格", "文件0添加失败"};
    // The base ends at the first dot, so a.b.mp4 is reported as a, and it is refused for its
    // format although its last part is mp4.
    QTest::newRow("two dots") << QStringList{"/m/a.b.mp4"} << QString() << QStringList() << QList<qint64>()
                              << QStringList{"a"} << QStringList{"不符合格式的文件"};
    // Without a dot the whole name serves as the base in the dialog.
    QTest::newRow("no dot") << QStringList{"/m/README"} << QString() << QStringList() << QList<qint64>()
                            << QStringList{"README"} << QStringList{"不符合格式的文件"};
    // The clash is judged on the name the entry would get, not on the picked one: a.mov would
    // become a.mp4, which the list already holds. A refusal does not end the run, so c.mp4 after
    // two refused files is still added.
    QTest::newRow("on the list") << QStringList{"/m/a.mov", "/m/b.avi", "/m/c.mp4"} << kTwoRecords
                                 << QStringList{"c.mp4"} << QList<qint64>{MediaVideo} << QStringList{"a", "b"}
                                 << QStringList{"文件0添加失败", "文件1添加失败"};
    // A name only counts where a record's name stands, not as a size or a count.
    QTest::newRow("name in another field")
        << QStringList{"/m/y.png"} << QStringLiteral("x.mp4,y.mp4,1,\r\n") << QStringList{"y.mp4"}
        << QList<qint64>{MediaPicture} << QStringList() << QStringList();
    // The device keeps one file per name: the second would replace the first.
    QTest::newRow("same base twice") << QStringList{"/m/x.mp4", "/n/x.png", "/n/y.png"} << QString()
                                     << QStringList{"x.mp4", "y.mp4"} << QList<qint64>{MediaVideo, MediaPicture}
                                     << QStringList{"x"}
                                     << QStringList{"\"x.mp4\" is picked twice; the second is not added",
                                                    "文件1添加失败"};
    // The play-list text cannot carry these: its fields end at commas and its records at line ends.
    QTest::newRow("comma") << QStringList{"/m/a,b.png"} << QString() << QStringList() << QList<qint64>()
                           << QStringList{"a,b"}
                           << QStringList{"The file name \"a,b\" has a comma, which the play-list cannot carry",
                                          "文件0添加失败"};
    // Carriage return and line feed are named in words in the log, while the other control
    // characters below are given by code point.
    QTest::newRow("carriage return") << QStringList{"/m/a\rb.png"} << QString() << QStringList() << QList<qint64>()
                                     << QStringList{"a\rb"}
                                     << QStringList{"The file name \"a\rb\" has a carriage return, which the "
                                                    "play-list cannot carry"};
    QTest::newRow("line feed") << QStringList{"/m/a\nb.png"} << QString() << QStringList() << QList<qint64>()
                               << QStringList{"a\nb"}
                               << QStringList{"The file name \"a\nb\" has a line feed, which the play-list "
                                              "cannot carry"};
    // The code point is written with four hexadecimal digits, so a tab, value 9, appears as
    // U+0009.
    QTest::newRow("tab") << QStringList{"/m/a\tb.png"} << QString() << QStringList() << QList<qint64>()
                         << QStringList{"a\tb"}
                         << QStringList{"The file name \"a\tb\" has the control character U+0009, which the "
                                        "play-list cannot carry"};
    // Delete lies above the printable ASCII range, not below the space, so a check for values
    // under 0x20 alone would let it through.
    QTest::newRow("delete") << QStringList{QStringLiteral("/m/a\u007Fb.png")} << QString() << QStringList()
                            << QList<qint64>() << QStringList{QStringLiteral("a\u007Fb")}
                            << QStringList{
                                   QStringLiteral("The file name \"a\u007Fb\" has the control character U+007F, "
                                                  "which the play-list cannot carry")};
    // The base is empty here, so the dialog shows just .mp4 after the prefix. The log gives the
    // reason, since the dialog text cannot.
    QTest::newRow("nothing before the extension")
        << QStringList{"/m/.mp4"} << QString() << QStringList() << QList<qint64>() << QStringList{""}
        << QStringList{"The file name has nothing before its extension"};
    // A percent sign and letters outside ASCII are legal and must reach the entry's name
    // unchanged.
    QTest::newRow("percent and other letters")
        << QStringList{"/m/50%.png", QStringLiteral("/m/视频.mov")} << QString()
        << QStringList{"50%.mp4", QStringLiteral("视频.mp4")} << QList<qint64>{MediaPicture, MediaVideo}
        << QStringList() << QStringList();
    // Three different reasons in one run: an unknown extension, a space and a name on the list.
    // The logged positions 1, 2 and 4 count in the picked list, not among the refusals, and the
    // two accepted files keep their picked order.
    QTest::newRow("three of five refused")
        << QStringList{"/m/one.mp4", "/m/two.doc", "/m/th ree.mp4", "/m/four.png", "/m/a.mp4"} << kTwoRecords
        << QStringList{"one.mp4", "four.mp4"} << QList<qint64>{MediaVideo, MediaPicture}
        << QStringList{"two", "th ree", "a"} << QStringList{"文件1添加失败", "文件2添加失败", "文件4添加失败"};
}

void TestUploadRecords::vetting()
{
    QFETCH(QStringList, picked);
    QFETCH(QString, list);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, types);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, logLines);
    ScriptedDialogPresenter presenter;
    // The presenter must be in place before the job runs, because refusals are shown during
    // prepareForTransform and are read back from it afterwards.
    Utils::shareInstance()->setDialogPresenter(&presenter);
    LogCapture log;

    fileTransInfo job(1, list);
    job.prepareForTransform(picked);
    // Cleared before the first check, not at the end: a failing QCOMPARE or QVERIFY returns from
    // the function at once, and the singleton would then keep a pointer to a destroyed local.
    Utils::shareInstance()->setDialogPresenter(nullptr);

    QStringList gotNames;
    QList<qint64> gotTypes;
    for (const fileInfo &e : job.fileInfoArray) {
        gotNames << e.fileName;
        gotTypes << e.fileType;
        // The entry keeps the path as picked, with its own extension, even though its name now
        // ends in .mp4.
        QVERIFY(picked.contains(e.filePath));
        // Size and times must be null, not merely empty: vetting leaves both unset.
        QVERIFY(e.fileSize.isNull() && e.fileTimes.isNull());
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotTypes, types);
    QStringList dialogs;
    for (const auto &shown : presenter.shown()) {
        QCOMPARE(shown.type, qint64(InfoDialog));
        dialogs << shown.info;
    }
    QStringList expected;
    for (const QString &base : refused)
        expected << refusal(base);
    // The whole list is compared, so a missing dialog, an extra one or a changed order fails. The
    // log is checked more loosely below: it must contain the given lines but may hold others.
    QCOMPARE(dialogs, expected);
    for (const QString &line : logLines)
        QVERIFY2(log.contains(line), qPrintable(line));
}

// The overload for URLs must give the same entry as a plain path would: the name rebuilt with
// .mp4, and the path as a local file path without the file scheme.
void TestUploadRecords::vettingTakesUrls()
{
    fileTransInfo job(1, QString());
    job.prepareForTransform(QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/v1.mkv"))});
    // The size is checked first because at(0) on an empty list is an error; a failing QCOMPARE
    // leaves the function before that.
    QCOMPARE(job.fileInfoArray.size(), 1);
    QCOMPARE(job.fileInfoArray.at(0).fileName, QStringLiteral("v1.mp4"));
    QCOMPARE(job.fileInfoArray.at(0).filePath, QStringLiteral("/media/v1.mkv"));
}

void TestUploadRecords::vetName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("list");
    // The findings are joined by spaces in the fixed order onList, empty, space, forbidden. A row
    // must spell them in that order, and an empty text means the name is legal.
    QTest::addColumn<QString>("found"); // what stands against it
    QTest::newRow("legal") << "clip" << kTwoRecords << "";
    QTest::newRow("on the list") << "a" << QStringLiteral("a.mp4,1M,1,\r\n") << "onList";
    // Several findings can stand together. The reported character is the comma, 002C, which comes
    // before the line feed in the name. The list starts with this very base and .mp4, yet onList
    // is not expected, because a name with a comma in it cannot be one field of a record.
    QTest::newRow("everything") << " ,\n" << QStringLiteral(" ,\n.mp4,") << "space forbidden:002C";
    // Being empty does not stop the list check: a record named just .mp4 still matches, so both
    // findings are expected.
    QTest::newRow("empty") << "" << QStringLiteral(".mp4,1M,1,\r\n") << "onList empty";
    // A string holding one NUL character has length 1, so it is forbidden rather than empty. This
    // is also why the forbidden flag is needed beside the character: a character value of 0 cannot
    // mean that none was found.
    QTest::newRow("NUL") << QString(QChar(0)) << QString() << "forbidden:0000";
}

void TestUploadRecords::vetName()
{
    QFETCH(QString, base);
    QFETCH(QString, list);
    QFETCH(QString, found);
    const fileTransInfo::NameVetting v = fileTransInfo::vetName(base, list);
    QStringList got;
    if (v.onList)
        got << QStringLiteral("onList");
    if (v.empty)
        got << QStringLiteral("empty");
    if (v.space)
        got << QStringLiteral("space");
    // The character's value is padded to four upper-case hexadecimal digits: a comma is 44, which
    // gives 2c, then 2C, then 002C.
    if (v.forbidden)
        got << QStringLiteral("forbidden:%1")
                   .arg(QString::number(v.character, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    QCOMPARE(got.join(QLatin1Char(' ')), found);
    // legal() must agree with the separate findings: true exactly when none of the four is set.
    QCOMPARE(v.legal(), found.isEmpty());
}

// Each field is followed by a comma, the last one included, and the record closes with CR LF. An
// entry made from the three texts alone has no local file, so its type stays MediaUnsupported and
// its path null.
void TestUploadRecords::entryRecord()
{
    const fileInfo e = fileInfo::initWithName(QStringLiteral("clip.mp4"), QStringLiteral("1.2M"), QStringLiteral("3"));
    QCOMPARE(e.getString(), QStringLiteral("clip.mp4,1.2M,3,\r\n"));
    QCOMPARE(e.fileType, qint64(MediaUnsupported));
    QVERIFY(e.filePath.isNull());
}

void TestUploadRecords::playlistText_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QStringList>("records"); // "name|size|times" per entry
    // True where writing the read entries again gives the same text. It must be false for the
    // absent text, since the check reads the optional's value when this is set.
    QTest::addColumn<bool>("roundTrips");

    // No text at all and an empty text both give no entries; the optional keeps the two apart.
    QTest::newRow("absent") << std::optional<QString>() << QStringList() << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << QStringList() << true;
    QTest::newRow("one record") << std::optional<QString>(QStringLiteral("a.mp4,1.0M,1,\r\n"))
                                << QStringList{"a.mp4|1.0M|1"} << true;
    QTest::newRow("two records") << std::optional<QString>(kTwoRecords) << QStringList{"a.mp4|1.0M|1", "b.mp4|2.0M|3"}
                                 << true;
    // A record counts only once its third comma is there. This text has all three fields but two
    // commas, so nothing is read.
    QTest::newRow("no final comma") << std::optional<QString>(QStringLiteral("a.mp4,1.0M,1")) << QStringList() << false;
    // The complete record is kept and the unfinished one after it is dropped without undoing the
    // first.
    QTest::newRow("trailing part record")
        << std::optional<QString>(QStringLiteral("a.mp4,1.0M,1,b.mp4")) << QStringList{"a.mp4|1.0M|1"} << false;
    // Only CR LF is taken off between records. A lone line feed stays as the first character of
    // the next name, and writing the entries again would put CR LF before it, so the text does not
    // round-trip.
    QTest::newRow("lone line feed") << std::optional<QString>(QStringLiteral("a.mp4,1.0M,1,\nb.mp4,2.0M,3,\r\n"))
                                    << QStringList{"a.mp4|1.0M|1", "\nb.mp4|2.0M|3"} << false;
    // Fields are neither trimmed nor checked as numbers: the blanks around x, the question mark
    // and the -1 all come back as they were.
    QTest::newRow("fields as they stand")
        << std::optional<QString>(QStringLiteral(" x ,?,-1,\r\n")) << QStringList{" x |?|-1"} << true;
}

void TestUploadRecords::playlistText()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(QStringList, records);
    QFETCH(bool, roundTrips);
    // Reading appends to what is there.
    const fileInfo before =
        fileInfo::initWithName(QStringLiteral("kept.mp4"), QStringLiteral("1K"), QStringLiteral("1"));
    QList<fileInfo> entries{before};
    PlaylistText::analyzeListString(text, entries);
    // takeFirst also removes the earlier entry, so the loop and the round trip below see only what
    // was read from the text.
    QCOMPARE(entries.takeFirst(), before);
    QStringList got;
    for (const fileInfo &e : entries) {
        got << e.fileName + QLatin1Char('|') + e.fileSize + QLatin1Char('|') + e.fileTimes;
        QCOMPARE(e.fileType, qint64(MediaUnsupported));
        QVERIFY(e.filePath.isNull());
    }
    QCOMPARE(got, records);
    // The text is dereferenced only here, under the flag, because reading an empty optional is
    // undefined.
    if (roundTrips)
        QCOMPARE(PlaylistText::getListString(entries), *text);
}

void TestUploadRecords::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // A file header is one count byte, two eight-byte numbers with the highest byte first, then
    // the name. The first number covers the file length L, the name length N and 16 more; the
    // second is N alone. The file's own bytes are not part of this frame.
    QTest::newRow("file header") << FileFrames::fileHeader(1, 10000, "clip.mp4")
                                 << QByteArray::fromHex("01"                // file count
                                                        "0000000000002728"  // L + N + 16 = 10024
                                                        "0000000000000008") // N
                                        + "clip.mp4";
    QTest::newRow("count keeps its low byte") << FileFrames::fileHeader(300, 0, "a")
                                              << QByteArray::fromHex("2c"               // 300 & 0xff
                                                                     "0000000000000011" // 0 + 1 + 16
                                                                     "0000000000000001") +
                                                     "a";
    // Unlike the file header, this frame carries its content too, right after the name, and there
    // is no count to pass in.
    QTest::newRow("play-list frame") << FileFrames::playListFrame("playlist.txt", "a.mp4,1.0M,1,\r\n")
                                     << QByteArray::fromHex("01"                // always 1
                                                            "000000000000002b"  // 15 + 12 + 16
                                                            "000000000000000c") // N
                                            + "playlist.txt" + "a.mp4,1.0M,1,\r\n";
    // An empty list still makes a full frame: 0 + 12 + 16 = 28, or 0x1c, with nothing after the
    // name.
    QTest::newRow("empty play-list") << FileFrames::playListFrame("playlist.txt", QByteArray())
                                     << QByteArray::fromHex("01"
                                                            "000000000000001c"
                                                            "000000000000000c") +
                                            "playlist.txt";
    // The query differs from a file header in the top bit of its first byte and in having only the
    // name length, no total.
    QTest::newRow("written-length query") << FileFrames::writtenLengthQuery(1, "clip.mp4")
                                          << QByteArray::fromHex("81"                // 0x80 | 1
                                                                 "0000000000000008") // N
                                                 + "clip.mp4";
    // N counts bytes, not characters: two characters of three UTF-8 bytes each plus .mp4 make 10,
    // or 0x0a. Counting characters would give 6 and cut the name short.
    QTest::newRow("UTF-8 name") << FileFrames::writtenLengthQuery(1, QStringLiteral("视频.mp4").toUtf8())
                                << QByteArray::fromHex("81"
                                                       "000000000000000a") +
                                       QStringLiteral("视频.mp4").toUtf8();
    // This helper writes the lowest byte first, the reverse of the numbers inside the frames
    // above, so it cannot stand in for them unchanged.
    QTest::newRow("longToByteArray") << FileSocket::longToByteArray(0x0102030405060708)
                                     << QByteArray::fromHex("0807060504030201");
}

void TestUploadRecords::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared as spaced hexadecimal so that a failure shows which byte differs; raw bytes would
    // be hard to read.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestUploadRecords::writtenLengthAnswer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("kind"); // where a 10000-byte file goes on from
    QTest::addColumn<qint64>("offset");
    // The four bytes are a signed number with the lowest byte first: 00 10 00 00 is 0x1000, or
    // 4096. That is below 10000, so sending goes on from there.
    QTest::newRow("4096") << QByteArray::fromHex("00100000") << qint64(4096) << int(FileFrames::ResumePoint::Resume)
                          << qint64(4096);
    // The value is 67305985, far beyond the file's length. The offset is held at 10000, so it
    // cannot point past the end of the file.
    QTest::newRow("little-endian") << QByteArray::fromHex("01020304") << qint64(0x04030201)
                                   << int(FileFrames::ResumePoint::AllHeld) << qint64(10000);
    // With the next row this fixes the boundary: 9999 of 10000 bytes still resumes, and 10000
    // leaves nothing to send.
    QTest::newRow("one byte short") << QByteArray::fromHex("0f270000") << qint64(9999)
                                    << int(FileFrames::ResumePoint::Resume) << qint64(9999);
    QTest::newRow("all of it") << QByteArray::fromHex("10270000") << qint64(10000)
                               << int(FileFrames::ResumePoint::AllHeld) << qint64(10000);
    QTest::newRow("0") << QByteArray::fromHex("00000000") << qint64(0) << int(FileFrames::ResumePoint::NothingHeld)
                       << qint64(0);
    // A negative number is read as such but never becomes an offset; the file starts again from 0.
    QTest::newRow("-1") << QByteArray::fromHex("ffffffff") << qint64(-1) << int(FileFrames::ResumePoint::NothingHeld)
                        << qint64(0);
    // Only the top bit is set, so this is the lowest 32-bit value. Read as unsigned it would be
    // 2147483648 and would wrongly count as a file held in full.
    QTest::newRow("top bit") << QByteArray::fromHex("00000080") << qint64(-2147483648LL)
                             << int(FileFrames::ResumePoint::NothingHeld) << qint64(0);
    // An answer shorter than four bytes gives 0 instead of a number made from the part that came;
    // 00 10 alone would otherwise read as 4096.
    QTest::newRow("truncated") << QByteArray::fromHex("0010") << qint64(0) << int(FileFrames::ResumePoint::NothingHeld)
                               << qint64(0);
}

void TestUploadRecords::writtenLengthAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, value);
    QFETCH(int, kind);
    QFETCH(qint64, offset);
    QCOMPARE(FileSocket::ByteArrayTolong(bytes), value);
    // The length 10000 is fixed here, and the rows' kinds and offsets are worked out against it,
    // so they must change together.
    const FileFrames::ResumePoint point = FileFrames::resumePoint(bytes, 10000);
    QCOMPARE(int(point.kind), kind);
    QCOMPARE(point.offset, offset);
}

// An acknowledgement is exactly one byte equal to the file count. The last row matters because a
// file header keeps only the low byte of the count: for 256 that is 00, so the answer 00 matches
// the byte sent, yet it must not be accepted.
void TestUploadRecords::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("fileCount");
    QTest::addColumn<bool>("received");
    QTest::newRow("the count") << QByteArray::fromHex("03") << qint64(3) << true;
    QTest::newRow("another count") << QByteArray::fromHex("04") << qint64(3) << false;
    QTest::newRow("127") << QByteArray::fromHex("7f") << qint64(127) << true;
    QTest::newRow("nothing") << QByteArray() << qint64(1) << false;
    // The first byte matches the count, but a longer answer is refused whole.
    QTest::newRow("two bytes") << QByteArray::fromHex("0101") << qint64(1) << false;
    // The byte cannot say 256: a count that does not fit is never acknowledged.
    QTest::newRow("count past a byte") << QByteArray::fromHex("00") << qint64(256) << false;
}

void TestUploadRecords::acknowledgement()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, fileCount);
    QFETCH(bool, received);
    QCOMPARE(FileFrames::isAcknowledgement(answer, fileCount), received);
}

// The unit changes at 100 of the smaller one, not at 1024, and the choice is made before rounding.
// So 102399 bytes, 99.999K, is shown as 100.0K, while one byte more is 0.0977M and is shown as
// 0.1M. The same step lies between M and G at 104857600.
void TestUploadRecords::sizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0.0K";
    QTest::newRow("10000") << qint64(10000) << "9.8K";
    QTest::newRow("102399") << qint64(102399) << "100.0K";
    QTest::newRow("102400") << qint64(102400) << "0.1M";
    QTest::newRow("12.3M") << qint64(12897485) << "12.3M";
    QTest::newRow("104857599") << qint64(104857599) << "100.0M";
    QTest::newRow("104857600") << qint64(104857600) << "0.1G";
    QTest::newRow("0.2G") << qint64(214748365) << "0.2G";
}

void TestUploadRecords::sizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(FileSocket::fileSizeToshow(size), text);
}

void TestUploadRecords::ffmpegLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("duration"); // -1: none
    QTest::addColumn<double>("time");     // -1e30: none
    // Times can be negative, so -1 cannot mean none in this column as it does for durations; this
    // value lies far below any time in the rows.
    constexpr double none = -1e30;
    // Lines as ffmpeg 5.1 writes them.
    QTest::newRow("video input") << QByteArray("  Duration: 00:00:03.00, start: 0.000000, bitrate: 235 kb/s") << 3.0
                                 << none;
    QTest::newRow("looped picture") << QByteArray("  Duration: N/A, bitrate: N/A") << -1.0 << none;
    QTest::newRow("a picture's own") << QByteArray("  Duration: 00:00:00.04, start: 0.000000, bitrate: 4000 kb/s")
                                     << 0.04 << none;
    // Hours may pass 24: 27 x 3600 + 46 x 60 + 40.5 = 100000.5 seconds.
    QTest::newRow("over a day") << QByteArray("  Duration: 27:46:40.50, start: 0.000000, bitrate: 1 kb/s") << 100000.5
                                << none;
    QTest::newRow("three-digit hours") << QByteArray("  Duration: 123:00:00.00, start: 0.0") << 442800.0 << none;
    // A length of zero counts as none, so a caller never gets it as something to divide by.
    QTest::newRow("zero length") << QByteArray("  Duration: 00:00:00.00, start: 0.000000") << -1.0 << none;
    // The match is case-sensitive: a stream's DURATION tag must not be taken for the input's
    // length.
    QTest::newRow("stream metadata") << QByteArray("      DURATION        : 00:00:05.000000000") << -1.0 << none;
    QTest::newRow("progress") << QByteArray("frame=   72 fps=0.0 q=-1.0 Lsize=     351kB time=00:00:02.95 bitrate= "
                                            "972.2kbits/s dup=27 drop=0 speed=  10x    ")
                              << -1.0 << 2.95;
    // A time of zero is a real value, unlike a zero duration.
    QTest::newRow("first progress") << QByteArray("frame=    2 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 "
                                                  "bitrate=N/A dup=1 drop=0 speed=   0x    ")
                                    << -1.0 << 0.0;
    // The sign covers the whole value, not just the hours: 577014 x 3600 + 32 x 60 + 22.77 =
    // 2077252342.77, then negated.
    QTest::newRow("negative") << QByteArray("frame=    0 fps=0.0 q=0.0 Lsize=       0kB time=-577014:32:22.77 "
                                            "bitrate=  -0.0kbits/s speed=N/A    ")
                              << -1.0 << -2077252342.77;
    QTest::newRow("time N/A") << QByteArray("size=N/A time=N/A bitrate=N/A speed=N/A") << -1.0 << none;
    // The key contains time= but is a different one, so a plain search for that text would wrongly
    // match.
    QTest::newRow("progress-mode key") << QByteArray("out_time=00:00:01.000000") << -1.0 << none;
    QTest::newRow("minutes out of range") << QByteArray("frame=1 time=00:61:00.00 bitrate=1") << -1.0 << none;
    // A dot must be followed by digits; a half-written value is refused rather than read as 1
    // second.
    QTest::newRow("no digits after the dot") << QByteArray("frame=1 time=00:00:01. bitrate=1") << -1.0 << none;
    QTest::newRow("empty value") << QByteArray("frame=1 time= bitrate=1") << -1.0 << none;
    QTest::newRow("an error line") << QByteArray("[png @ 0x55a4a80cea00] Invalid PNG signature 0x6C77446F960C8FB6.")
                                   << -1.0 << none;
    QTest::newRow("empty") << QByteArray() << -1.0 << none;
}

void TestUploadRecords::ffmpegLines()
{
    QFETCH(QByteArray, line);
    QFETCH(double, duration);
    QFETCH(double, time);
    const std::optional<double> d = FfmpegProgress::durationOfLine(line);
    const std::optional<double> t = FfmpegProgress::timeOfLine(line);
    QCOMPARE(d.has_value(), duration >= 0);
    if (d)
        QCOMPARE(*d, duration);
    // The limit lies between the none marker, -1e30, and the lowest time in the rows, about
    // -2.1e9.
    QCOMPARE(t.has_value(), time > -1e29);
    if (t)
        QVERIFY2(qAbs(*t - time) < 1e-6, qPrintable(QString::number(*t, 'f', 6)));
}

void TestUploadRecords::ffmpegRuns_data()
{
    // Zero means the length is not known beforehand and is to be taken from a Duration line.
    QTest::addColumn<double>("knownDuration");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<bool>>("progress");    // whether each line moved the output time forward
    QTest::addColumn<QList<double>>("fractions"); // after each line
    const QByteArray video("  Duration: 00:00:03.00, start: 0.000000, bitrate: 235 kb/s");
    const QByteArray t0("frame=    2 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    ");
    const QByteArray t1("frame=   24 fps=0.0 q=28.0 size=     256kB time=00:00:01.50 bitrate=1398.1kbits/s speed=3x");
    const QByteArray t2("frame=   72 fps=0.0 q=-1.0 Lsize=     351kB time=00:00:03.30 bitrate= 972.2kbits/s speed=10x");
    // The first time counts as a step forward even though it is 0. Then 1.5 of 3 seconds gives
    // 0.5, and 3.3 seconds, past the end, is held at 1.0.
    QTest::newRow("a video") << 0.0 << QList<QByteArray>{"Input #0, avi, from 'v.avi':", video, t0, t1, t2}
                             << QList<bool>{false, false, true, true, true} << QList<double>{0.0, 0.0, 0.0, 0.5, 1.0};
    // The looped picture's input has no length; the five seconds cut from it are the measure.
    QTest::newRow("a picture") << 5.0 << QList<QByteArray>{"  Duration: N/A, bitrate: N/A", t0, t1}
                               << QList<bool>{false, true, true} << QList<double>{0.0, 0.0, 0.3};
    // With no length to measure against, the fraction stays 0, but each line still reports that
    // the output moved on.
    QTest::newRow("no Duration line") << 0.0 << QList<QByteArray>{t0, t1} << QList<bool>{true, true}
                                      << QList<double>{0.0, 0.0};
    // The first Duration stays the measure: 1.5 / 3 = 0.5. Taking the later one hour would drop
    // the fraction to about 0.0004.
    QTest::newRow("a second input's Duration")
        << 0.0 << QList<QByteArray>{video, "  Duration: 01:00:00.00, start: 0.000000", t1}
        << QList<bool>{false, false, true} << QList<double>{0.0, 0.0, 0.5};
    // A time below the highest so far is no progress, and the fraction does not fall back.
    QTest::newRow("time going back") << 0.0 << QList<QByteArray>{video, t1, t0} << QList<bool>{false, true, false}
                                     << QList<double>{0.0, 0.5, 0.5};
    // As the first time seen it counts as progress, but the fraction does not go below 0.
    QTest::newRow("negative time") << 0.0 << QList<QByteArray>{video, "frame=0 time=-00:00:00.50 bitrate=N/A"}
                                   << QList<bool>{false, true} << QList<double>{0.0, 0.0};
    // The measure is the given 5 seconds, so 1.5 gives 0.3; the video's own 3 seconds would give
    // 0.5.
    QTest::newRow("known duration ignores Duration lines")
        << 5.0 << QList<QByteArray>{video, t1} << QList<bool>{false, true} << QList<double>{0.0, 0.3};
}

void TestUploadRecords::ffmpegRuns()
{
    QFETCH(double, knownDuration);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<bool>, progress);
    QFETCH(QList<double>, fractions);
    // One object takes all lines of a row, because each result depends on the length and the
    // highest time kept from the lines before.
    FfmpegProgress p(knownDuration);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(p.addLine(lines.at(i)), progress.at(i));
        QVERIFY2(qAbs(p.fraction() - fractions.at(i)) < 1e-9, qPrintable(QString::number(i)));
    }
}

void TestUploadRecords::ffmpegOutputLines_data()
{
    QTest::addColumn<QList<QByteArray>>("reads"); // what each read of ffmpeg's output brought
    QTest::addColumn<bool>("flush");              // the output is over after the last read
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("left"); // what waits for the next read
    const qsizetype cap = FfmpegProgress::kMaxLineBytes;
    // Progress lines are rewritten in place and end in a carriage return alone. Cutting at line
    // feeds only would hold them all back.
    QTest::newRow("progress lines end in CR")
        << QList<QByteArray>{"frame=1 time=00:00:01.00\rframe=2 time=00:00:02.00\r"} << false
        << QList<QByteArray>{"frame=1 time=00:00:01.00", "frame=2 time=00:00:02.00"} << QByteArray();
    QTest::newRow("a line over two reads") << QList<QByteArray>{"  Duration: 00:00:0", "3.00, start: 0\n"} << false
                                           << QList<QByteArray>{"  Duration: 00:00:03.00, start: 0"} << QByteArray();
    // Each of the two characters ends a line on its own, so CR LF gives an extra empty one. The
    // line readers find nothing in an empty line.
    QTest::newRow("CR LF makes an empty line")
        << QList<QByteArray>{"a\r\nb\n"} << false << QList<QByteArray>{"a", "", "b"} << QByteArray();
    QTest::newRow("the rest waits") << QList<QByteArray>{"a\nb"} << false << QList<QByteArray>{"a"} << QByteArray("b");
    QTest::newRow("the rest at the end") << QList<QByteArray>{"a\nb"} << true << QList<QByteArray>{"a", "b"}
                                         << QByteArray();
    // The flush hands over only what is left; after a complete line it must not add an empty one.
    QTest::newRow("nothing at the end") << QList<QByteArray>{"a\n"} << true << QList<QByteArray>{"a"} << QByteArray();
    // An input can make ffmpeg write without a line end; what it keeps of that is bounded.
    QTest::newRow("a line that never ends") << QList<QByteArray>{QByteArray(cap, 'x'), "y"} << false
                                            << QList<QByteArray>{QByteArray(cap, 'x') + 'y'} << QByteArray();
    // Exactly the cap still waits. One more byte, as in the row above, makes the whole text go out
    // as a line although no line end has come.
    QTest::newRow("up to the cap it waits")
        << QList<QByteArray>{QByteArray(cap, 'x')} << false << QList<QByteArray>{} << QByteArray(cap, 'x');
}

void TestUploadRecords::ffmpegOutputLines()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(bool, flush);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, left);
    QByteArray pending;
    QList<QByteArray> got;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        pending += reads.at(i);
        // The flush is asked for only with the last read, since an earlier one would break a line
        // that continues in the next. The rest stays in pending between calls, as a caller reading
        // from a process would keep it.
        FfmpegProgress::cutLines(pending, flush && i == reads.size() - 1, [&got](QByteArrayView line) {
            // The view does not own its bytes, so a copy is needed to keep the line beyond the
            // callback.
            got.append(line.toByteArray());
            return true;
        });
    }
    QCOMPARE(got, lines);
    QCOMPARE(pending, left);
}

void TestUploadRecords::ffmpegOutputStopped()
{
    // A run stopped from inside a line's report: the lines after it are not handed over, and the
    // output is left as it was (the next run starts with its own).
    QByteArray pending("one\ntwo\nthree\n");
    QList<QByteArray> got;
    FfmpegProgress::cutLines(pending, true, [&got](QByteArrayView line) {
        got.append(line.toByteArray());
        // False asks cutLines to stop. After the first line the size is 1 and it goes on; after
        // the second, 2 < 2 is false, so the third is never handed over, even though flushing was
        // asked for.
        return got.size() < 2;
    });
    // The extra parentheses are needed because the macro would otherwise split the braced list at
    // its comma.
    QCOMPARE(got, (QList<QByteArray>{"one", "two"}));
    // Even the two lines already handed over are still there, so a caller that stops must not pass
    // this buffer on as fresh output.
    QCOMPARE(pending, QByteArray("one\ntwo\nthree\n"));
}

// This main creates only a core application, so the checks need no display. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestUploadRecords)
#include "tst_uploadrecords.moc"
