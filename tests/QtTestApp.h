#pragma once
// A QApplication for tests that need one (pixmaps, widgets). Made once, on
// first use, with the offscreen platform when no display is set.
#include <QApplication>

#include <cstdlib>

namespace testhost {

inline QApplication* qtApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "sna_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

}  // namespace testhost
