#include "app/box_icons.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/theme.h"

namespace {

// The badge of a button: OK in the Save button's green, Cancel in a neutral grey, so that neither
// reads as the error badge's red.
constexpr char kColourNeutral[] = "#6b7280";

QColor badge_colour(QStyle::StandardPixmap kind) {
    switch (kind) {
        case QStyle::SP_MessageBoxCritical:
            return QColor(kColourRed);
        case QStyle::SP_DialogOkButton:
            return QColor(kColourGreen);
        case QStyle::SP_DialogCancelButton:
            return QColor(kColourNeutral);
        default:
            return QColor(kColourAccent);
    }
}

// A white mark on a coloured badge: a circle, or for warnings a triangle with rounded corners.
void draw_badge(QPainter& p, const QRectF& r, QStyle::StandardPixmap kind) {
    const qreal s = r.width();
    if (kind == QStyle::SP_MessageBoxWarning) {
        p.setBrush(QColor(kColourOrange));
        QPainterPath triangle;
        triangle.moveTo(r.left() + s * 0.5, r.top() + s * 0.06);
        triangle.lineTo(r.left() + s * 0.97, r.top() + s * 0.9);
        triangle.lineTo(r.left() + s * 0.03, r.top() + s * 0.9);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(kColourOrange), s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(triangle);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(badge_colour(kind));
        p.drawEllipse(r.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02));
    }
}

void draw_mark(QPainter& p, const QRectF& r, QStyle::StandardPixmap kind) {
    const qreal s = r.width();
    const QPointF c = r.center();
    p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::white);
    switch (kind) {
        case QStyle::SP_MessageBoxInformation:
            p.drawLine(QPointF(c.x(), c.y() - s * 0.05), QPointF(c.x(), c.y() + s * 0.25));
            p.drawPoint(QPointF(c.x(), c.y() - s * 0.24));
            break;
        case QStyle::SP_MessageBoxWarning:
            p.drawLine(QPointF(c.x(), r.top() + s * 0.36), QPointF(c.x(), r.top() + s * 0.62));
            p.drawPoint(QPointF(c.x(), r.top() + s * 0.77));
            break;
        case QStyle::SP_DialogOkButton: {
            // A tick, heavier than the box marks: the button icons are small.
            p.setPen(QPen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(c + QPointF(-s * 0.22, s * 0.01));
            tick.lineTo(c + QPointF(-s * 0.06, s * 0.17));
            tick.lineTo(c + QPointF(s * 0.23, -s * 0.15));
            p.drawPath(tick);
            break;
        }
        case QStyle::SP_DialogCancelButton:
        case QStyle::SP_MessageBoxCritical: {
            if (kind == QStyle::SP_DialogCancelButton) {
                p.setPen(QPen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap));
            }
            const qreal d = s * 0.17;
            p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
            p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
            break;
        }
        default: {  // the question mark, from the font's outline
            QFont font;
            font.setBold(true);
            font.setPixelSize(qMax(1, qRound(s * 0.62)));
            p.setFont(font);
            p.drawText(r, Qt::AlignCenter, "?");
            break;
        }
    }
}

class BoxIconEngine : public QIconEngine {
public:
    explicit BoxIconEngine(QStyle::StandardPixmap kind) : kind_(kind) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = qMin(rect.width(), rect.height());
        const QRectF square(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0,
                            side, side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        draw_badge(*painter, square, kind_);
        draw_mark(*painter, square, kind_);
        painter->restore();
    }

    // Asked for in device pixels: a high-density screen gets a pixmap drawn at its full resolution.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new BoxIconEngine(kind_); }

private:
    QStyle::StandardPixmap kind_;
};

}  // namespace

QIcon box_icon(QStyle::StandardPixmap kind) {
    switch (kind) {
        case QStyle::SP_MessageBoxInformation:
        case QStyle::SP_MessageBoxWarning:
        case QStyle::SP_MessageBoxCritical:
        case QStyle::SP_MessageBoxQuestion:
        case QStyle::SP_DialogOkButton:
        case QStyle::SP_DialogCancelButton:
            return QIcon(new BoxIconEngine(kind));
        default:
            return {};
    }
}
