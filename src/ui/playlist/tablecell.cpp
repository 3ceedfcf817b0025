/*
 * Draws the cells of the play-list table and turns a click on a row's delete button into the
 * deleteClicked signal. One object serves the whole table, so the lit button is remembered as a
 * model index: one for hover, one for press. editorEvent moves those indexes as the mouse acts and
 * asks the view to repaint the cells concerned; paint then compares them with the cell it is
 * drawing. Drawing and hit testing share deleteButtonRect, so the area that lights up is the area
 * that reacts.
 */
#include "ui/playlist/tablecell.h"

#include "ui/look/images.h"
#include "ui/look/palette.h"
#include "upload/playlistmodel.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

TableCell::TableCell(QObject *parent) : QStyledItemDelegate(parent) {}

// QRect::center rounds down for an even width, hence the + 1. In a cell covering x 0 to 99 the
// centre is 49, so the button starts at 49 - 17 + 1 = 33 and ends at 66, with 33 pixels free on
// both sides.
QRect TableCell::deleteButtonRect(const QRect &cell)
{
    const int side = 34;
    return QRect(cell.center().x() - side / 2 + 1, cell.center().y() - side / 2 + 1, side, side);
}

const QPixmap &TableCell::icon(const QString &name, int side, qreal dpr) const
{
    // Drawn once per size: a long list repaints often while it scrolls.
    const QString key = QStringLiteral("%1@%2x%3").arg(name).arg(side).arg(dpr);
    // The pixel ratio is part of the key, so screens of different scale get separate pixmaps.
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        it = m_icons.insert(key, Images::pixmap(name, QSize(side, side), dpr));
    return *it;
}

void TableCell::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // Pen, brush and render hint change below; the painter is shared with the cells drawn next, so
    // restore must be reached on every path.
    p->save();
    p->fillRect(r, selected ? Palette::kMenuChecked : Palette::kContentBackground);
    // The separator under the row.
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Palette::kSeparator);

    // isPlaying is taken as it stands and not worked out from index, so it must already suit this
    // row when paint is called.
    const QColor text = isPlaying ? Palette::kHover : Palette::kCellText;
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QString display = index.data(Qt::DisplayRole).toString();
    switch (index.column()) {
    case PlaylistModel::ColIndex:
        p->setPen(Palette::kDimText);
        p->drawText(r, Qt::AlignCenter, display);
        break;
    case PlaylistModel::ColType: {
        const QPixmap &pm =
            icon(isPlaying ? QStringLiteral("ShowListView_itemSelect") : QStringLiteral("ShowListView_itemUnSelect"),
                 26, dpr);
        p->drawPixmap(r.center().x() - 13 + 1, r.center().y() - 13 + 1, pm);
        break;
    }
    case PlaylistModel::ColName: {
        p->setPen(text);
        const QRect inner = r.adjusted(8, 0, -8, 0);
        // Outside text, drawn as plain text and cut with an ellipsis when it does not fit.
        p->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(display, Qt::ElideMiddle, inner.width()));
        break;
    }
    case PlaylistModel::ColSize:
    case PlaylistModel::ColTimes:
        p->setPen(text);
        p->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, display);
        break;
    case PlaylistModel::ColDelete: {
        const QRect b = deleteButtonRect(r);
        // An unset index is invalid and equals no real cell, so nothing is lit by default. When
        // both match, the pressed colour wins.
        const bool hovered = m_hoveredDelete == index;
        const bool pressed = m_pressedDelete == index;
        if (hovered || pressed) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(pressed ? Palette::kHover : Palette::kSeparator);
            p->drawRoundedRect(b, 6, 6);
        }
        const QPixmap &pm = icon(QStringLiteral("ShowListView_delete"), 22, dpr);
        p->drawPixmap(b.center().x() - 11 + 1, b.center().y() - 11 + 1, pm);
        break;
    }
    default:
        break;
    }
    p->restore();
}

QSize TableCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(kRowHeight);
    return s;
}

bool TableCell::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                            const QModelIndex &index)
{
    auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
    const auto repaint = [view](const QModelIndex &i) {
        if (view && i.isValid())
            view->viewport()->update(view->visualRect(i));
    };
    const bool inDelete = index.column() == PlaylistModel::ColDelete;
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    // True only for a mouse event, which is why the cases below may use mouse once onButton holds.
    const bool onButton = inDelete && mouse && deleteButtonRect(option.rect).contains(mouse->position().toPoint());
    // The button's hover and press are followed over every cell, so a pointer that leaves it by
    // another cell leaves nothing lit behind.
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPersistentModelIndex before = m_hoveredDelete;
        m_hoveredDelete = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        // Moves within one button change nothing and cost no repaint; going from one row's button
        // to another's repaints both.
        if (before != m_hoveredDelete) {
            repaint(before);
            repaint(index);
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const QPersistentModelIndex before = m_pressedDelete;
        m_pressedDelete =
            onButton && mouse->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        repaint(before);
        repaint(index);
        break;
    }
    case QEvent::MouseButtonRelease: {
        // Press and release must fall on the same button: pressed on row 3 and released on row 5,
        // nothing is deleted.
        const bool hit = onButton && m_pressedDelete == index && mouse->button() == Qt::LeftButton;
        const QPersistentModelIndex pressed = m_pressedDelete;
        // Cleared before the signal goes out, because the receiver may open a dialog and the
        // button must not stay pressed behind it.
        m_pressedDelete = QPersistentModelIndex();
        repaint(pressed);
        if (hit) {
            emit deleteClicked(index.row());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double-click on the delete button plays nothing.
        if (onButton)
            return true;
        break;
    default:
        break;
    }
    return inDelete ? false : QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Drops the press, and the hover too when left is true. Each cell is repainted before its index is
// reset, since the index is what locates it; without a view the state is still cleared.
void TableCell::pointerGone(QAbstractItemView *view, bool left)
{
    const auto forget = [view](QPersistentModelIndex &i) {
        if (i.isValid() && view)
            view->viewport()->update(view->visualRect(i));
        i = QPersistentModelIndex();
    };
    forget(m_pressedDelete);
    if (left)
        forget(m_hoveredDelete);
}
