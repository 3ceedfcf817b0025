// The window's own widgets on their own: the dialog's place, the integer filter, the drop-down and
// the dialogs as real windows.
#include "app/appoptions.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/mainqueue.h"
#include "ui/dialogs/dialoginputviewcontroller.h"
#include "ui/dialogs/dialogwindowcontroller.h"
#include "ui/dialogs/widgetdialogpresenter.h"
#include "ui/function/integerformatter.h"
#include "ui/look/palette.h"
#include "ui/playlist/playlisttableview.h"
#include "ui/playlist/tablecell.h"
#include "ui/widgets/comboboxview.h"
#include "upload/playlistmodel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

namespace {
// Plays the owner of the drop-down: the test sets content, asked counts how often the box fetched
// it, and picks keeps the reported choices in order.
struct Delegate : comboboxDelegate
{
    QStringList content;
    QList<QPair<qint64, QString>> picks;
    int asked = 0;
    QStringList prepareContent() override
    {
        ++asked;
        return content;
    }
    void selectActionWithIndex(qint64 index, const QString &data) override { picks.append({index, data}); }
};
} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the first test. The accessible names OK and Cancel compared further
    // down rely on the English texts installed here.
    void initTestCase() { Localize::install(QLocale(QLocale::English)); }
    void placement_data();
    void placement();
    void integerFormatter_data();
    void integerFormatter();
    void comboBox();
    void deleteButtonFollowsThePointer();
    void dialogsAsWindows_data();
    void dialogsAsWindows();
    void passwordFieldHidesWhatIsTyped();
    void commandLine_data();
    void commandLine();
};

// In the first row the centre line is at 100 + 980 / 2 = 590, so the left edge is 590 - 180 = 410.
// The bottom is at 760 - 180 = 580, and a dialog 150 high therefore starts at 430.
void TestWidgets::placement_data()
{
    QTest::addColumn<bool>("hasMain");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("topLeft");

    const QRect screen(0, 0, 1920, 1080);
    // Lower-left corner 180 above the main window's bottom, 180 left of its centre line.
    QTest::newRow("over the window") << true << QRect(100, 100, 980, 660) << QSize(360, 150) << screen
                                     << QPoint(100 + 490 - 180, 100 + 660 - 180 - 150);
    // Centred on the screen: (1920 - 360) / 2 = 780 and (1080 - 150) / 2 = 465.
    QTest::newRow("no main window: centred") << false << QRect() << QSize(360, 150) << screen << QPoint(780, 465);
    // The screen's own origin has to be added: 1920 + (1280 - 360) / 2 = 2380 across, and (1024 -
    // 150) / 2 = 437 down.
    QTest::newRow("second screen") << false << QRect() << QSize(360, 150) << QRect(1920, 0, 1280, 1024)
                                   << QPoint(1920 + 460, 437);
    // A window pushed to the screen's edge: the dialog stays on the screen.
    QTest::newRow("window off the left edge")
        << true << QRect(-800, 50, 980, 660) << QSize(360, 150) << screen << QPoint(0, 50 + 660 - 180 - 150);
    // The plain sum for the top is -600 + 660 - 180 - 150 = -270, which is held at 0. The left
    // edge stays at 410, so the two directions are limited separately.
    QTest::newRow("window above the top")
        << true << QRect(100, -600, 980, 660) << QSize(360, 150) << screen << QPoint(410, 0);
}

void TestWidgets::placement()
{
    QFETCH(bool, hasMain);
    QFETCH(QRect, main);
    QFETCH(QSize, dialog);
    QFETCH(QRect, screen);
    QFETCH(QPoint, topLeft);
    // A null pointer, not an empty rectangle, tells placement that there is no main window to
    // follow.
    QCOMPARE(DialogWindowController::placement(hasMain ? &main : nullptr, dialog, screen), topLeft);
}

// Blanks around a number are accepted but blanks between two numbers are not, and an empty text
// counts as acceptable.
void TestWidgets::integerFormatter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("number") << "42" << true;
    QTest::newRow("minus") << "-5" << true;
    QTest::newRow("plus") << "+5" << true;
    QTest::newRow("blanks around") << "  7 " << true;
    QTest::newRow("number then letter") << "5a" << false;
    QTest::newRow("letter") << "a" << false;
    QTest::newRow("sign alone") << "-" << false;
    QTest::newRow("two numbers") << "1 2" << false;
    QTest::newRow("decimal point") << "1.5" << false;
}

void TestWidgets::integerFormatter()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    IntegerFormatter f;
    int pos = 0;
    // Only Acceptable is told apart. A text such as a lone minus may be Intermediate or Invalid,
    // and the row passes either way.
    QCOMPARE(f.validate(text, pos) == QValidator::Acceptable, accepted);
}

// The steps build on one another: picks and asked keep counting through the whole test, so a step
// added in the middle shifts the numbers that later checks expect.
void TestWidgets::comboBox()
{
    QWidget host;
    ComboBoxView box(&host);
    Delegate d;
    box.setDelegate(&d);
    host.show();
    QComboBox *field = box.field();

    // Fresh content at every opening; a carriage return is left out of what the list shows.
    d.content = {QStringLiteral("alpha"), QStringLiteral("beta\r"), QStringLiteral("gamma")};
    // Opening the list is what fetches the content from the delegate, so content has to be set
    // before this call.
    box.showDragWindow();
    QVERIFY(box.isDragWindowShow());
    QCOMPARE(field->count(), 3);
    QCOMPARE(field->itemText(1), QStringLiteral("beta"));
    // A pick of the second row reports it with its text unchanged and shows it.
    emit field->activated(1);
    box.hideDragWindow();
    QCOMPARE(d.picks.size(), 1);
    QCOMPARE(d.picks.at(0).first, qint64(1));
    // The carriage return is dropped for display alone. The delegate and getSelectedString get the
    // text as it was offered, so it can still be matched against the original content.
    QCOMPARE(d.picks.at(0).second, QStringLiteral("beta\r"));
    QCOMPARE(box.getSelectedString(), QStringLiteral("beta\r"));
    QCOMPARE(field->currentText(), QStringLiteral("beta"));

    // The next opening shows the content of that moment; closing without a pick reports nothing
    // and leaves the field as it was, even when its text is no longer offered.
    d.content = {QStringLiteral("delta")};
    box.showDragWindow();
    QCOMPARE(field->count(), 1);
    // Two openings made two fetches; neither the pick nor the closing asked again.
    QCOMPARE(d.asked, 2);
    box.hideDragWindow();
    QCOMPARE(d.picks.size(), 1);
    QCOMPARE(box.getSelectedString(), QStringLiteral("beta\r"));
    // The list now holds just delta, so there is no row left for the old choice, and its text is
    // shown as the placeholder instead.
    QCOMPARE(field->placeholderText(), QStringLiteral("beta"));

    // setStringOfIndex shows without a report; out of range changes nothing.
    d.content = {QStringLiteral("one"), QStringLiteral("two")};
    // The list was last filled with delta, yet index 1 gives two: the text is taken from the
    // delegate's present content, not from the rows of the last opening.
    box.setStringOfIndex(1);
    QCOMPARE(box.getSelectedString(), QStringLiteral("two"));
    box.setStringOfIndex(5);
    box.setStringOfIndex(-1);
    QCOMPARE(box.getSelectedString(), QStringLiteral("two"));
    QCOMPARE(d.picks.size(), 1);
    // A pick whose row is gone from the list is ignored.
    emit field->activated(7);
    QCOMPARE(d.picks.size(), 1);
    box.clearSelectedValue();
    QVERIFY(box.getSelectedString().isEmpty());
    QVERIFY(field->currentText().isEmpty());
    // The closed field offers no rows of an earlier content to the arrow keys.
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(d.picks.size(), 1);
}

// Model, cell delegate and table are joined as real widgets, and the mouse events go through the
// viewport, so the button's place and its pressed state are tested together.
void TestWidgets::deleteButtonFollowsThePointer()
{
    PlaylistModel model;
    model.analyzeListString(QStringLiteral("a.mp4,1.0M,1,\r\nb.mp4,2.0M,1,\r\n"));
    TableCell cell;
    PlaylistTableView table;
    table.setPlaylist(&model, &cell);
    table.resize(600, 300);
    table.show();
    // The table has to be on screen before its cell rectangles and grabbed pixels can be relied
    // on.
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QList<int> deleted;
    connect(&cell, &TableCell::deleteClicked, this, [&deleted](int row) { deleted << row; });
    QWidget *port = table.viewport();
    // visualRect gives viewport coordinates, which is why the mouse events are sent to the
    // viewport and not to the table.
    const auto button = [&](int row) {
        return TableCell::deleteButtonRect(table.visualRect(table.model()->index(row, PlaylistModel::ColDelete))).center();
    };
    const QPoint name = table.visualRect(table.model()->index(0, PlaylistModel::ColName)).center();

    // A click on the button deletes its row.
    QTest::mouseClick(port, Qt::LeftButton, {}, button(1));
    QCOMPARE(deleted, QList<int>{1});
    // Pressed, the button is lit; let go over another cell, it is lit no longer and nothing is
    // deleted.
    const QPoint corner = TableCell::deleteButtonRect(table.visualRect(table.model()->index(0, PlaylistModel::ColDelete)))
                              .topLeft() +
                          QPoint(3, 3);
    // grab paints the viewport afresh at each call, so the colour read is that of the present
    // state. The point lies 3 pixels inside the button's top left corner.
    const auto lit = [&] { return port->grab().toImage().pixelColor(corner) == Palette::kHover; };
    QTest::mousePress(port, Qt::LeftButton, {}, button(0));
    QVERIFY(lit());
    // The release lands on the name cell of the same row, so being in the right row is not enough
    // to delete it.
    QTest::mouseRelease(port, Qt::LeftButton, {}, name);
    QVERIFY(!lit());
    QCOMPARE(deleted, QList<int>{1});
}

// Closing the window has no button of its own to answer for it: an info dialog takes it as OK, the
// two others as Cancel.
void TestWidgets::dialogsAsWindows_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("how"); // ok, cancel, close
    QTest::addColumn<bool>("okRan");
    QTest::newRow("info OK") << qint64(InfoDialog) << "ok" << true;
    QTest::newRow("info closed: counts as OK") << qint64(InfoDialog) << "close" << true;
    QTest::newRow("ensure OK") << qint64(EnsureDialog) << "ok" << true;
    QTest::newRow("ensure Cancel") << qint64(EnsureDialog) << "cancel" << false;
    QTest::newRow("ensure closed: counts as Cancel") << qint64(EnsureDialog) << "close" << false;
    QTest::newRow("input OK") << qint64(InputDialog) << "ok" << true;
    QTest::newRow("input closed") << qint64(InputDialog) << "close" << false;
}

void TestWidgets::dialogsAsWindows()
{
    QFETCH(qint64, type);
    QFETCH(QString, how);
    QFETCH(bool, okRan);

    QWidget main;
    main.resize(900, 600);
    main.show();
    WidgetDialogPresenter presenter(&main);
    Utils *u = Utils::shareInstance();
    // Utils is one shared instance and the presenter is a local of this test, so it must be taken
    // out again before the function ends.
    u->setDialogPresenter(&presenter);
    bool heldWhileOpen = false;
    QString seenMessage;
    // The hook runs while the dialog is open and has to end it, since the results are read
    // straight after showDialogWithType returns. What can be seen only during that time is copied
    // to outer variables and compared later.
    presenter.setShownHook([&](DialogWindowController *w) {
        heldWhileOpen = MainQueue::isHeld();
        seenMessage = w->content()->infoStr;
        QVERIFY(w->isVisible());
        QCOMPARE(w->pos(), w->parentCenter());
        // The keys go to whatever has the focus, so this also needs the dialog to open with the
        // focus in its input field. The blank and the letters must come through unchanged.
        if (type == InputDialog)
            QTest::keyClicks(w->focusWidget(), QStringLiteral("12 ab"));
        if (how == QLatin1String("ok"))
            w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        else if (how == QLatin1String("cancel"))
            w->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        else
            w->close();
    });
    bool ok = false, cancel = false;
    QString input;
    u->showDialogWithType(
        type, QStringLiteral("<b>not bold</b>"),
        [&](const QString &typed) {
            ok = true;
            input = typed;
        },
        [&] { cancel = true; });
    // Without this the shared instance would keep a pointer to a presenter that is gone once the
    // test returns.
    u->setDialogPresenter(nullptr);
    QVERIFY(heldWhileOpen);
    // The text reaches the dialog's content with its angle brackets as they were, neither stripped
    // nor escaped.
    QCOMPARE(seenMessage, QStringLiteral("<b>not bold</b>"));
    QCOMPARE(ok, okRan);
    // Together with the line above this demands exactly one callback: the one for OK or the one
    // for Cancel, not both and not neither.
    QCOMPARE(cancel, !okRan);
    if (type == InputDialog && okRan)
        QCOMPARE(input, QStringLiteral("12 ab"));
}

void TestWidgets::passwordFieldHidesWhatIsTyped()
{
    DialogWindowController w;
    // The second member of DialogInput decides whether the typing is hidden, and the first becomes
    // the field's accessible name. The window need not be shown for these checks.
    w.setViewControllerWithType(InputDialog, QStringLiteral("password?"),
                                DialogInput{QStringLiteral("Device password"), true});
    auto *field = w.findChild<QLineEdit *>(QStringLiteral("inputField"));
    QVERIFY(field);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->accessibleName(), QStringLiteral("Device password"));
    QVERIFY(field->text().isEmpty());
    DialogWindowController plain;
    plain.setViewControllerWithType(InputDialog, QStringLiteral("count?"),
                                    DialogInput{QStringLiteral("Play count"), false});
    QCOMPARE(plain.findChild<QLineEdit *>(QStringLiteral("inputField"))->echoMode(), QLineEdit::Normal);
    QCOMPARE(plain.findChild<QPushButton *>(QStringLiteral("btnOK"))->accessibleName(), QStringLiteral("OK"));
    QCOMPARE(plain.findChild<QPushButton *>(QStringLiteral("btnCancel"))->accessibleName(), QStringLiteral("Cancel"));
}

// In rows that do not run, the device and the ports are fillers that are not compared; in rows
// that run, the exit code is not compared. A refused command line ends with 2.
void TestWidgets::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("controlPort");
    QTest::addColumn<int>("ssdpPort");

    // A port of 0 in the options means that none was given, which fits the rows below that refuse
    // 0 as a value.
    QTest::newRow("nothing") << QStringList{} << true << 0 << QString() << 0 << 0;
    QTest::newRow("pinned") << QStringList{"--device", "127.0.0.1", "--control-port", "9000"} << true << 0
                            << "127.0.0.1" << 9000 << 0;
    // Read as octal, 010 would be 8; the expected address ends in 10, and the stored form has lost
    // its zeros.
    QTest::newRow("leading zeros are decimal") << QStringList{"--device", "192.168.002.010"} << true << 0
                                               << "192.168.2.10" << 0 << 0;
    // An option given with an empty value is an error, not the same as leaving the option out.
    QTest::newRow("empty address") << QStringList{"--device", ""} << false << 2 << QString() << 0 << 0;
    QTest::newRow("short form") << QStringList{"--device", "127.1"} << false << 2 << QString() << 0 << 0;
    QTest::newRow("pinned with its search port")
        << QStringList{"--device", "127.0.0.1", "--ssdp-port", "41900"} << true << 0 << "127.0.0.1" << 0 << 41900;
    // Without a pin the search goes to the group, where devices listen on 1900.
    QTest::newRow("search port without a pin") << QStringList{"--ssdp-port", "41900"} << false << 2 << QString() << 0 << 0;
    QTest::newRow("search port 0") << QStringList{"--device", "127.0.0.1", "--ssdp-port", "0"} << false << 2 << QString()
                                   << 0 << 0;
    QTest::newRow("port 0") << QStringList{"--control-port", "0"} << false << 2 << QString() << 0 << 0;
    // 70000 is above the 16-bit limit of 65535. Cut to 16 bits it would turn into 4464, so the
    // range has to be checked before the value is narrowed.
    QTest::newRow("port too big") << QStringList{"--file-port", "70000"} << false << 2 << QString() << 0 << 0;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false << 2 << QString() << 0 << 0;
    QTest::newRow("stray argument") << QStringList{"file.mp4"} << false << 2 << QString() << 0 << 0;
    // This does not run the program either, but it is no error, so the exit code is 0.
    QTest::newRow("version") << QStringList{"--version"} << false << 0 << QString() << 0 << 0;
    // Qt's own options are the application object's, not ours.
    QTest::newRow("platform") << QStringList{"-platform", "offscreen", "--verbose"} << true << 0 << QString() << 0 << 0;
    // Both dash forms and both ways of giving a value are covered. The a.qss belongs to
    // -stylesheet and must not be taken for a stray argument, while -reverse has no value to skip.
    QTest::newRow("Qt's other forms") << QStringList{"--platform", "offscreen", "-style=fusion", "-stylesheet", "a.qss",
                                                     "-reverse", "--verbose"}
                                      << true << 0 << QString() << 0 << 0;
}

void TestWidgets::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, runs);
    QFETCH(int, exitCode);
    QFETCH(QString, device);
    QFETCH(int, controlPort);
    QFETCH(int, ssdpPort);
    QList<QByteArray> bytes{QByteArrayLiteral("veltrane")};
    for (const QString &a : std::as_const(args))
        bytes << a.toUtf8();
    // The pointers lead into the byte arrays in bytes, so that list is filled first and must not
    // change or go away until parse is done. No closing null pointer is added; the count passed
    // along marks the end.
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    AppOptions options;
    // Starts at a value that no row expects, so a refusal that forgets to set the code fails the
    // comparison.
    int code = -1;
    const auto outcome = AppOptions::parse(AppOptions::arguments(int(argv.size()), argv.data()), &options, &code);
    QCOMPARE(outcome == AppOptions::Outcome::Run, runs);
    if (!runs)
        QCOMPARE(code, exitCode);
    if (runs) {
        QCOMPARE(options.device, device);
        QCOMPARE(int(options.controlPort), controlPort);
        QCOMPARE(int(options.ssdpPort), ssdpPort);
    }
}

QTEST_MAIN(TestWidgets)
#include "tst_ui_widgets.moc"
