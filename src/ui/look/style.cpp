/*
 * Produces the program's style sheet as one text. Two templates hold the rules with colour tokens
 * such as @text, and build() joins them and then replaces each token with a palette colour.
 * Style::sheet() runs this at its first call and gives the stored result to later callers. A new
 * colour therefore needs a palette entry, a row in the token table and its token in a rule.
 */
#include "ui/look/style.h"

#include "ui/look/palette.h"

#include <utility>

namespace {
// Writes a colour in style sheet form: kHover becomes "rgb(17, 108, 214)". Alpha is dropped, so a
// translucent colour such as kSliderTrack would come out opaque; the colours in the token table
// are all opaque.
QString rgb(const QColor &c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Selectors like [menu="true"] match dynamic properties and #InfoView matches an object name, so
// both must be set on the widgets with exactly this spelling. Qt does not apply the rules again by
// itself when a property such as current changes later; the widget has to be polished anew.
QString build()
{
    using namespace Palette;
    // Flat and menu buttons carry a transparent border in their normal state, so that a coloured
    // one can replace it without moving the content. A menu button's text starts 3 + 14 = 17 px
    // from the left edge whether or not it is the current one. For QComboBox, combobox-popup: 0
    // asks for a plain list instead of a menu-like popup, which the item rules rely on.
    QString s = QStringLiteral(R"(
QWidget { color: @text; font-size: 10pt; }
QMainWindow, QDialog { background: @content; }
#InfoView { background: @info; }
#MenuView, #PlayView { background: @menu; }
#ContentView, #InfoTextView { background: @content; }
#contentView[dialog="true"] { background: @dialog; }
QLabel { background: transparent; }
QFrame[separator="true"] { background: @separator; border: none; }
QLabel[caption="true"] { color: @dim; }
QLabel[title="true"] { font-size: 15pt; font-weight: 600; }
QLabel#textOperationInfo { color: @cell; }
QPushButton {
    background: @field; color: @text; border: 1px solid @separator; border-radius: 6px;
    padding: 6px 16px; min-height: 20px;
}
QPushButton:hover { border-color: @hover; }
QPushButton:pressed { background: @field; }
QPushButton:focus { border: 2px solid @hover; outline: none; }
QPushButton:disabled { color: @dim; }
QPushButton[flat="true"] { background: transparent; border: 2px solid transparent; padding: 4px; }
QPushButton[flat="true"]:hover { background: @checked; }
QPushButton[flat="true"]:focus { border: 2px solid @hover; }
QPushButton[menu="true"] {
    background: transparent; border: none; border-left: 3px solid transparent; border-radius: 0;
    text-align: left; padding: 10px 14px; font-size: 11pt;
}
QPushButton[menu="true"]:hover { background: @checked; }
QPushButton[menu="true"][current="true"] { background: @checked; border-left: 3px solid @hover; }
QPushButton[menu="true"]:focus { background: @focus; border-left: 3px solid @text; outline: none; }
QLineEdit {
    background: @field; color: @text; border: 1px solid @separator; border-radius: 4px;
    padding: 5px 8px; selection-background-color: @hover;
}
QLineEdit:focus { border-color: @hover; }
QComboBox {
    background: @field; color: @text; border: 1px solid @separator; border-radius: 4px;
    padding: 5px 8px; min-height: 20px; combobox-popup: 0;
}
QComboBox:focus, QComboBox:on { border-color: @hover; }
QComboBox::drop-down { border: none; width: 26px; }
QComboBox::down-arrow { image: url(:/images/comboBox_arrow.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
    background: @field; color: @text; border: 1px solid @dialog; outline: 0;
    selection-background-color: @hover; selection-color: @text;
}
QComboBox QAbstractItemView::item { min-height: 35px; padding-left: 8px; }
QComboBox QAbstractItemView::item:hover { background: @hover; }
QProgressBar { background: @field; border: none; border-radius: 3px; max-height: 6px; }
QProgressBar::chunk { background: @hover; border-radius: 3px; }
QTableView, QListView, QTreeView { background: @content; border: none; outline: 0; }
QHeaderView::section { background: @content; color: @dim; border: none; padding: 4px; }
QScrollBar:vertical { background: @content; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @separator; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QToolTip { background: @dialog; color: @text; border: 1px solid @separator; }
)");
    // The adjustment and function screens: section titles, the timer's digit cells, the angle's
    // step buttons and the sliders' numbers.
    s += QStringLiteral(R"(
QLabel[section="true"] { font-size: 12pt; font-weight: 600; }
QFrame[timerCell="true"] { background: @field; border-radius: 4px; }
QLineEdit[timerDigit="true"] {
    background: transparent; border: 1px solid transparent; border-radius: 4px; padding: 0;
    font-size: 15pt; font-weight: 600;
}
QLineEdit[timerDigit="true"]:focus { border-color: @hover; }
QLabel[timerDigit="true"] { font-size: 15pt; font-weight: 600; color: @dim; }
QPushButton[angleStep="true"] { min-width: 20px; max-width: 20px; padding: 4px 8px; font-size: 13pt; font-weight: 600; }
QLabel[sliderValue="true"] { font-size: 12pt; font-weight: 600; }
QScrollArea, QScrollArea > QWidget > QWidget#scrollContent { background: @content; }
)");
    // Tokens are replaced as plain text, one after another, so none may be the beginning of
    // another: a token @information would be damaged by the earlier replacement of @info.
    const std::pair<const char *, QColor> colours[] = {{"@text", kText},
                                                       {"@content", kContentBackground},
                                                       {"@info", kInfoBackground},
                                                       {"@menu", kMenuBackground},
                                                       {"@dialog", kDialogBackground},
                                                       {"@field", kFieldBackground},
                                                       {"@separator", kSeparator},
                                                       {"@cell", kCellText},
                                                       {"@hover", kHover},
                                                       {"@dim", kDimText},
                                                       {"@checked", kMenuChecked},
                                                       {"@focus", kMenuFocus}};
    // Replaces each occurrence in both templates, which is why it runs only after the second one
    // has been appended.
    for (const auto &[name, colour] : colours)
        s.replace(QLatin1String(name), rgb(colour));
    // Finds a misspelled token or one without a table row, in builds with assertions enabled. It
    // also means that the templates cannot use @ for anything else.
    Q_ASSERT(!s.contains(QLatin1Char('@')));
    return s;
}

} // namespace

// Returns a QString that shares its data with the stored one, so the copy is cheap, and a caller
// that appends rules of its own does not alter the sheet for others.
QString Style::sheet()
{
    // Built once: the window and every dialog ask for it.
    static const QString built = build();
    return built;
}
