/*
 * A table of fixed-height rows that turns keys and dropped files into signals and leaves the list
 * itself untouched. Return or Delete emits the number of the selected row. The three drag handlers
 * all decide through localFiles(), so entering, moving and dropping follow the same test.
 */
#include "ui/playlisttableview.h"

#include "ui/tablecell.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

PlaylistTableView::PlaylistTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    // Without tracking, Qt reports pointer moves only while a button is held, and a cell could not
    // react to mere hovering.
    setMouseTracking(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(DropOnly);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(TableCell::kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void PlaylistTableView::keyPressEvent(QKeyEvent *event)
{
    // The current index can remain after the selection is cleared, so both are tested; -1 means no
    // row, and the key is then swallowed without a signal. Validity comes first because a view
    // without a model has no selection model.
    const int row = currentIndex().isValid() && selectionModel()->isRowSelected(currentIndex().row())
                        ? currentIndex().row()
                        : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0)
            emit playRequested(row);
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

// Two file URLs and one web URL give two paths. Null data or no URLs gives an empty list, which
// the drag handlers take as a refusal.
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

void PlaylistTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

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
