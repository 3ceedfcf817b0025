/*
 * Holds the play-list in one list, m_entries, and presents it to views as a flat table. List text
 * is parsed into rows, edited row by row, and written out again by getListString() in the current
 * row order. Moves, removals and count changes check the row before touching the list, and views
 * hear of a change through Qt's begin and end calls or dataChanged. Row numbers are not stored but
 * worked out from the position, so a move or a removal must also announce the number column.
 */
#include "upload/playlistmodel.h"

#include "control/devicelimits.h"
#include "upload/playlisttext.h"

#include <limits>

PlaylistModel::PlaylistModel(QObject *parent) : QAbstractTableModel(parent) {}

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    // Qt asks this for cells too; answering 0 under a valid parent keeps the table from looking
    // like a tree.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int PlaylistModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    // This also turns down an index of another model or one past the current rows, so the at()
    // below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const fileInfo &entry = m_entries.at(index.row());
    const int column = index.column();
    switch (role) {
    case MediaTypeRole:
        return entry.fileType;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // What a screen reader says is what the row shows, the count and the button named.
        const bool spoken = role == Qt::AccessibleTextRole;
        switch (column) {
        case ColIndex:
            return QString::number(index.row() + 1);
        case ColName:
            return entry.fileName;
        case ColSize:
            return entry.fileSize;
        case ColTimes:
            return spoken ? tr("count %1").arg(entry.fileTimes) : entry.fileTimes;
        case ColDelete:
            return spoken ? tr("Delete") : QString();
        default:
            return spoken ? QVariant() : QVariant(QString());
        }
    }
    case Qt::ToolTipRole:
        // The cell may be too narrow for a long name.
        return column == ColName ? QVariant(entry.fileName) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable a view opens no editor on a cell; play counts change through
    // setTimes().
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void PlaylistModel::analyzeListString(const std::optional<QString> &text)
{
    // Parsing into a local list first lets views see a single reset instead of half-read rows.
    QList<fileInfo> entries;
    PlaylistText::analyzeListString(text, entries);
    setEntries(entries);
}

void PlaylistModel::setEntries(const QList<fileInfo> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

std::optional<fileInfo> PlaylistModel::entryAt(qsizetype row) const
{
    if (row < 0 || row >= m_entries.size())
        return std::nullopt;
    return m_entries.at(row);
}

bool PlaylistModel::moveUp(qsizetype row)
{
    if (!DeviceLimits::canMoveUp(row, m_entries.size()))
        return false;
    return move(row, row - 1);
}

bool PlaylistModel::moveDown(qsizetype row)
{
    if (!DeviceLimits::canMoveDown(row, m_entries.size()))
        return false;
    return move(row, row + 1);
}

bool PlaylistModel::move(qsizetype from, qsizetype to)
{
    // Qt names the row before which the moved row lands: one further when it moves down.
    const int destination = int(to > from ? to + 1 : to);
    // Moving row 2 down to 3 names destination 4. Naming 3 would mean the place the row already
    // has, which Qt refuses.
    if (!beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), destination))
        return false;
    // QList::move() takes the final position, so it gets `to` and not the destination computed for
    // Qt.
    m_entries.move(from, to);
    endMoveRows();
    const int first = int(qMin(from, to));
    const int last = int(qMax(from, to));
    // The moved rows take their contents along, but their numbers depend on position; the two
    // neighbours have swapped theirs.
    emit dataChanged(index(first, ColIndex), index(last, ColIndex), {Qt::DisplayRole, Qt::AccessibleTextRole});
    return true;
}

std::optional<qint64> PlaylistModel::setTimes(qsizetype row, qint64 times)
{
    if (row < 0 || row >= m_entries.size())
        return std::nullopt;
    // Clamping comes before storing, so the row and the returned value agree: 250 is kept and
    // returned as 100.
    const qint64 stored = DeviceLimits::kPlayCount.clamp(times);
    m_entries[row].fileTimes = QString::number(stored);
    const QModelIndex cell = index(int(row), ColTimes);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::AccessibleTextRole});
    return stored;
}

qint64 PlaylistModel::playCountFromInput(const QString &text)
{
    // As a number field reads it: blanks, an optional sign, then digits up to the first other
    // character. A number too large for 64 bits saturates, which the clamp then brings into range.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // The test comes before the multiplication because signed overflow is undefined. Once the
        // value has reached the maximum, each further digit leaves it there.
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    // The value is between 0 and the maximum, so negating it cannot overflow. "12abc" gives 12,
    // and "-5" becomes -1 through the clamp.
    return DeviceLimits::kPlayCount.clamp(negative ? -value : value);
}

bool PlaylistModel::removeAt(qsizetype row)
{
    if (row < 0 || row >= m_entries.size())
        return false;
    beginRemoveRows(QModelIndex(), int(row), int(row));
    m_entries.removeAt(row);
    endRemoveRows();
    // Announced after endRemoveRows(), when index() goes by the new row count. Removing row 1 of 4
    // renumbers rows 1 and 2.
    renumberFrom(row);
    return true;
}

void PlaylistModel::append(const fileInfo &entry)
{
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    endInsertRows();
}

void PlaylistModel::clear()
{
    // A list that is already empty is left without a reset, which would make views drop their
    // state for nothing.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

QString PlaylistModel::getListString() const
{
    return PlaylistText::getListString(m_entries);
}

void PlaylistModel::renumberFrom(qsizetype from)
{
    // After the last row is removed, `from` equals the size: no row needs a new number, and the
    // range below would end before it starts.
    if (from >= m_entries.size())
        return;
    emit dataChanged(index(int(from), ColIndex), index(int(m_entries.size() - 1), ColIndex),
                     {Qt::DisplayRole, Qt::AccessibleTextRole});
}
