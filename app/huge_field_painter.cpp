#include "app/huge_field_painter.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "app/text.h"

namespace {

// What the field shows of its text, cut as a drawn value, with the characters Qt shows as spaces.
QString shown_beginning(const QLineEdit& field, const QStyleOptionFrame& option) {
    const QString cut = drawn_text(field.text());
    if (field.echoMode() == QLineEdit::NoEcho) {
        return {};
    }
    if (field.echoMode() != QLineEdit::Normal) {
        const int mask = field.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, &field);
        return QString(cut.size(), QChar(static_cast<char16_t>(mask)));
    }
    QString shown = cut;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QChar(' ');
        }
    }
    return shown;
}

QStyleOptionFrame frame_option(const QLineEdit& field) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.contentsRect();
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (field.isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    option.features = QStyleOptionFrame::None;
    return option;
}

void paint_cut(QLineEdit& field) {
    const QStyleOptionFrame option = frame_option(field);
    QPainter painter(&field);
    field.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &field);

    const QRect contents = field.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &field)
                               .marginsRemoved(field.textMargins());
    // Where Qt itself puts the line: 2 pixels in from the contents, centred in whole pixels.
    const QFontMetricsF metrics(field.font());
    const qreal left = contents.x() + 2;
    const qreal top = contents.y() + (contents.height() - QFontMetrics(field.font()).height() + 1) / 2;
    const qreal baseline = top + metrics.ascent();
    const QString shown = shown_beginning(field, option);
    auto x_of = [&](qsizetype position) {
        return left + metrics.horizontalAdvance(shown.left(std::min(position, shown.size())));
    };
    painter.setClipRect(contents);
    painter.setPen(field.palette().color(QPalette::Text));
    painter.drawText(QPointF(left, baseline), shown);

    if (field.hasSelectedText() && field.selectionStart() < shown.size()) {
        const qsizetype start = field.selectionStart();
        const QRectF selected(QPointF(x_of(start), top),
                              QPointF(x_of(start + field.selectionLength()), top + metrics.height()));
        painter.setClipRect(selected.intersected(contents));
        painter.fillRect(selected, field.palette().highlight());
        painter.setPen(field.palette().color(QPalette::HighlightedText));
        painter.drawText(QPointF(left, baseline), shown);
        painter.setClipRect(contents);
    }
    if (field.hasFocus() && !field.isReadOnly() && field.cursorPosition() <= shown.size()) {
        const qreal x = x_of(field.cursorPosition());
        painter.fillRect(QRectF(x, top, 1, metrics.height()), field.palette().color(QPalette::Text));
    }
}

class HugeFieldPainter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (event->type() != QEvent::Paint || !field || field->text().size() <= kHugeFieldText) {
            return false;
        }
        paint_cut(*field);
        return true;
    }
};

}  // namespace

void paint_huge_text_cut(QLineEdit* field) {
    field->installEventFilter(new HugeFieldPainter(field));
}
