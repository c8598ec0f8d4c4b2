#include "app/window_width.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>
#include <algorithm>

namespace {

// The window's icon and three title-bar buttons, with their spacing, in the common themes.
constexpr int kTitleBarRoom = 150;
constexpr int kPromptWidth = 420;

}  // namespace

int title_bar_width(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom;
}

void fit_title(QMessageBox& box) {
    // A message box sizes itself to its layout's minimum when it is shown; a spacer across its grid
    // sets that minimum. The box lays its grid out anew when its icon or texts change: call this last.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    grid->addItem(new QSpacerItem(title_bar_width(box.windowTitle()), 0, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void fit_prompt(QDialog& prompt, QWidget* field, const QString& title) {
    // The prompt's layout sets the prompt's own minimum from its contents when it is shown: the width
    // goes to the field, which fills the prompt less the layout's margins on both sides.
    const int width = std::max(kPromptWidth, title_bar_width(title));
    field->setMinimumWidth(width - 2 * prompt.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
}
