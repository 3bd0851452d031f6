#pragma once

#include <QString>

// Why a call to the system failed, for the person reading a message in the interface language.
// The system words its reasons in the session's language, whatever was chosen in the program: the
// common ones (no such file or folder, not a folder, no permission, read-only, disk full) are
// given in the program's own words; any other keeps the system's.
namespace SystemReason {

// The reason for the errno value `error`.
QString text(int error);

} // namespace SystemReason
