/*
 * Keeps the recent messages as a flat Qt list model with the newest at row 0. add either refreshes
 * row 0 for a repeat or makes room at the end and inserts a new row 0; data builds the texts a
 * view shows. Every change to the list is announced through the model's signals, which attached
 * views need to stay in step.
 */
#include "core/messagehistory.h"

#include "platform/localize.h"
#include "platform/printabletext.h"

#include <QLocale>

MessageHistory::MessageHistory(QObject *parent)
    : QAbstractListModel(parent), m_clock([] { return QDateTime::currentDateTime(); })
{}

void MessageHistory::setClock(Clock clock)
{
    // add calls the clock without testing it, so it must not be an empty function.
    m_clock = std::move(clock);
}

void MessageHistory::add(const QString &text)
{
    if (text.isEmpty())
        return;
    const QDateTime now = m_clock();
    // Only the newest row is compared: A, A is one row with count 2, while A, B, A is three rows.
    if (!m_messages.isEmpty() && m_messages.first().text == text) {
        Message &newest = m_messages.first();
        newest.time = now;
        ++newest.count;
        const QModelIndex row = index(0);
        emit dataChanged(row, row);
        return;
    }
    // Room is made before the insertion, so the model never exceeds kLimit: with 50 rows, row 49
    // goes, 49 stay and the new one makes 50.
    if (m_messages.size() >= kLimit) {
        beginRemoveRows(QModelIndex(), kLimit - 1, int(m_messages.size()) - 1);
        m_messages.resize(kLimit - 1);
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    m_messages.prepend(Message{text, now, 1});
    endInsertRows();
}

void MessageHistory::clear()
{
    // Resetting an empty model would make views drop their state for nothing.
    if (m_messages.isEmpty())
        return;
    beginResetModel();
    m_messages.clear();
    endResetModel();
}

QString MessageHistory::latest() const
{
    return m_messages.isEmpty() ? QString() : m_messages.first().text;
}

int MessageHistory::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageHistory::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current size, as an index kept from before a removal may lie
    // past the end.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_messages.size() || index.column() != 0)
        return QVariant();
    const Message &m = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Text and count go in with one arg call, so a "%2" inside a message is not taken for a
        // place marker.
        QString text = printableText(m.text);
        if (m.count > 1)
            text = Localize::text("txt_MessageRepeated").arg(text, QString::number(m.count));
        return Localize::text("txt_MessageAt").arg(m.time.toString(QStringLiteral("HH:mm:ss")), text);
    }
    case Qt::ToolTipRole:
        return QLocale().toString(m.time, QLocale::LongFormat);
    case TextRole:
        return m.text;
    case TimeRole:
        return m.time;
    case CountRole:
        return m.count;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> MessageHistory::roleNames() const
{
    // The base names stay in, so the standard roles can still be reached by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(TextRole, "text");
    names.insert(TimeRole, "time");
    names.insert(CountRole, "count");
    return names;
}
