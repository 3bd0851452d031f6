#include "UI/ControlText.h"

#include <QAction>

#include <gtest/gtest.h>

// What goes into an action or a button comes out as written, whatever '&' it holds.
TEST(ControlText, EveryAmpersandStandsForItself)
{
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"Help & Support", "Help && Support"},
        {"&Open", "&&Open"},
        {"Tom && Jerry", "Tom &&&& Jerry"},
        {"ends with &", "ends with &&"},
        {"帮助与支持", "帮助与支持"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ControlText::literal(text), QString::fromUtf8(c.escaped));
        QAction action;
        action.setText(ControlText::literal(text));
        EXPECT_EQ(action.iconText(), text) << "the text the menu draws";
    }
}
