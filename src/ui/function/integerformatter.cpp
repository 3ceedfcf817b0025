/*
 * Decides whether an edit may stand by matching the field's whole text against one pattern.
 */
#include "ui/function/integerformatter.h"

#include <QRegularExpression>

bool IntegerFormatter::isPartialStringValid(const QString &text)
{
    if (text.isEmpty())
        return true;
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    return integer.match(text).hasMatch();
}

QValidator::State IntegerFormatter::validate(QString &input, int &) const
{
    // Without an Intermediate state, a lone minus sign is refused.
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
