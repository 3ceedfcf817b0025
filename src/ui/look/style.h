#pragma once

#include <QString>

// The program's dark look as one style sheet, built from the palette. The main window and each
// dialog (top-level windows of their own) apply it; everything inside inherits it.
namespace Style {
QString sheet();
}
