#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <string>

namespace tundrex::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() : m_dir(QDir::tempPath() + "/tundrex-test-XXXXXX") {}
    std::string path() const { return m_dir.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

private:
    QTemporaryDir m_dir;
};

} // namespace tundrex::testing
