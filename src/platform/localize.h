#pragma once

#include <QString>

class QLocale;

// The localised string table: every text a person sees is looked up by key. A key missing from the
// table shows as the key itself.
class Localize
{
public:
    // Loads the embedded tables for the locale (English when the locale has none).
    static void install(const QLocale &locale);
    static QString text(const char *key);
    static QString text(const QString &key);
};
