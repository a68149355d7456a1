#pragma once

#include <QByteArrayList>
#include <QTcpServer>

// A local HTTP server that speaks Ollama's /api/ps and /api/generate, for tests.
class FakeOllamaServer : public QObject {
    Q_OBJECT
  public:
    // How an answer goes out.
    enum class Delivery {
        whole,   // at once
        trickle, // the headers at once, then the body one byte every trickleMs
        endless, // the headers, then a body that never ends
    };

    explicit FakeOllamaServer(QObject* parent = nullptr);
    QUrl url() const;

    QByteArray psBody = "{\"models\":[]}";
    int psStatus = 200;
    bool answers = true;        // false: accept connections and never reply
    bool dropsGenerate = false; // true: close an /api/generate connection without a word
    bool hangsGenerate = false; // true: take an /api/generate request and never answer it
    Delivery delivery = Delivery::whole;
    int trickleMs = 20;
    QByteArrayList generateBodies; // every /api/generate body received, in order
    QByteArrayList requestLines;   // "GET /api/ps", …
    QByteArrayList contentTypes;
    int hungUpEarly = 0; // connections the client closed before the whole answer went out

  private:
    void serve(QTcpSocket* socket);
    void send(QTcpSocket* socket, int status, const QByteArray& body);
    QTcpServer m_server;
};
