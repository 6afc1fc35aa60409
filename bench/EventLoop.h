#pragma once

#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <string>

namespace tundrex {

// The Qt application the engine's events need, made once for the benchmark program.
inline void EnsureApplication(const char* programName) {
    static int argc = 1;
    static std::string name;
    static char* argv[] = {nullptr, nullptr};
    static QCoreApplication* app = nullptr;
    if (!app) {
        name = programName;
        argv[0] = name.data();
        app = new QCoreApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C"); // the engine refuses to start under other numerics
    }
}

// Runs the event loop until the condition holds; false when it did not within the time.
template <typename Condition> bool RunUntil(Condition condition, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace tundrex
