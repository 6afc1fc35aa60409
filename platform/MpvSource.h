#pragma once

#include <QString>

namespace tundrex {

// A clip's source as the player reports it, and what is loaded for it.
struct ResolvedSource {
    // A normalised absolute path (a folder's with a final "/"), or the URL as it was given.
    QString reported;
    QString target; // the local path to load (also for a file:// URL of this host), or the URL
};

// The scheme of "scheme://..." in lower case; empty for a path.
QString schemeOf(const QString& text);
// A file:// URL on this host as a clean local path; empty when it names another host.
QString localPathOfFileUrl(const QString& text);
// Resolves what the user opened; a relative path counts from the current folder. A folder, by
// path or file URL, is reported as its path with a final "/".
ResolvedSource resolveSource(const QString& text);

} // namespace tundrex
