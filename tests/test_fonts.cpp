// Every screen and box of the window with the default font that the test's font configuration names:
// CTest runs this test with DejaVu Sans, with Noto Sans (KDE's default) and with Cantarell (GNOME's).
// In screenshots of each, no text of a label, button, check box or field is cut off, and at the
// default 600 x 1000 no screen needs a scroll bar.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <optional>

#include "app/password_manager.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_checks.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

// What a field shows for this check: capitals with accents, descenders, a wide and a narrow letter.
const QString kSample = "ÁÉjgyWi";

// The bounding box of the pixels that differ between two pictures of one control by more than a
// third of the largest difference: the ink of what one has and the other has not.
std::optional<QRect> ink_between(const QImage& with, const QImage& without) {
    int largest = 0;
    QImage difference(with.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            difference.setPixel(x, y, qRgb(d, d, d));
            largest = std::max(largest, d);
        }
    }
    std::optional<QRect> box;
    for (int y = 0; y < with.height() && largest > 0; ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (3 * qGray(difference.pixel(x, y)) > largest) {
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The ink of `text` drawn whole in `font`, black on white, wrapped at `wrap_width` if it is not 0.
QSize whole_ink(const QString& text, const QFont& font, int wrap_width) {
    const QFontMetrics metrics(font);
    const int flags = wrap_width > 0 ? int(Qt::TextWordWrap) : 0;  // lines as the text breaks them
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, wrap_width > 0 ? wrap_width : 100000, 100000), flags, text);
    QImage blank(bounds.size() + QSize(40, 40), QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage drawn = blank;
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(20, 20), bounds.size()), flags, text);
    painter.end();
    const std::optional<QRect> ink = ink_between(drawn, blank);
    return ink ? ink->size() : QSize();
}

// The text a control draws and a way to change it; null for a control that draws none.
struct TextControl {
    QString text;  // as drawn: a field's display text
    int wrap_width = 0;
    std::function<void(const QString&)> set;
};
std::optional<TextControl> text_of(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
        return TextControl{label->text(), label->wordWrap() ? label->contentsRect().width() : 0,
                           [label](const QString& t) { label->setText(t); }};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->text().isEmpty()) {
        QString drawn = button->text();
        drawn.remove('&');  // a mnemonic's mark is drawn as an underline, if at all
        return TextControl{drawn, 0, [button](const QString& t) { button->setText(t); }};
    }
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        return TextControl{field->text(), 0, [field](const QString& t) { field->setText(t); }};
    }
    return std::nullopt;
}

// A control's text cut off in what it draws: the control drawn as it stands (an empty field with the
// sample text), then again without its text; the ink between them must be as wide and as tall as the
// text drawn whole in the control's font. Empty when nothing is cut.
QString cut_text(QWidget* control) {
    std::optional<TextControl> c = text_of(control);
    if (!c) {
        return {};
    }
    auto* field = qobject_cast<QLineEdit*>(control);
    const QString original = c->text;
    if (field && original.isEmpty()) {
        c->set(kSample);
    }
    const QString drawn = field ? field->displayText() : c->text;
    const QImage with = control->grab().toImage();
    c->set(QString());
    const QImage without = control->grab().toImage();
    c->set(original);
    if (field) {
        field->setCursorPosition(0);
    }
    const QSize whole = whole_ink(drawn, control->font(), c->wrap_width);
    const std::optional<QRect> ink = ink_between(with, without);
    if (ink && ink->width() >= whole.width() - 1 && ink->height() >= whole.height() - 1) {
        return {};
    }
    return QString("%1 \"%2\" (%3 x %4): its text shows %5 x %6 of its %7 x %8")
        .arg(control->metaObject()->className(), drawn)
        .arg(control->width())
        .arg(control->height())
        .arg(ink ? ink->width() : 0)
        .arg(ink ? ink->height() : 0)
        .arg(whole.width())
        .arg(whole.height());
}

// Every text cut off in a window, one line each; empty when none is.
QString cut_texts(QWidget* window) {
    QWidget* focused = QApplication::focusWidget();
    if (focused) {
        focused->clearFocus();  // a field's blinking cursor is no part of its text
    }
    QStringList cut;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isVisible() && !qobject_cast<QLineEdit*>(control->parentWidget())) {
            if (const QString c = cut_text(control); !c.isEmpty()) {
                cut << c;
            }
        }
    }
    if (focused) {
        focused->setFocus();
    }
    return cut.join('\n');
}

// The scroll bars shown around the screen of the main window.
QString scroll_bars(PasswordManager& pm) {
    auto* area = pm.master->findChild<QScrollArea*>();
    if (!area) {
        return "no screen area";
    }
    QStringList shown;
    if (area->verticalScrollBar()->isVisible()) {
        shown << "vertical";
    }
    if (area->horizontalScrollBar()->isVisible()) {
        shown << "horizontal";
    }
    return shown.join(", ");
}

}  // namespace

class TestFonts : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;

    void set_up() override {
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        for (int i = 0; i < 20; ++i) {
            add_record(pm(), alice_, QString("service %1").arg(i), QString("user %1").arg(i), "pw");
        }
    }

    void check_window(QWidget* window) {
        const QString cut = cut_texts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // Opens a box (or a run of them) with `open`, and checks each while it is open; answered as `expect`
    // says.
    void check_box(const std::function<void(ModalAnswerer&, std::function<void()>)>& expect,
                   const std::function<void()>& open) {
        ModalAnswerer answerer;
        QStringList cut;
        int opened = 0;
        expect(answerer, [&] {
            ++opened;
            if (const QString c = cut_texts(QApplication::activeModalWidget()); !c.isEmpty()) {
                cut << c;
            }
        });
        open();
        settle();
        VERIFY_ANSWERED(answerer);
        QVERIFY(opened > 0);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

private slots:
    // The font the configuration names is the one the program draws with: a test on another would
    // prove nothing.
    void the_configured_font_is_in_use() {
        const QString expected = qEnvironmentVariable("TESSARINE_TEST_FONT", "DejaVu Sans");
        QCOMPARE(QFontInfo(QApplication::font()).family(), expected);
        QCOMPARE(QFontInfo(pm().about_button->font()).family(), expected);
    }

    void screens_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("new profile") << "new profile";
        QTest::newRow("login") << "login";
        QTest::newRow("main menu") << "main menu";
        QTest::newRow("main menu, a record chosen") << "main menu, a record chosen";
    }
    void screens() {
        QFETCH(QString, screen);
        PasswordManager& p = pm();
        if (screen == "login") {
            show_login_screen(p);
        } else if (screen.startsWith("main menu")) {
            enter_main_menu(p, alice_);
            if (screen.endsWith("chosen")) {
                click_row(p.tree, 2);
            }
        }
        QCOMPARE(p.master->size(), QSize(600, 1000));
        const QString bars = scroll_bars(p);
        QVERIFY2(bars.isEmpty(), qPrintable("scroll bars at the default size: " + bars));
        check_window(p.master);
    }

    // Each box (and the record prompts) as a button opens it: where it starts, the button, and every
    // box or prompt that comes (title, text or prompt label, and for a prompt its initial value), the
    // boxes answered with `answer`, the prompts cancelled.
    void boxes_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("answer");
        const int ok = QMessageBox::Ok, cancel = QMessageBox::Cancel;
        QTest::newRow("success") << "login"
                                 << "login_button" << QStringList{"Success", "Login successful as alice!"}
                                 << ok;
        QTest::newRow("error") << "login, wrong"
                               << "login_button" << QStringList{"Error", "Invalid login credentials"} << ok;
        QTest::newRow("close") << "login"
                               << "close_button"
                               << QStringList{"Close Application",
                                              "Are you sure you want to close Tessarine?"}
                               << cancel;
        QTest::newRow("current profile")
            << "main menu"
            << "current_profile_button" << QStringList{"Current Profile", "Current Profile: alice"} << ok;
        QTest::newRow("logout") << "main menu"
                                << "logout_button"
                                << QStringList{"Logout",
                                               "Are you sure you want to logout from alice's profile?"}
                                << cancel;
        QTest::newRow("warning") << "main menu"
                                 << "modify_button"
                                 << QStringList{"Warning", "Please select a record to modify."} << ok;
        QTest::newRow("copy password")
            << "chosen"
            << "copy_password_button"
            << QStringList{"Copy Password", "Password copied to Clipboard for service 2"} << ok;
        QTest::newRow("delete") << "chosen"
                                << "delete_button"
                                << QStringList{"Delete Record",
                                               "Are you sure you want to delete this record?"}
                                << cancel;
        QTest::newRow("prompts") << "chosen"
                                 << "modify_button"
                                 << QStringList{"Modify Record", "Enter new service/website:", "service 2",
                                                "Modify Record", "Enter new username:",        "user 2",
                                                "Modify Record", "Enter new password:",        "pw"}
                                 << cancel;
    }
    void boxes() {
        QFETCH(QString, start);
        QFETCH(QString, press);
        QFETCH(QStringList, boxes);
        QFETCH(int, answer);
        PasswordManager& p = pm();
        if (start.startsWith("login")) {
            show_login_screen(p);
            QTest::keyClicks(p.username_entry, "alice");
            QTest::keyClicks(p.master_password_entry, start == "login" ? "alice's master" : "wrong");
        } else {
            enter_main_menu(p, alice_);
            if (start == "chosen") {
                click_row(p.tree, 2);
            }
        }
        QWidget* button = nullptr;
        for (const auto& [name, control] : live_controls(p)) {
            button = press == name ? control : button;
        }
        QVERIFY(button);
        const bool prompts = boxes.first() == "Modify Record";
        check_box(
            [&](ModalAnswerer& a, std::function<void()> check) {
                for (int i = 0; i < boxes.size(); i += prompts ? 3 : 2) {
                    if (prompts) {
                        a.expect_prompt(boxes[i], boxes[i + 1], boxes[i + 2], std::nullopt, check);
                    } else {
                        a.expect_box(boxes[i], boxes[i + 1], QMessageBox::StandardButton(answer), check);
                    }
                }
            },
            [&] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    void about_window() {
        pm().show_about_window();
        settle();
        QWidget* about = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "About") {
                about = w;
            }
        }
        QVERIFY(about);
        check_window(about);
        about->close();
        settle();
    }
};

TESSARINE_TEST_MAIN(TestFonts)

#include "test_fonts.moc"
