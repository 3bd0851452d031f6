#pragma once

class QWidget;

// Where a person is on a settings page: how far its column is scrolled and which control holds
// the focus (by its place among the page's focusable controls, and whether the keyboard put it
// there, which shows the focus ring). The window builds its content anew for a new language; the
// new page takes the old one's place, so choosing a language leaves the person where they were.
struct SettingsPagePlace {
    int scroll = 0;
    // -1: the focus is not on the page.
    int focusIndex = -1;
    bool focusByKeyboard = false;

    static SettingsPagePlace of(const QWidget* page);
    // For a page on screen: it is laid out first, so that its scroll range is its own.
    void restore(QWidget* page) const;
};
