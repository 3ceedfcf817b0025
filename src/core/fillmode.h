#pragma once

#include <QString>

#include <optional>

// How a picture or video that is not square fills the display's square frame.
//   Stretch  the whole picture, pulled to the square (what the device's own tools do; the default)
//   Fill     the middle of the picture, cut to a square, so nothing is distorted and the edges go
//   Fit      the whole picture, undistorted, with black bars where it does not reach the square
enum class FillMode { Stretch, Fill, Fit };

namespace FillModes {

inline constexpr FillMode kDefault = FillMode::Stretch;

// The word a setting stores for a mode: "stretch", "fill", "fit". Words, not numbers, so that a
// stored value keeps its meaning if modes are added.
inline QString name(FillMode mode)
{
    switch (mode) {
    case FillMode::Fill:
        return QStringLiteral("fill");
    case FillMode::Fit:
        return QStringLiteral("fit");
    case FillMode::Stretch:
        break;
    }
    return QStringLiteral("stretch");
}

// Nothing for a word that names no mode.
inline std::optional<FillMode> fromName(const QString &word)
{
    for (FillMode mode : {FillMode::Stretch, FillMode::Fill, FillMode::Fit}) {
        if (word == name(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace FillModes
