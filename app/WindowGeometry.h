#pragma once

#include <QRect>
#include <QSize>

#include <cmath>

// The window's layout is drawn up in twips; 15 twips make one logical pixel,
// and Qt's device pixel ratio scales that for other screen densities.
namespace WindowGeometry {

constexpr double TwipsPerPixel = 15.0;

inline int pixels(int twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

inline QRect fromTwips(int left, int top, int width, int height)
{
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

inline QSize sizeFromTwips(int width, int height)
{
    return {pixels(width), pixels(height)};
}

} // namespace WindowGeometry
