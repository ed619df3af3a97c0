// Under LeakSanitizer: the toolkit's system libraries (fonts, the session and accessibility buses,
// GLib, the GL driver) keep caches and connections for the life of the process; they are not this
// program's leaks. The allocating frame right above malloc lies in those libraries, which is what
// the suppressions name. Mesa's software driver also keeps a small record per draw compiled into a
// display list after its context has gone. Include this header from exactly one source file of a
// GUI test program.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:swrast_dri.so\n";
}
