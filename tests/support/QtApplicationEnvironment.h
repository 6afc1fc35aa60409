#pragma once

// The QCoreApplication a GoogleTest program needs for Qt's event loop, made before its first
// test and gone after its last: add it with ::testing::AddGlobalTestEnvironment.

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace tundrex::testing {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tundrex_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

} // namespace tundrex::testing
