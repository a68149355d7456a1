#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class ServiceEnvironment;

// Where Ollama's model store is looked for, in order; each source may give nothing.
struct OllamaSources {
    QString processValue;                         // OLLAMA_MODELS of this process
    std::function<QString()> serviceManagerValue; // asked only when the process has none
    QString home;

    // This process's environment, the service manager's (asked only when the process sets
    // nothing; it must outlive the asking) and the home directory.
    static QCoro::Task<OllamaSources> system(const ServiceEnvironment& services);
};

// The model store's absolute path, a leading tilde expanded and links resolved.
QString ollamaModelsDirectory(const OllamaSources& sources);
// Whether the store is at or below the mount point (compared as text).
bool ollamaModelsOnDrive(const QString& mountPoint, const OllamaSources& sources);
// The same for a store already worked out by ollamaModelsDirectory.
bool ollamaModelsOnDrive(const QString& mountPoint, const QString& directory);
// The model names of an /api/ps answer; empty when it is not the expected shape.
QStringList parseLoadedModels(const QByteArray& body);
// The /api/generate body that unloads a model at once.
QByteArray unloadRequestBody(const QString& model);

// How long one request to the server may take from its start, whatever trickles in meanwhile,
// and how large an answer may be; past either the request is aborted and counts as failed.
struct OllamaLimits {
    std::chrono::milliseconds listDeadline = std::chrono::seconds(2);    // /api/ps
    std::chrono::milliseconds unloadDeadline = std::chrono::seconds(30); // /api/generate
    // A list of a few hundred models is a few tens of KiB.
    qint64 maxAnswerBytes = qint64(1) << 20;
};

// The local Ollama server's HTTP API. Only the base URL given is ever contacted.
class OllamaClient {
  public:
    explicit OllamaClient(QUrl base = QUrl(QStringLiteral("http://127.0.0.1:11434")),
                          OllamaLimits limits = {});

    // Model names in the server's order; empty on any failure or past the list deadline.
    QCoro::Task<QStringList> loadedModels();
    // Asks the server to unload a model now; ends when the exchange has ended, failed or run out
    // of time. False when the server could not be reached or gave no answer within the limits.
    QCoro::Task<bool> unload(QString model);
    // Ends every request under way at once, as failed.
    void cancel();

  private:
    QNetworkRequest request(const QString& path) const;
    // The body of the answer, or nothing when the exchange failed or broke a limit. Takes the
    // reply; an HTTP error's body counts as an answer.
    QCoro::Task<std::optional<QByteArray>> answer(QNetworkReply* reply,
                                                  std::chrono::milliseconds deadline);

    QUrl m_base;
    OllamaLimits m_limits;
    QNetworkAccessManager m_network;
};
