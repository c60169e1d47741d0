#pragma once
#include <QtGlobal>

// The verification text of a plug-in: the pattern line, the Qt version, the
// debug flag and the build key, one per line. The host compares a plug-in's
// text with its own before it asks for the plug-in's instance.
#define SNA_STRINGIFY2(x) #x
#define SNA_STRINGIFY(x) SNA_STRINGIFY2(x)
#if defined(QT_NO_DEBUG)
#define SNA_PLUGIN_DEBUG_FLAG "false"
#else
#define SNA_PLUGIN_DEBUG_FLAG "true"
#endif
#if defined(__x86_64__)
#define SNA_PLUGIN_ARCH "x86_64"
#elif defined(__aarch64__)
#define SNA_PLUGIN_ARCH "arm64"
#else
#define SNA_PLUGIN_ARCH "unknown"
#endif
#define SNA_PLUGIN_BUILD_KEY SNA_PLUGIN_ARCH " linux g++-" SNA_STRINGIFY(__GNUC__) " full-config"
#define SNA_PLUGIN_VERIFICATION_DATA                                                           \
    "pattern=QT_PLUGIN_VERIFICATION_DATA\n"                                                    \
    "version=" QT_VERSION_STR "\n"                                                             \
    "debug=" SNA_PLUGIN_DEBUG_FLAG "\n"                                                        \
    "buildkey=" SNA_PLUGIN_BUILD_KEY
