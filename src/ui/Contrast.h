#pragma once

#include <QColor>

// Colours chosen for legibility against what they are drawn on (WCAG's contrast ratio).
namespace Contrast {
// From 1 (the same) to 21 (black on white).
double ratio(const QColor& a, const QColor& b);
// The red of destructive actions and errors that reads on this background: the deepest red
// with a contrast of at least 4.5 : 1, else the one with the most.
QColor destructiveRed(const QColor& background);
} // namespace Contrast
