#pragma once

#include "upload/fileinfo.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

// The device's play-list as a table: one row per entry of the list text, in play order. The
// play-list screen puts its view on it and the command-line tool edits through it, so both move
// rows and set play counts within the same bounds. Qt Core only.
//
// Every change goes through the model's own begin/end signals (a move is a move, a removal a
// removal), so a view redraws exactly what changed, at once.
class PlaylistModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        ColIndex = 0,  // "1" to "n"
        ColType = 1,   // no text; MediaTypeRole gives the entry's fileType
        ColName = 2,   // fileName
        ColSize = 3,   // fileSize
        ColTimes = 4,  // fileTimes
        ColDelete = 5, // no text; the window puts the row's delete button here
        ColumnCount = 6,
    };
    enum Role {
        MediaTypeRole = Qt::UserRole + 1, // qint64 MediaType of the row's entry, in every column
    };

    explicit PlaylistModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Replaces every row with the records of the list text, in one reset. An absent text (bytes
    // that were not UTF-8) leaves the list empty.
    void analyzeListString(const std::optional<QString> &text);
    // Replaces every row, in one reset.
    void setEntries(const QList<fileInfo> &entries);

    const QList<fileInfo> &entries() const { return m_entries; }
    qsizetype count() const { return m_entries.size(); }
    // The entry of a row; nothing for a row that is not on the list.
    std::optional<fileInfo> entryAt(qsizetype row) const;

    // Moves the row by one; false (and nothing changes) when it has no row above, or below, it.
    bool moveUp(qsizetype row);
    bool moveDown(qsizetype row);
    // Stores the play count, clamped to what the device takes (-1 to 100), and returns the value
    // stored; nothing for a row that is not on the list.
    std::optional<qint64> setTimes(qsizetype row, qint64 times);
    // A play count as a person types it: the leading decimal integer of the text (blanks and a
    // sign before it allowed; 0 when the text does not start with a number), clamped to -1 to 100.
    static qint64 playCountFromInput(const QString &text);

    // Removes the row; the rows after it are numbered anew. False for a row that is not on the list.
    bool removeAt(qsizetype row);
    void append(const fileInfo &entry);
    void clear();

    // The play-list text of the rows, in order: what a play-list send carries.
    QString getListString() const;

private:
    bool move(qsizetype from, qsizetype to);
    // The rows from..last have new numbers.
    void renumberFrom(qsizetype from);

    QList<fileInfo> m_entries;
};
