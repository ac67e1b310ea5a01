// One GUI application for a whole test program (pictures that draw text, and fonts, need it):
// made before the first test, or earlier through ensure(), and deleted after the last.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace morvane::testgui {

class guiapp : public ::testing::Environment {
  public:
    static void ensure() {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "morvane_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    void SetUp() override { ensure(); }
    void TearDown() override {
        delete app;
        app = nullptr;
    }

  private:
    static inline QGuiApplication* app = nullptr;
};

inline ::testing::Environment* const guienv = ::testing::AddGlobalTestEnvironment(new guiapp);

} // namespace morvane::testgui
