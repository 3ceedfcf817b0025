/*
 * Shows the play list as a table of whole rows and reports what the person wants as signals:
 * playing or deleting a row by key, and adding files by dropping them. It does not change the list
 * itself; that is up to whoever receives the signals. setPlaylist puts a proxy with the captions
 * between the model and the view and installs the delegate that draws the cells. The mouse
 * handlers tell that delegate about releases and about the pointer leaving, while the focus and
 * current-row handlers keep the row frame up to date.
 */
#include "ui/playlist/playlisttableview.h"

#include "platform/localize.h"
#include "ui/look/palette.h"
#include "ui/playlist/tablecell.h"
#include "upload/playlistmodel.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

// The table's column captions; the rows come from the model unchanged.
class PlaylistHeader : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the horizontal caption text is replaced; other roles, such as alignment, and the
        // vertical header still come from the source model.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QIdentityProxyModel::headerData(section, orientation, role);
        switch (section) {
        case PlaylistModel::ColIndex:
            return QStringLiteral("#");
        case PlaylistModel::ColName:
            return Localize::text("txt_ColumnName");
        case PlaylistModel::ColSize:
            return Localize::text("txt_ColumnSize");
        case PlaylistModel::ColTimes:
            return Localize::text("txt_ColumnTimes");
        default:
            // Columns such as ColType and ColDelete get an empty caption. Passing them to the base
            // class would show the source model's header text instead.
            return QString();
        }
    }
};

} // namespace

PlaylistTableView::PlaylistTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering over a
    // cell would go unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(DropOnly);
    // Tab moves on to the next widget instead of stepping through the cells.
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(TableCell::kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void PlaylistTableView::setPlaylist(PlaylistModel *model, QAbstractItemDelegate *cell)
{
    // The view does not take ownership of its model, so the proxy is made a child of the view and
    // goes with it.
    auto *header = new PlaylistHeader(this);
    header->setSourceModel(model);
    setModel(header);
    setItemDelegate(cell);
    QHeaderView *h = horizontalHeader();
    // The per-column calls need the sections to exist, so they follow setModel. All columns are
    // fixed first and then the name column alone is made to stretch, taking the width that the
    // others leave.
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionResizeMode(PlaylistModel::ColName, QHeaderView::Stretch);
    h->resizeSection(PlaylistModel::ColIndex, 52);
    h->resizeSection(PlaylistModel::ColType, 44);
    h->resizeSection(PlaylistModel::ColSize, 110);
    h->resizeSection(PlaylistModel::ColTimes, 90);
    h->resizeSection(PlaylistModel::ColDelete, 60);
}

void PlaylistTableView::keyPressEvent(QKeyEvent *event)
{
    // The current row counts only while it is also selected; a current index can remain after the
    // selection has been cleared. With -1 the keys below do nothing.
    const int row =
        currentIndex().isValid() && selectionModel()->isRowSelected(currentIndex().row()) ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0)
            emit playRequested(row);
        // The key is used up even without a row, so it reaches neither the base class nor a parent
        // widget.
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (row >= 0)
            emit deleteRequested(row);
        event->accept();
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}

// Draws the frame after the base class has painted, since the cells would otherwise cover it.
void PlaylistTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The cells draw no focus of their own, so the row that the arrow keys move from is framed
    // while the table has the keyboard; otherwise Tab would land on the table unseen.
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    const QRect first = visualRect(current.siblingAtColumn(0));
    const QRect last = visualRect(current.siblingAtColumn(model()->columnCount() - 1));
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::kHover, 2));
    p.setBrush(Qt::NoBrush);
    // A pen 2 px wide reaches 1 px to either side of its path, so the path is moved inwards to
    // keep the frame inside the row. For a row 400 by 50 the path is 398 by 47 and the stroke ends
    // at 49, leaving the lowest pixel line free.
    p.drawRoundedRect(QRectF(first.united(last)).adjusted(1, 1, -1, -2), 4, 4);
}

// The frame spans the whole row, while the view repaints only the cells that changed.
void PlaylistTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void PlaylistTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// Moving the current row has to erase the old frame as well as draw the new one, so the whole
// viewport is repainted.
void PlaylistTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

void PlaylistTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // After the cell has seen the release: a release outside every row reaches no cell.
    QTableView::mouseReleaseEvent(event);
    // setPlaylist accepts any delegate, so the cast gives null for one that is not a TableCell,
    // and the call is left out. The false marks a release, where viewportEvent passes true for a
    // pointer that has left.
    if (auto *cell = qobject_cast<TableCell *>(itemDelegate()))
        cell->pointerGone(this, false);
}

// The pointer leaves the viewport, not the table around it, so the event is caught here. It is
// still passed on, as the base class has its own work to do with it.
bool PlaylistTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        if (auto *cell = qobject_cast<TableCell *>(itemDelegate()))
            cell->pointerGone(this, true);
    }
    return QTableView::viewportEvent(event);
}

// Keeps the order of the URLs and leaves out those that are not local: a file together with a web
// address gives one path. Missing or other data gives an empty list, which the drag handlers take
// as a refusal. Whether a path exists or is a folder is not checked.
QStringList PlaylistTableView::localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

void PlaylistTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// Answers without the base class, which would ask the model whether it takes the data at this
// position; here files may be dropped anywhere on the table.
void PlaylistTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// The base class is not called, so the model gets no drop of its own and the signal is the only
// result. The paths are read again from this event, as nothing is kept from the drag before it.
void PlaylistTableView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}
