// File names as bytes: every byte string survives the trip through the
// host's text form, UTF-8 decodes as UTF-8, and only the bytes that are no
// UTF-8 become the escaping surrogates.
#include "host/FileName.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(FileName, UTF8DecodesAsItselfAndOtherBytesAsEscapes)
{
    struct Case {
        QByteArray bytes;
        QString text;
        bool utf8;
    } cases[] = {
        {"plain.csv", "plain.csv", true},
        {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9"), true},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80"), true},
        {"i\xe9.csv", QString("i") + QChar(0xdce9) + ".csv", false},
        {"\xc3", QString(QChar(0xdcc3)), false},                             // truncated
        {"\xc0\xaf", QString(QChar(0xdcc0)) + QChar(0xdcaf), false},          // overlong '/'
        {"\xed\xa0\x80", QString(QChar(0xdced)) + QChar(0xdca0) + QChar(0xdc80), false},  // a surrogate
        {"\xf4\x90\x80\x80", QString(QChar(0xdcf4)) + QChar(0xdc90) + QChar(0xdc80) + QChar(0xdc80), false},
        {"\x80x\xff", QString(QChar(0xdc80)) + "x" + QChar(0xdcff), false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(fileNameText(c.bytes), c.text);
        EXPECT_EQ(fileNameBytes(c.text), c.bytes);
        EXPECT_EQ(fileNameIsUtf8(c.text), c.utf8);
        if (c.utf8) {
            EXPECT_EQ(fileNameText(c.bytes), QString::fromUtf8(c.bytes));
        }
    }
}

TEST(FileName, EveryByteStringComesBackUnchanged)
{
    std::mt19937 rng(5);
    // Bytes biased to the UTF-8 lead and continuation ranges, so that valid,
    // truncated and overlong sequences all occur.
    const unsigned char pool[] = {'a', '/', '.', 0x80, 0x9f, 0xbf, 0xc2, 0xc3, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0,
                                  0xf4, 0xf5, 0xff, 0xc0, 0xa0, 0x8f};
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = int(rng() % 12);
        for (int k = 0; k < length; ++k)
            bytes += char(rng() % 4 == 0 ? unsigned(rng() % 256) : pool[rng() % sizeof pool]);
        const QString text = fileNameText(bytes);
        ASSERT_EQ(fileNameBytes(text), bytes) << bytes.toHex().toStdString();
        ASSERT_EQ(fileNameIsUtf8(text), QString::fromUtf8(bytes).toUtf8() == bytes) << bytes.toHex().toStdString();
    }
}

// Texts that no file name gives (an unpaired high surrogate) still give bytes.
TEST(FileName, OtherUnpairedSurrogatesBecomeTheReplacementCharacter)
{
    EXPECT_EQ(fileNameBytes(QString("a") + QChar(0xd800) + "b"), QByteArray("a\xef\xbf\xbd" "b"));
    EXPECT_EQ(fileNameBytes(QString(QChar(0xdc7f))), QByteArray("\xef\xbf\xbd"));
}

}  // namespace
