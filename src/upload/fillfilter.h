#pragma once

#include "core/fillmode.h"

#include <QString>
#include <QStringList>

// The ffmpeg video filter that makes a side×side picture of any picture or video frame, in the
// way a FillMode says. Pure: text out, nothing runs.
//
//   Stretch  scale=S:S                     the whole picture, pulled to the square
//   Fill     crop=min(iw,ih):min(iw,ih),    the middle square (crop centres by default), then
//            scale=S:S                      scaled to the side
//   Fit      scale=S:S:force_original_     the whole picture, as large as fits, then padded with
//            aspect_ratio=decrease:...,     black to the square, centred
//            pad=S:S:(ow-iw)/2:(oh-ih)/2
//
// Fill and Fit first make the pixels square (a video may store its picture narrower than it is
// shown), so that the middle and the bars are where a person sees them. Every chain ends in square
// pixels (setsar=1).
namespace FillFilter {

// The whole chain, for a still (the preview, a thumbnail); `side` is even and above 0.
QString filter(FillMode mode, int side);

// What a conversion's argument list gets for a mode: nothing for Stretch, whose "-s SxS" already
// does exactly that (so today's argument list stays as it is), and "-vf" with the chain for the
// others (the "-s" beside it then finds the size already right).
QStringList conversionArguments(FillMode mode, int side);

} // namespace FillFilter
