#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// The messages the window's status line has shown, newest first, at most kLimit of them, each with
// the time it was shown. The status line keeps its text until the next message; this model is what
// the person opens from it to read the earlier ones, so that a result is never lost to a screen
// switch or to a message that came right after it.
//
// A message equal to the newest one is not listed again: its time moves on and its count goes up
// ("The volume is set." for every step of a slider is one row). An empty text is no message.
//
// Plain text only: TextRole gives the text as it was added; DisplayRole ("12:04:31  text", with
// "(3 times)" for a repeat) has its control characters escaped, and a view shows it with
// Qt::PlainText. The window adds each message as it shows it (on the main thread); the clock can
// be replaced for tests.
class MessageHistory : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kLimit = 50;
    enum Role {
        TextRole = Qt::UserRole + 1, // QString, as added
        TimeRole,                    // QDateTime of its last showing
        CountRole,                   // int, how many times in a row it was shown
    };
    using Clock = std::function<QDateTime()>;

    explicit MessageHistory(QObject *parent = nullptr);

    void setClock(Clock clock);
    void add(const QString &text);
    void clear();
    // The newest message; empty when none.
    QString latest() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Message
    {
        QString text;
        QDateTime time;
        int count = 1;
    };
    QList<Message> m_messages; // newest first
    Clock m_clock;
};
