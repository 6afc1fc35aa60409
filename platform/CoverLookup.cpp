#include "platform/CoverLookup.h"

#include "platform/AppDataFolder.h"
#include "platform/AvPictureReader.h"
#include "platform/PosixFiles.h"
#include "playback/ClipFingerprint.h"
#include "playback/CoverArt.h"
#include "playback/Playlist.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace tundrex {

struct CoverLookup::Readers {
    explicit Readers(std::string cacheFolder)
        : finder(files, fingerprints, pictures, std::move(cacheFolder)) {}
    PosixFiles files;
    FilePlaylistReader playlists{files};
    FileFingerprinter fingerprints{files, playlists};
    AvPictureReader pictures;
    CoverFinder finder;
};

std::string CoverLookup::defaultCacheFolder() {
    const std::optional<std::string> cache = cacheFolderPath();
    return cache ? *cache + "/Mirabont/Tundrex/covers" : std::string();
}

CoverLookup::CoverLookup(std::string cacheFolder, QObject* parent)
    : QObject(parent), m_readers(std::make_unique<Readers>(std::move(cacheFolder))) {
    // One at a time, in the order asked: the entry that plays now is asked last, and a handful
    // of entries is all a user skips through.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(10000);
}

// The search under way ends first: it uses the readers.
CoverLookup::~CoverLookup() {
    m_pool.clear();
    m_pool.waitForDone();
}

QString CoverLookup::coverUrlOf(const QString& path) {
    if (const auto known = m_known.constFind(path); known != m_known.constEnd()) return *known;
    if (m_asked.contains(path) || !path.startsWith('/')) return {};
    m_asked.insert(path);
    Readers* readers = m_readers.get();
    m_pool.start([this, readers, path] {
        const std::optional<std::string> cover =
            readers->finder.coverOf(QFile::encodeName(path).toStdString());
        const QString url =
            cover ? QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(*cover)))
                        .toString(QUrl::FullyEncoded)
                  : QString();
        // Delivered on the GUI thread; dropped when the lookup has gone meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, path, url] {
                m_known.insert(path, url);
                emit found(path);
            },
            Qt::QueuedConnection);
    });
    return {};
}

} // namespace tundrex
