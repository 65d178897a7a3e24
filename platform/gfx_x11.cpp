// The X11 side of the window: its icon property, which holds any number of
// sizes where SDL hands over only one. Built without Xlib, it does nothing.
// Kept apart from the rest of the layer because Xlib's names (Font, Window,
// ...) clash with ours.
#include "platform/gfx_private.h"

#include <cstdlib>

#ifdef VIRELDA_HAVE_X11
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

static bool gfx_x11_window(void *window, Display **d, Window *w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo((SDL_Window *)window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *d = info.info.x11.display;
    *w = info.info.x11.window;
    return true;
}

// _NET_WM_ICON: for each icon its width, its height and its pixels as
// 0xAARRGGBB, each in a long (format 32 means long in Xlib, whatever its
// size).
bool gfx_x11_set_icons(void *window, const unsigned char *const *pixels, const int *sizes, int count)
{
    Display *d;
    Window w;
    if (!gfx_x11_window(window, &d, &w)) return false;
    size_t n = 0;
    for (int i = 0; i < count; i++) n += 2 + (size_t)sizes[i] * (size_t)sizes[i];
    // The whole property goes in one request, which the server bounds.
    long max = XExtendedMaxRequestSize(d);
    if (max == 0) max = XMaxRequestSize(d);
    if (n == 0 || (long)n + 16 > max) return false;
    unsigned long *data = (unsigned long *)malloc(n * sizeof(unsigned long));
    if (!data) return false;
    unsigned long *p = data;
    for (int i = 0; i < count; i++) {
        *p++ = (unsigned long)sizes[i];
        *p++ = (unsigned long)sizes[i];
        const unsigned char *px = pixels[i];
        for (size_t k = 0; k < (size_t)sizes[i] * (size_t)sizes[i]; k++, px += 4)
            *p++ = (unsigned long)px[3] << 24 | (unsigned long)px[0] << 16 | (unsigned long)px[1] << 8 | px[2];
    }
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
    XChangeProperty(d, w, icon, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)data, (int)n);
    XFlush(d);
    free(data);
    return true;
}

int gfx_x11_icon_sizes(void *window, int *widths, int cap)
{
    Display *d;
    Window w;
    if (!gfx_x11_window(window, &d, &w)) return -1;
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False), type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *prop = nullptr;
    int rc = XGetWindowProperty(d, w, icon, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &items, &after, &prop);
    int found = 0;
    if (rc == Success && format == 32) {
        const unsigned long *v = (const unsigned long *)prop;
        for (unsigned long i = 0; i + 2 <= items;) {
            unsigned long iw = v[i], ih = v[i + 1];
            if (iw == 0 || ih == 0 || iw * ih > items - i - 2) break;
            if (found < cap) widths[found] = (int)iw;
            found++;
            i += 2 + iw * ih;
        }
    }
    if (prop) XFree(prop);
    return found;
}
#else
bool gfx_x11_set_icons(void *, const unsigned char *const *, const int *, int) { return false; }
int gfx_x11_icon_sizes(void *, int *, int) { return -1; }
#endif
