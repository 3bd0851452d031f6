#include "Core/Color.h"

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    int red;
    int green;
    int blue;
};

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ColorFromHex : public ::testing::TestWithParam<HexCase> {};

} // namespace

TEST_P(ColorFromHex, ReadsTheLeadingHexNumberAsRedGreenBlue)
{
    const HexCase& c = GetParam();
    const QColor color = Color::fromHex(QString::fromUtf8(c.text));
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_EQ(color.red(), c.red) << c.text;
    EXPECT_EQ(color.green(), c.green) << c.text;
    EXPECT_EQ(color.blue(), c.blue) << c.text;
    EXPECT_EQ(color.alpha(), 255) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ColorFromHex,
    ::testing::Values(
        HexCase{"4C8DFF", 0x4C, 0x8D, 0xFF},
        HexCase{"a56beb", 0xA5, 0x6B, 0xEB},
        // Punctuation and spaces around the digits are trimmed away.
        HexCase{"#38B887", 0x38, 0xB8, 0x87},
        HexCase{"  (28A8B8);\n", 0x28, 0xA8, 0xB8},
        HexCase{"0x7668E8", 0x76, 0x68, 0xE8},
        // Reading stops at the first character that is not a hex digit.
        HexCase{"FF6B5Ezz", 0xFF, 0x6B, 0x5E},
        HexCase{"12 34 56", 0x00, 0x00, 0x12},
        // Short and long numbers keep their low 24 bits as they are.
        HexCase{"FFF", 0x00, 0x0F, 0xFF},
        HexCase{"1234567", 0x23, 0x45, 0x67},
        // A number beyond 64 bits saturates instead of wrapping.
        HexCase{"FFFFFFFFFFFFFFFFFF00", 0xFF, 0xFF, 0xFF},
        // No readable hex number: black.
        HexCase{"", 0, 0, 0},
        HexCase{"#", 0, 0, 0},
        HexCase{"zz4C8DFF", 0, 0, 0},
        HexCase{"色", 0, 0, 0}));

TEST(ColorContrast, RatiosOfKnownPairs)
{
    const struct {
        QColor a;
        QColor b;
        double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77), 1.0},
        // The blue accent is too light for text on white; the mid grey passes just.
        {QColor(0x4C, 0x8D, 0xFF), Qt::white, 3.20},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Color::contrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString() << " " << c.b.name().toStdString();
}

TEST(ColorContrast, CompositeLaysTheAlphaOverTheBackground)
{
    EXPECT_EQ(Color::composite(QColor(0, 0, 0, 0), QColor(200, 100, 50)), QColor(200, 100, 50));
    EXPECT_EQ(Color::composite(QColor(255, 255, 255), QColor(200, 100, 50)), QColor(255, 255, 255));
    const QColor half = Color::composite(QColor(0, 0, 0, 128), QColor(200, 200, 200));
    EXPECT_NEAR(half.red(), 100, 1);
}
