#pragma once

#include <QString>

// The running program's own version and build, fixed when it was built.
namespace AppVersion {

// "—" (U+2014) when the build set none.
QString marketingVersion();
QString buildNumber();
// "1.4.0 (27)"; dashes stand in for missing parts.
QString diagnosticDisplay();

// The maker's web host that serves the update feed, the downloads and the web pages.
QString webHost();

// For tests: what a build with these values would report; empty means not set.
QString valueOrDash(const char* value);

} // namespace AppVersion
