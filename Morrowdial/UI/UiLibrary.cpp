// Anchor of the UI library; the windows and views live in their subsystem folders.
namespace morrowdial::ui {
int uiLibraryVersion() { return 1; }
}
