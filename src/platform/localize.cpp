/*
 * Looks up shown texts by key in tables embedded in the program. install() swaps the set of loaded
 * translators, which installed() keeps alive between calls, and both text() forms then ask Qt,
 * which searches those translators.
 */
#include "platform/localize.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {
std::vector<std::unique_ptr<QTranslator>> &installed()
{
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}
} // namespace

void Localize::install(const QLocale &locale)
{
    auto &list = installed();
    for (auto &t : list)
        QCoreApplication::removeTranslator(t.get());
    list.clear();

    // Each area has its own table (AREA_LANG.qm); take the locale's where there is one.
    const QString lang = locale.name().startsWith(QLatin1String("zh")) ? QStringLiteral("zh_CN") : QStringLiteral("en");
    // A locale named zh_TW picks zh_CN and so the files matching *_zh_CN.qm, while de_DE picks en.
    const QDir dir(QStringLiteral(":/i18n"));
    const QStringList files = dir.entryList({QStringLiteral("*_") + lang + QStringLiteral(".qm")}, QDir::Files);
    for (const QString &file : files) {
        auto t = std::make_unique<QTranslator>();
        // A table that fails to load or install is not moved into the list, so it is destroyed at
        // the end of this pass.
        if (t->load(dir.filePath(file)) && QCoreApplication::installTranslator(t.get()))
            list.push_back(std::move(t));
    }
}

QString Localize::text(const char *key)
{
    const QString found = QCoreApplication::translate("Localizable", key);
    return found.isEmpty() ? QString::fromUtf8(key) : found;
}

QString Localize::text(const QString &key)
{
    return text(key.toUtf8().constData());
}
