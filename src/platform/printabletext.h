#pragma once

#include <QByteArray>
#include <QString>

// Text from outside (a device's play-list, a search answer, a Wi-Fi name, a file name) made safe
// for a terminal and for one line of a log: control characters, which a terminal would act on and
// which would break a line, are written as escapes (\t, \n, \r, \xHH for the other C0 characters
// and DEL, \u00HH for C1), and a backslash as \\, so that every escape can be told from the same
// characters in a name. Everything else stays as it is; text without any of these comes back
// unchanged (and uncopied).
QString printableText(const QString &text);

// The same for bytes that need not be UTF-8, such as a file name as the system gives it: what is
// valid UTF-8 is written as printableText writes it, every other byte as \xHH (which no control
// character of the text can be, since those are all below \x80).
QString printableBytes(const QByteArray &bytes);
