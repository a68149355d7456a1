#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>
#include <functional>

// Where Ollama's model store is looked for, in order; each source may give nothing.
struct OllamaSources {
    QString processValue;                         // OLLAMA_MODELS of this process
    std::function<QString()> serviceManagerValue; // asked only when the process has none
    QString home;

    // This process's environment, the service manager's and the home directory.
    static OllamaSources system();
};

// The model store's absolute path, a leading tilde expanded and links resolved.
QString ollamaModelsDirectory(const OllamaSources& sources = OllamaSources::system());
// Whether the store is at or below the mount point (compared as text).
bool ollamaModelsOnDrive(const QString& mountPoint,
                         const OllamaSources& sources = OllamaSources::system());

// The OLLAMA_MODELS assignment in `systemctl show-environment`-style output, or empty.
QString ollamaModelsFromEnvironmentListing(const QString& listing);
// The model names of an /api/ps answer; empty when it is not the expected shape.
QStringList parseLoadedModels(const QByteArray& body);
// The /api/generate body that unloads a model at once.
QByteArray unloadRequestBody(const QString& model);

// The local Ollama server's HTTP API. Only the base URL given is ever contacted.
class OllamaClient {
  public:
    explicit OllamaClient(QUrl base = QUrl(QStringLiteral("http://127.0.0.1:11434")));

    // Model names in the server's order; empty on any failure, after 2 seconds at most.
    QCoro::Task<QStringList> loadedModels();
    // Asks the server to unload a model now; ends when the exchange has ended or failed
    // (30 seconds at most).
    QCoro::Task<> unload(QString model);

  private:
    QNetworkRequest request(const QString& path, int timeoutMs) const;

    QUrl m_base;
    QNetworkAccessManager m_network;
};
