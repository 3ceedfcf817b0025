/*
 * Builds the ffmpeg filter text for a mode and a side, and wraps the same text as arguments for a
 * conversion, so a still and a conversion frame the picture alike.
 */
#include "upload/fillfilter.h"

namespace FillFilter {

QString filter(FillMode mode, int side)
{
    const QString s = QString::number(side);
    // The comma inside min() is escaped: unescaped it would end the filter in ffmpeg's filter graph.
    const QString squarePixels = QStringLiteral("scale=iw*sar:ih,setsar=1,");
    switch (mode) {
    case FillMode::Fill:
        return squarePixels + QStringLiteral("crop=min(iw\\,ih):min(iw\\,ih),scale=%1:%1,setsar=1").arg(s);
    case FillMode::Fit:
        // With side 64, a 1920x1080 frame is scaled to 64x36, and the pad adds (64-36)/2 = 14
        // black rows above and below.
        return squarePixels + QStringLiteral("scale=%1:%1:force_original_aspect_ratio=decrease:force_divisible_by=2,"
                                             "pad=%1:%1:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1")
                                  .arg(s);
    case FillMode::Stretch:
        break;
    }
    return QStringLiteral("scale=%1:%1,setsar=1").arg(s);
}

QStringList conversionArguments(FillMode mode, int side)
{
    if (mode == FillMode::Stretch)
        return {};
    return {QStringLiteral("-vf"), filter(mode, side)};
}

} // namespace FillFilter
