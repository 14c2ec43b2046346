// Linked into every test program (corvana_test): the leaks LeakSanitizer is
// not to report, all in libraries outside the suite that keep blocks for the
// life of the process. Qt and fontconfig keep caches; GLib's D-Bus object
// manager, which the address-book service's client library makes for every
// source registry, keeps small blocks it never frees; pacparser does not
// free its copy of each URL it is asked about; libmtp loses the property
// list of every object whose list holds a 128-bit value (a phone's
// persistent id), which most phones' lists do; Qt's web engine keeps blocks
// of every page it showed, and libXext its record of the display.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\nleak:libQt6Core\n"
           "leak:libQt6Widgets\nleak:libdbus\nleak:libgio\nleak:libglib\nleak:libgobject\n"
           "leak:libedataserver\nleak:libebook\nleak:libedata-book\nleak:libpacparser\n"
           "leak:libmtp\nleak:libQt6WebEngineCore\nleak:libXext\n";
}
