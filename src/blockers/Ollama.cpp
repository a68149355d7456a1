/*
 * Works out where Ollama keeps its models and whether that folder is on a given drive, and talks
 * to the Ollama server over HTTP to list the loaded models and unload them. The folder goes
 * through tilde expansion, then link resolution, and is then compared with the mount point as
 * text. Both requests are built by one method and awaited by another, which applies the deadline
 * and size cap and turns failures into an empty optional. Cancelling aborts the running replies,
 * so their waiting coroutines finish by that same failure path.
 */
#include "Ollama.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <memory>
#include <pwd.h>

namespace {

QString expandTilde(const QString& path, const QString& home) {
    if (!path.startsWith(u'~')) return path;
    const qsizetype slash = path.indexOf(u'/');
    // "~ann/m" has its slash at 4, so three characters, "ann", are taken; without a slash, -1
    // takes everything after the tilde. An unknown user leaves the path unchanged.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) return home + rest;
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) + rest : path;
}

// Links resolved in the part of the path that exists; the rest is kept as written.
QString resolveLinks(const QString& path) {
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString rest;
    // Moves missing trailing parts into rest until something exists: with only /mnt/link present,
    // /mnt/link/a/b leaves rest as "/a/b", appended again once the link is resolved.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) return QDir::cleanPath(path.isEmpty() ? existing : existing + rest);
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

} // namespace

QString ollamaModelsDirectory(const OllamaSources& sources) {
    QString value = sources.processValue;
    // The service manager is asked only when the process value is empty, and a blank answer falls
    // through to the default under home.
    if (value.isEmpty() && sources.serviceManagerValue)
        value = sources.serviceManagerValue().trimmed();
    if (value.isEmpty()) value = sources.home + QStringLiteral("/.ollama/models");
    return resolveLinks(expandTilde(value, sources.home));
}

bool ollamaModelsOnDrive(const QString& mountPoint, const OllamaSources& sources) {
    return ollamaModelsOnDrive(mountPoint, ollamaModelsDirectory(sources));
}

bool ollamaModelsOnDrive(const QString& mountPoint, const QString& directory) {
    if (directory == mountPoint) return true;
    // The closing slash keeps /mnt/a from matching /mnt/ab. Links in the mount point are not
    // resolved here.
    const QString prefix = mountPoint.endsWith(u'/') ? mountPoint : mountPoint + u'/';
    return directory.startsWith(prefix);
}

QStringList parseLoadedModels(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return {};
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray()) return {};
    const QJsonArray list = models.toArray();
    // One entry that is no object discards the whole list, while an object without a string name
    // is merely skipped.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return {};
    QStringList names;
    for (const QJsonValue& model : list) {
        const QJsonValue name = model.toObject().value(QLatin1String("name"));
        if (name.isString()) names << name.toString();
    }
    return names;
}

QByteArray unloadRequestBody(const QString& model) {
    return QJsonDocument(QJsonObject{{"model", model}, {"keep_alive", 0}})
        .toJson(QJsonDocument::Compact);
}

OllamaClient::OllamaClient(QUrl base, OllamaLimits limits)
    : m_base(std::move(base)), m_limits(limits) {
    // Straight to the server: no proxy from the environment.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

QNetworkRequest OllamaClient::request(const QString& path) const {
    QUrl url = m_base;
    // Replaces any path the base URL carries.
    url.setPath(path);
    QNetworkRequest request(url);
    // A redirect could lead to another host; none is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QCoro::Task<std::optional<QByteArray>> OllamaClient::answer(QNetworkReply* reply,
                                                            std::chrono::milliseconds deadline) {
    // Set when a limit cut the exchange short: an abort of a reply whose last bytes are already
    // in does not always show as an error.
    auto cut = std::make_shared<bool>(false);
    // The flag is set before abort(), which emits finished and so can resume the waiting
    // coroutine. It is shared because these handlers live as long as the reply, not the coroutine.
    const auto cutShort = [reply, cut] {
        *cut = true;
        reply->abort();
    };
    // A transfer timeout restarts with every byte; this one counts from the start.
    QTimer::singleShot(deadline, reply, cutShort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [cutShort, cap = m_limits.maxAnswerBytes](qint64 received, qint64 total) {
                         // An announced length over the cap ends the exchange early; an unknown
                         // one is reported as -1, so the bytes received are checked too.
                         if (received > cap || total > cap) cutShort();
                     });
    co_await reply;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Only a transport failure counts; an HTTP error's body is read like any other.
    const QNetworkReply::NetworkError error = reply->error();
    // Qt numbers connection errors below the proxy ones and content errors above: a refused
    // connection (1) fails, a 404 (203) does not.
    const bool transportFailed =
        error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if (*cut || transportFailed ||
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return std::nullopt;
    co_return reply->readAll();
}

QCoro::Task<QStringList> OllamaClient::loadedModels() {
    QNetworkReply* reply = m_network.get(request(QStringLiteral("/api/ps")));
    const std::optional<QByteArray> body = co_await answer(reply, m_limits.listDeadline);
    // A failed request gives the same empty list as a server with no models loaded.
    co_return body ? parseLoadedModels(*body) : QStringList();
}

void OllamaClient::cancel() {
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>())
        if (reply->isRunning()) reply->abort();
}

QCoro::Task<bool> OllamaClient::unload(QString model) {
    QNetworkRequest r = request(QStringLiteral("/api/generate"));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = m_network.post(r, unloadRequestBody(model));
    const std::optional<QByteArray> body = co_await answer(reply, m_limits.unloadDeadline);
    // True means an HTTP answer arrived within the limits, whatever its status.
    co_return body.has_value();
}
