// Linked into every test program (corvana_test): the leaks LeakSanitizer is
// not to report, all in libraries outside the suite that keep blocks for the
// life of the process. Qt and fontconfig keep caches; GLib's D-Bus object
// manager, which the address-book service's client library makes for every
// source registry, keeps small blocks it never frees; Qt's web engine keeps
// blocks of every page it showed, and libXext its record of the display.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\nleak:libQt6Core\n"
           "leak:libQt6Widgets\nleak:libdbus\nleak:libgio\nleak:libglib\nleak:libgobject\n"
           "leak:libedataserver\nleak:libebook\nleak:libedata-book\nleak:libQt6WebEngineCore\n"
           "leak:libXext\n";
}
