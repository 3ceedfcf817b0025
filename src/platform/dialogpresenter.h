#pragma once

#include <QString>
#include <QtGlobal>

// The three kinds of modal dialog the program shows.
enum DialogType : qint64 {
    InfoDialog = 1,   // message, OK
    InputDialog = 2,  // message, text field, OK, Cancel
    EnsureDialog = 3, // message, OK, Cancel
};

// What an input dialog's field is for: its name for a screen reader, and whether what is typed is
// a secret that the field must hide.
struct DialogInput
{
    QString accessibleName;
    bool secret = false;
};

// The dialog that is shown (or was shown last). `getInput` is what the text field of an input
// dialog holds; the presenter fills it in when the dialog closes.
class ShownDialog
{
public:
    ShownDialog(qint64 type, const QString &info, const DialogInput &input = {})
        : m_type(type), m_info(info), m_inputSpec(input)
    {}

    qint64 type() const { return m_type; }
    QString info() const { return m_info; }
    const DialogInput &inputSpec() const { return m_inputSpec; }
    QString getInput() const { return m_input; }
    void setInput(const QString &input) { m_input = input; }

private:
    qint64 m_type;
    QString m_info;
    DialogInput m_inputSpec;
    QString m_input;
};

// Shows a dialog modally and returns once it is closed. The application installs the one that opens
// windows, the command-line tool one that prints, tests one that answers from a script.
class DialogPresenter
{
public:
    enum class Button { OK, Cancel };

    virtual ~DialogPresenter() = default;
    virtual Button present(ShownDialog &dialog) = 0;
};
