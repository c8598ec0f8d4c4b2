#include "support/screenshot.h"

#include <QProcess>
#include <QRect>
#include <cmath>

namespace {

double luminance(QColor c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor extreme(const QImage& image, const QRect& area, bool want_lightest) {
    QColor best;
    double best_l = want_lightest ? -1 : 2;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double l = luminance(c);
            if (want_lightest ? l > best_l : l < best_l) {
                best_l = l;
                best = c;
            }
        }
    }
    return best;
}

}  // namespace

QImage screenshot(const QProcessEnvironment& env, const QString& window_id) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("import", {"-window", window_id, "png:-"});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<int> find_y(const QImage& image, int x, int from, int step,
                          const std::function<bool(QColor)>& test) {
    for (int y = from; y >= 0 && y < image.height(); y += step) {
        if (test(image.pixelColor(x, y))) {
            return y;
        }
    }
    return std::nullopt;
}

std::optional<int> find_x(const QImage& image, int y, int from, int step,
                          const std::function<bool(QColor)>& test) {
    for (int x = from; x >= 0 && x < image.width(); x += step) {
        if (test(image.pixelColor(x, y))) {
            return x;
        }
    }
    return std::nullopt;
}

std::vector<Band> flat_bands(const QImage& image, int x, int min_height) {
    std::vector<Band> out;
    int top = 0;
    for (int y = 1; y <= image.height(); ++y) {
        if (y < image.height() && image.pixel(x, y) == image.pixel(x, top)) {
            continue;
        }
        if (y - top >= min_height) {
            out.push_back({top, y - 1, image.pixelColor(x, top)});
        }
        top = y;
    }
    return out;
}

QColor lightest(const QImage& image, const QRect& area) {
    return extreme(image, area, true);
}

QColor darkest(const QImage& image, const QRect& area) {
    return extreme(image, area, false);
}
