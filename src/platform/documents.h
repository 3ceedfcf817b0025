#pragma once

#include <QString>

// The user's Documents folder, or the folder named by VELTRANE_DOCUMENTS, so that tests and the
// simulator never touch a person's own files.
class Documents
{
public:
    // The folder, created when missing; never ends in "/".
    static QString path();
};
