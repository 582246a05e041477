// Drawings kept as pictures between frames. Qt's raster engine fills and strokes an antialiased
// shape in time that grows with its area (a card's frame took a quarter of a millisecond) and a
// chart takes half a millisecond to draw; a picture costs a few blits.
#pragma once

#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <functional>

class QPainter;

namespace orvel::ui {

// Draws what `paint` draws for the rectangle `r` (the painter's coordinates), for a shape whose
// curves lie within `corner` of r's corners, whose sides are straight between them and which
// draws at most `outside` beyond r (half a centred stroke): from a
// picture of the same shape a few dozen pixels across, drawn where r's edges fall within their
// pixels, its corners copied and its sides and middle stretched. `look` tells apart all else
// that changes the picture (shape, colour, line width). False, with nothing drawn, where the
// result would not be the same: a rotated painter, another composition mode, a shape too small.
// With `only` (device pixels), the pieces that miss it are left out.
bool drawFromPieces(QPainter& p, const QRectF& r, qreal corner, qreal outside, std::uint64_t look,
                    const std::function<void(QPainter&, const QRectF&)>& paint,
                    const QRegion* only = nullptr);

// Draws what `paint` draws for `r` from a picture of it made the first time, drawn where r's
// edges fall within their pixels: for a drawing costly to paint that comes back unchanged
// (a chart); `look` tells its drawings apart, `outside` how far it reaches beyond r. False, with
// nothing drawn, for a rotated painter or another composition mode.
bool drawThroughPicture(QPainter& p, const QRectF& r, qreal outside, std::uint64_t look,
                        const std::function<void(QPainter&, const QRectF&)>& paint);

// The world transform under which the painter's coordinates are its device's pixels: what the
// world and view transforms leave to the device (its pixel ratio, the offset of a widget within
// its window) undone too.
QTransform devicePixels(const QPainter& p);

// The pictures are kept until this; a closed panel needs none.
void releasePictures();

}  // namespace orvel::ui
