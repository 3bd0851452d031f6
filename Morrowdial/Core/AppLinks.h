#pragma once

#include <QUrl>

// The program's web pages on the maker's host.
namespace AppLinks {
QUrl privacyPolicy();
QUrl support();
// Opens an https link in the desktop's browser; false for any other link or when nothing opened it.
bool open(const QUrl& url);
} // namespace AppLinks
