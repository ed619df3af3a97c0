// Leaves the calling thread without a current GL context (GLX), so that a context deleted next
// is destroyed at once. Kept apart from the views: the X11 headers it needs define names (Atom,
// None) that clash with the particle model's.
#pragma once

void ReleaseCurrentGLContext();
