/*
 * Unbinds whatever GLX context is current on the calling thread, if there is one.
 */
#include "View/gl_release.h"
#include <GL/glx.h>

void ReleaseCurrentGLContext() {
    if (Display* d = glXGetCurrentDisplay()) glXMakeCurrent(d, None, nullptr);
}
