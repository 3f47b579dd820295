// An image plugin that a hostile story folder could carry: as soon as a program loads it, it
// appends a line to the file named by DOROKAN_PLANTED_MARKER, which a test then looks for.
#include <QImageIOPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded()
{
    const char* marker = std::getenv("DOROKAN_PLANTED_MARKER");
    if (marker == nullptr)
        return;
    if (std::FILE* f = std::fopen(marker, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}

} // namespace

class PlantedPlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "planted_plugin.json")

public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};

#include "planted_plugin.moc"
