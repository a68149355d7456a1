// Kept apart from the parsers of Ollama.cpp, which the fuzz targets build with a compiler that
// cannot build this coroutine under their sanitizers.
#include "Ollama.h"

#include "platform/ServiceEnvironment.h"

#include <QDir>

QCoro::Task<OllamaSources> OllamaSources::system(const ServiceEnvironment& services) {
    OllamaSources sources{qEnvironmentVariable("OLLAMA_MODELS"), {}, QDir::homePath()};
    if (sources.processValue.isEmpty()) {
        const QString managed =
            co_await services.value(QStringLiteral("OLLAMA_MODELS"), QStringLiteral("ollama"));
        sources.serviceManagerValue = [managed] { return managed; };
    }
    co_return sources;
}
