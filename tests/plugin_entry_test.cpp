// The plug-in as the host sees it: loaded at run time, found through its two
// entry points, cast to the host's interface, asked for operators.
#include "host/ActionItem.h"
#include "host/MorvelinPluginInterface.h"
#include "host/PluginVerification.h"
#include "tests/QtTestApp.h"

#include <QImage>
#include <QLibrary>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using InstanceFunction = QObject* (*)();
using VerificationFunction = const char* (*)();

// The library and its two entry points are static, so they are resolved once for the suite and
// shared by its tests. The plug-in's instance outlives a test too: a test gets whatever object an
// earlier one left behind.
class PluginEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testhost::qtApp();
        library = new QLibrary(QStringLiteral(SNA_PLUGIN_PATH));
        // A failed load returns from here with both function pointers still null.
        ASSERT_TRUE(library->load()) << library->errorString().toStdString();
        // resolve() gives null for a symbol that is not exported, which the first test checks for.
        instance = reinterpret_cast<InstanceFunction>(library->resolve("qt_plugin_instance"));
        verification =
            reinterpret_cast<VerificationFunction>(library->resolve("qt_plugin_query_verification_data"));
    }
    // The library stays loaded: the operators' classes live in it.
    static inline QLibrary* library = nullptr;
    static inline InstanceFunction instance = nullptr;
    static inline VerificationFunction verification = nullptr;
};

TEST_F(PluginEntry, ExportsBothEntryPointsWithOurVerificationText)
{
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(verification, nullptr);
    EXPECT_STREQ(verification(), SNA_PLUGIN_VERIFICATION_DATA);
    // 44 is the length of the whole prefix without its terminating null (8 + 27 + 1 + 8), so the
    // text after "version=" is left open here.
    EXPECT_EQ(std::strncmp(verification(), "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=", 44), 0);
}

TEST_F(PluginEntry, OneInstanceUntilDeletedThenANewOne)
{
    QObject* first = instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(instance(), first);
    // The new address is not compared with the old one, since the allocator may hand the same
    // memory out again.
    delete first;
    QObject* second = instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(instance(), second);
}

TEST_F(PluginEntry, MetacastAnswers)
{
    QObject* object = instance();
    void* byName = object->qt_metacast("MorvelinPluginInterface");
    void* byIid = object->qt_metacast("MorvelinPluginInterface/1.0");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byIid);
    // The interface is a base beside QObject, so its pointer differs from the object's; returning
    // the object's own address would make calls go through the wrong vtable.
    EXPECT_NE(byName, static_cast<void*>(object));
    EXPECT_EQ(object->qt_metacast("MorvelinPluginSNA"), static_cast<void*>(object));
    EXPECT_EQ(object->qt_metacast("QObject"), static_cast<void*>(object));
    EXPECT_EQ(object->qt_metacast(nullptr), nullptr);
    EXPECT_EQ(object->qt_metacast("Unrelated"), nullptr);
    EXPECT_STREQ(object->metaObject()->className(), "MorvelinPluginSNA");
    // Comparing addresses also shows that plug-in and test share one copy of QtCore.
    EXPECT_EQ(object->metaObject()->superClass(), &QObject::staticMetaObject);
}

TEST_F(PluginEntry, FactoryMakesTheThreeOperatorsAtTheirDefaults)
{
    // The cast goes through qt_metacast with the interface's identifier string, not through C++
    // RTTI.
    auto* plugin = qobject_cast<MorvelinPluginInterface*>(instance());
    ASSERT_NE(plugin, nullptr);
    // Types 0 to 2 exist; 3 and -1 are the nearest values outside them.
    EXPECT_EQ(plugin->createActionItem(3, 0), nullptr);
    EXPECT_EQ(plugin->createActionItem(-1, 0), nullptr);
    const char* names[] = {"NodeAnalysis", "SignificanceLevel", "Leadership"};
    for (int type = 0; type < 3; ++type) {
        // The caller owns the item, so it is deleted at the end of each turn.
        std::unique_ptr<ActionItem> item(plugin->createActionItem(type, 12345));
        ASSERT_NE(item, nullptr) << type;
        EXPECT_STREQ(item->typeName(), names[type]);
        EXPECT_EQ(item->globalParameters(), nullptr);
        // Only type 2, Leadership, takes a second input pin.
        EXPECT_EQ(item->nbPinIn, type == 2 ? 2 : 1);
        EXPECT_EQ(item->categories(), QStringList{"300_Graph Mining"});
    }
    // 3.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(plugin->getPluginValue(), 3.5);
    EXPECT_EQ(plugin->queryPlugin(), 0);
    EXPECT_EQ(plugin->queryPluginFor(7), 0);
    EXPECT_EQ(plugin->queryPluginForXml(XMLNode::emptyNode(), 1, 2), 0);
}

TEST_F(PluginEntry, IconsAre48PixelImagesUnderTheSnaResources)
{
    instance();
    for (const char* path : {":/SNA/Crown.png", ":/SNA/NodeAnalysis.png", ":/SNA/SignificanceLevel.png"}) {
        QPixmap pixmap(QString::fromLatin1(path));
        ASSERT_FALSE(pixmap.isNull()) << path;
        EXPECT_EQ(pixmap.size(), QSize(48, 48)) << path;
    }
    auto* plugin = qobject_cast<MorvelinPluginInterface*>(instance());
    std::unique_ptr<ActionItem> item(plugin->createActionItem(2, 0));
    QPixmap* icon = item->icon(0.0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(48, 48));
    // Addresses are compared, so an equal copy made per call would fail; the caller must not
    // delete the pixmap.
    EXPECT_EQ(item->icon(0.0), icon);  // one pixmap for the process
}

}  // namespace
