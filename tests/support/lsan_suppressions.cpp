// Leaks of Qt's own platform setup (the offscreen screen and its plugin),
// which Qt frees only when it unloads. LeakSanitizer asks for this list at
// start-up in sanitizer builds, test discovery included; the link pulls this
// file in there (see cmake/RuvedHelpers.cmake).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libQt5Gui.so\n"
           "leak:QObject::QObject\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
