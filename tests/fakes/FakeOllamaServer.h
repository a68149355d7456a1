#pragma once

#include <QByteArrayList>
#include <QTcpServer>

// A local HTTP server that speaks Ollama's /api/ps and /api/generate, for tests.
class FakeOllamaServer : public QObject {
    Q_OBJECT
  public:
    explicit FakeOllamaServer(QObject* parent = nullptr);
    QUrl url() const;

    QByteArray psBody = "{\"models\":[]}";
    int psStatus = 200;
    bool answers = true;           // false: accept connections and never reply
    QByteArrayList generateBodies; // every /api/generate body received, in order
    QByteArrayList requestLines;   // "GET /api/ps", …
    QByteArrayList contentTypes;

  private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
};
