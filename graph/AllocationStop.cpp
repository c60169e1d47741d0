#include "graph/AllocationStop.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

void allocationStop(const void* pointer, const char* title)
{
    if (pointer)
        return;
    static const char* const text = "Memory Allocation Error: reduce network size\nAborting...";
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, QString::fromUtf8(title), QString::fromUtf8(text),
                              QMessageBox::Ok, QMessageBox::NoButton);
    } else {
        std::fprintf(stderr, "%s: Memory Allocation Error: reduce network size. Aborting...\n", title);
        std::fflush(stderr);
    }
    std::exit(99);
}

void* guardedMalloc(size_t bytes, const char* title)
{
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        allocationStop(nullptr, title);
    return p;
}
