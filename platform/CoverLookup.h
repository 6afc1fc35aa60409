#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <string>

namespace tundrex {

// The covers of the entries that play, for the desktop's player widgets: each media file's is
// looked for once (CoverFinder, with the embedded pictures read by AvPictureReader), on a thread
// of its own, so that neither the window nor the engine waits for a read or a write.
class CoverLookup : public QObject {
    Q_OBJECT

public:
    // Where the covers are written: Mirabont/Tundrex/covers in the user's cache folder; empty
    // when there is no cache folder.
    static std::string defaultCacheFolder();

    explicit CoverLookup(std::string cacheFolder = defaultCacheFolder(), QObject* parent = nullptr);
    ~CoverLookup() override;

    // The cover of the local media file at `path` as a file:// URL once it is known; empty when
    // it has none, or while it is looked for: the first call starts the search, and found()
    // tells when it is over.
    QString coverUrlOf(const QString& path);

signals:
    void found(const QString& path);

private:
    struct Readers;

    std::unique_ptr<Readers> m_readers; // used on the pool's thread only
    QThreadPool m_pool;
    QHash<QString, QString> m_known; // media file -> cover URL (empty for none)
    QSet<QString> m_asked;
};

} // namespace tundrex
