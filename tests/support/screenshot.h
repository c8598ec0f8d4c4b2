#pragma once

#include <QColor>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <optional>

// What a person sees of a real window: its pixels, read with ImageMagick's `import`, and the
// WCAG 2.1 contrast between two of them.

// The window's content as drawn on the X display of `env`; a null image when it cannot be read.
QImage screenshot(const QProcessEnvironment& env, const QString& window_id);

// WCAG 2.1 contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast(QColor a, QColor b);

// The first y from `from` in steps of `step` (+1 down, -1 up) at column x whose pixel meets `test`.
std::optional<int> find_y(const QImage& image, int x, int from, int step,
                          const std::function<bool(QColor)>& test);

// The first x from `from` in steps of `step` in row y whose pixel meets `test`.
std::optional<int> find_x(const QImage& image, int y, int from, int step,
                          const std::function<bool(QColor)>& test);

// A run of rows at column x that all have one colour, at least `min_height` tall: a flat fill.
struct Band {
    int top = 0;
    int bottom = 0;
    QColor colour;
};
std::vector<Band> flat_bands(const QImage& image, int x, int min_height);

// The lightest and darkest pixels in a rectangle, by relative luminance.
QColor lightest(const QImage& image, const QRect& area);
QColor darkest(const QImage& image, const QRect& area);
