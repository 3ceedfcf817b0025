#pragma once

// Reaching a window's controls by their object names: the screens keep their forms to themselves,
// and a test asks for a control as a person finds it, by what it is and where it is (header only,
// for widget tests).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>

#include <source_location>

// The one control of type T named `name` under `root`. A name that is not there, or that is there
// more than once under `root` (ask under the view that holds it then), stops the test with a
// message that says which.
template <class T>
T *child(const QObject *root, const char *name, std::source_location at = std::source_location::current())
{
    const QList<T *> found = root ? root->findChildren<T *>(QString::fromLatin1(name)) : QList<T *>();
    if (found.size() != 1)
        qFatal("%s:%u: %lld controls of class %s named \"%s\" under %s (one was asked for)", at.file_name(),
               unsigned(at.line()), qlonglong(found.size()), T::staticMetaObject.className(), name,
               root ? root->metaObject()->className() : "nothing");
    return found.first();
}
