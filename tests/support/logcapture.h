#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
    // Called with every line as it is written (outside the capture's lock), for a test that has to
    // act at a given moment, such as the third connection attempt.
    void setHook(std::function<void(const QString &)> hook);

private:
    struct Shared;
    Shared *m_shared;
};
