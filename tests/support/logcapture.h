#pragma once

#include <QString>
#include <QStringList>

// Captures every Log::line while it lives; restores the previous sink afterwards.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    int count(const QString &line) const { return int(lines().count(line)); }
    void clear();

private:
    struct Shared;
    Shared *m_shared;
};
