#pragma once

#include <QValidator>

// Lets an edit through only when the field's whole new text is empty or reads completely as one
// decimal integer the way a plain scanner reads one: optional blanks, an optional sign, digits, and
// nothing but blanks after them. It never proposes a replacement.
class IntegerFormatter : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
    static bool isPartialStringValid(const QString &text);

    qint64 maxLength = 0; // kept for callers that set it; the check does not use it
};
