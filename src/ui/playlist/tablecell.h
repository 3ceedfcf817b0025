#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

class QAbstractItemView;

// The look of one play-list row: its number, the type icon, name, size and play count in light
// grey, a delete button at the end and a separator line under it, 54 points high. The selection
// shows as the row's background; the cell's own look stays the same.
class TableCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 54;

    explicit TableCell(QObject *parent = nullptr);

    // Chooses the second look (blue texts and icon); the play-list screen keeps it off.
    bool isPlaying = false;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The button was let go (anywhere), or the pointer `left` the table: it is lit no longer.
    void pointerGone(QAbstractItemView *view, bool left);

    // Where the delete button sits in its cell.
    static QRect deleteButtonRect(const QRect &cell);

signals:
    void deleteClicked(int row);

private:
    const QPixmap &icon(const QString &name, int side, qreal dpr) const;

    mutable QHash<QString, QPixmap> m_icons;
    QPersistentModelIndex m_hoveredDelete;
    QPersistentModelIndex m_pressedDelete;
};
