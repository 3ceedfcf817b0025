#pragma once

#include <QStringList>
#include <QTableView>

class PlaylistModel;

// The play-list table: whole rows selected one at a time, Enter plays the selected row and Delete
// deletes it, and files dropped on it from a file manager start an upload.
class PlaylistTableView : public QTableView
{
    Q_OBJECT
public:
    explicit PlaylistTableView(QWidget *parent = nullptr);

    // Shows the play-list's rows, drawn by `cell`, under column captions of the table's own.
    void setPlaylist(PlaylistModel *model, QAbstractItemDelegate *cell);

    // The local files among dropped or offered locations.
    static QStringList localFiles(const QMimeData *mime);

signals:
    void playRequested(int row);
    void deleteRequested(int row);
    void filesDropped(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
