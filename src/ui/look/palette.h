#pragma once

#include <QColor>

// The window's colours, all sRGB. Every widget takes its colours from here, not from literals.
namespace Palette {
inline const QColor kMenuBackground{48, 51, 68};     // menu column and playback bar
inline const QColor kContentBackground{43, 45, 60};  // content area and status text area
inline const QColor kInfoBackground{36, 38, 51};     // the info bar on top
inline const QColor kDialogBackground{52, 58, 77};   // dialogs and the drop-down's list
inline const QColor kFieldBackground{48, 51, 68};    // text fields, drop-downs, timer cells
inline const QColor kSeparator{59, 61, 76};          // divider lines
inline const QColor kCellText{207, 208, 210};        // texts of the play-list rows
inline const QColor kHover{17, 108, 214};            // hovered row of a list, focus, accents
inline const QColor kText{255, 255, 255};            // titles and labels
inline const QColor kDimText{150, 153, 168};         // captions and hints
inline const QColor kMenuChecked{62, 66, 86};        // the menu button of the screen shown
inline const QColor kMenuFocus{30, 62, 110};         // the menu button that has the keyboard focus
inline const QColor kSwitchOff{78, 82, 104};         // the track of a switch that is off
inline const QColor kSliderTrack{255, 255, 255, 90}; // the part of a slider's bar beyond its value
} // namespace Palette
