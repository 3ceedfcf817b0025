#pragma once

#include <optional>
#include <utility>

// A setting of the device as the program knows it: the value the device has confirmed, the value
// of the command on its way (if one is), and a newer value asked for meanwhile, which goes once the
// one on its way is confirmed. Pure bookkeeping: whoever owns it sends the commands.
//
//   reset(c)      loaded: c confirmed, nothing asked for; a command already on its way stays so,
//                 and its confirmation still counts
//   begin(v)      a command with v is on its way (anything asked for before is taken up by it)
//   moveTo(v)     asked for v without sending it: while a command is on its way, v goes next;
//                 otherwise it is only shown (a value that could not be sent)
//   confirm()     the value on its way is the device's now; returns what to send next: the value
//                 asked for meanwhile, if it differs from the new confirmed one. It stays asked for
//                 until begin() takes it or reset() / fail() drops it
//   fail()        nothing took effect: back to the confirmed value, nothing on its way or asked for
//
// shown() is what a control should show: the value asked for, else the one on its way, else the
// confirmed one.
template <typename T> class PendingValue
{
public:
    explicit PendingValue(T confirmed = {}) : m_confirmed(std::move(confirmed)) {}

    const T &confirmed() const { return m_confirmed; }
    bool sending() const { return m_sent.has_value(); }
    const std::optional<T> &sent() const { return m_sent; }
    const std::optional<T> &wanted() const { return m_wanted; }
    T shown() const
    {
        if (m_wanted)
            return *m_wanted;
        if (m_sent)
            return *m_sent;
        return m_confirmed;
    }

    void reset(T confirmed)
    {
        m_confirmed = std::move(confirmed);
        m_wanted.reset();
    }
    void begin(T value)
    {
        m_sent = std::move(value);
        m_wanted.reset();
    }
    void moveTo(T value) { m_wanted = std::move(value); }
    std::optional<T> confirm()
    {
        if (m_sent)
            m_confirmed = *std::exchange(m_sent, std::nullopt);
        if (m_wanted && !(*m_wanted == m_confirmed))
            return m_wanted;
        m_wanted.reset();
        return std::nullopt;
    }
    void fail()
    {
        m_sent.reset();
        m_wanted.reset();
    }

private:
    T m_confirmed;
    std::optional<T> m_sent;
    std::optional<T> m_wanted;
};
