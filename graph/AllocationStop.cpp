#include "graph/AllocationStop.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

void allocationStop(const void* pointer, const char* title)
{
    if (pointer)
        return;
    static const char* const text = "Memory Allocation Error: reduce network size\nAborting...";
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, QString::fromUtf8(title), QString::fromUtf8(text),
                              QMessageBox::Ok, QMessageBox::NoButton);
    } else {
        printAllocationStopLine(title);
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

void* guardedLargeMalloc(size_t bytes, const char* title)
{
    constexpr size_t huge = size_t(2) << 20;
    if (bytes < 4 * huge)
        return guardedMalloc(bytes, title);
    if (bytes > SIZE_MAX - huge)
        allocationStop(nullptr, title);
    const size_t rounded = (bytes + huge - 1) & ~(huge - 1);
    void* p = std::aligned_alloc(huge, rounded);
    if (!p)
        allocationStop(nullptr, title);
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#endif
    return p;
}
