#pragma once

// The window's end of browser filling: a socket in the user's runtime folder on which the browser
// hosts connect, served by the event loop like any other input. Each connection is one host (one
// browser profile) with its own protocol sessions; the keys and the answers stay in this process.

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "browser/frames.h"
#include "browser/responder.h"
#include "browser/vault_access.h"

class QLocalServer;
class QLocalSocket;

class BrowserServer : public QObject {
    Q_OBJECT
public:
    // Listens unless there is no runtime folder or another window already answers there.
    BrowserServer(std::unique_ptr<browser::VaultAccess> vault, QObject* parent);
    ~BrowserServer() override;

    bool listening() const;
    // A message to every host connected: the vault's opening and closing.
    void tell_all(const std::string& message);

private:
    struct Host {
        explicit Host(browser::VaultAccess& vault) : responder(vault) {}
        browser::FrameBuffer incoming{browser::kMaxMessage};
        browser::Responder responder;
    };
    void listen();
    void accept();
    void read_from(QLocalSocket* socket);
    void answer(QPointer<QLocalSocket> socket);
    void send(QLocalSocket* socket, std::string& message);

    std::unique_ptr<browser::VaultAccess> vault_;
    QPointer<QLocalServer> server_;
    // Shared, so that a host whose connection closes while a box of its request is open stays alive
    // until the request has its answer.
    std::map<QLocalSocket*, std::shared_ptr<Host>> hosts_;
};
