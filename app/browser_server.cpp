#include "app/browser_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <iostream>

#include "browser/window_socket.h"

BrowserServer::BrowserServer(std::unique_ptr<browser::VaultAccess> vault, QObject* parent)
    : QObject(parent), vault_(std::move(vault)) {
    listen();
}

BrowserServer::~BrowserServer() {
    for (auto& [socket, host] : hosts_) {
        socket->disconnect(this);
    }
}

bool BrowserServer::listening() const {
    return server_ && server_->isListening();
}

void BrowserServer::listen() {
    const auto path = browser::window_socket_path();
    if (!path) {
        return;  // no runtime folder: no browser can be answered
    }
    if (!browser::make_socket_folder(*path)) {
        std::cerr << "tessarine: browser filling is off: " << path->parent_path().string() << ": "
                  << std::strerror(errno) << std::endl;
        return;
    }
    if (const int other = browser::connect_to_window(*path); other >= 0) {
        ::close(other);  // another window answers the browsers
        return;
    }
    QLocalServer::removeServer(QString::fromStdString(path->string()));  // left by a window that crashed
    server_ = new QLocalServer(this);
    if (!server_->listen(QString::fromStdString(path->string()))) {
        std::cerr << "tessarine: browser filling is off: " << server_->errorString().toStdString()
                  << std::endl;
        delete server_;
        return;
    }
    ::chmod(path->c_str(), 0600);
    connect(server_, &QLocalServer::newConnection, this, &BrowserServer::accept);
}

void BrowserServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!browser::peer_is_this_user(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        hosts_[socket] = std::make_shared<Host>(*vault_);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_from(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            hosts_.erase(socket);
            socket->deleteLater();
        });
    }
}

void BrowserServer::read_from(QLocalSocket* socket) {
    const auto found = hosts_.find(socket);
    if (found == hosts_.end()) {
        return;
    }
    QByteArray bytes = socket->readAll();
    found->second->incoming.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    // Answered from the event loop rather than in this signal: an association's box waits in a loop of
    // its own, in which a socket does not signal again from inside its own readyRead, and the host's
    // other requests must still be answered meanwhile.
    QMetaObject::invokeMethod(
        this, [this, alive = QPointer<QLocalSocket>(socket)] { answer(alive); }, Qt::QueuedConnection);
}

void BrowserServer::answer(QPointer<QLocalSocket> socket) {
    const auto found = hosts_.find(socket.data());
    if (!socket || found == hosts_.end()) {
        return;
    }
    const std::shared_ptr<Host> host = found->second;
    while (auto request = host->incoming.next()) {
        std::string reply = host->responder.answer(*request);
        browser::wipe(*request);
        if (!socket) {
            browser::wipe(reply);
            return;
        }
        send(socket, reply);
    }
    if (host->incoming.broken() && socket) {
        std::cerr << "tessarine: a browser host sent a message over 1 MiB; its connection is closed"
                  << std::endl;
        socket->abort();
    }
}

void BrowserServer::send(QLocalSocket* socket, std::string& message) {
    std::string frame = browser::frame_header(message.size());
    frame.append(message);
    socket->write(frame.data(), static_cast<qint64>(frame.size()));
    browser::wipe(frame);
    browser::wipe(message);
}

void BrowserServer::tell_all(const std::string& message) {
    for (auto& [socket, host] : hosts_) {
        std::string copy = message;
        send(socket, copy);
    }
}
