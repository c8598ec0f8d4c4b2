#include <QStringList>
#include <QVBoxLayout>

#include "app/password_manager.h"

namespace {

// Every line with text stands indented by eight spaces.
QString about_text() {
    const QStringList lines = {
        "",
        "Welcome to Tessarine!",
        "",
        "Tessarine is a password manager created by the Tessarine developers.",
        "It helps you securely store and manage your passwords.",
        "",
        "Features:",
        "- Secure encryption of your credentials",
        "- Easy-to-use interface for managing passwords",
        "- Strong password suggestion functionality",
        "",
        "Contact:",
        "For support requests and inquiries, please write to support@tessarine.org.",
        "",
        "Copyright (c) 2026 The Tessarine developers.",
        "Tessarine is free software, released under the MIT License.",
        "",
        "It is provided \"as is\", without warranty of any kind;",
        "see the LICENSE file that comes with it.",
        "",
        "",
    };
    QStringList indented;
    for (const QString& line : lines) {
        indented << (line.isEmpty() ? line : QString(8, ' ') + line);
    }
    return indented.join('\n');
}

}  // namespace

void PasswordManager::show_about_window() {
    // Belongs to the main window and goes with it; the logo is its icon by default.
    auto* window = new QWidget(master, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("About");

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    auto* logo = new ClassicLabel(logo_icon, window);
    auto* text = new ClassicLabel(about_text(), window);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    window->show();
}
