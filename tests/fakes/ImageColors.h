#pragma once

#include <QColor>
#include <QImage>

// The colour most fully opaque pixels of a picture have; Qt::transparent when none is opaque.
QColor mainColor(const QImage& picture);
