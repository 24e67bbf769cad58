/* virtual_pointer.c: a pointer device for the desktop end-to-end test under sway, through a wlroots compositor's
 * virtual-pointer protocol; the sway backend (backends/sway.py) drives it line by line.
 *
 *   orbenza_virtual_pointer WIDTH HEIGHT
 *
 * WIDTH x HEIGHT is the size of the output layout. Reads commands from standard input, one a line:
 *   move X Y    the pointer to the point X,Y of the layout
 *   down, up    the left button pressed, released
 * and answers each with "ok" once the compositor has taken it in (a round trip), or "error ..." and ends.
 * One device serves the whole test: a device made for each step would come and go under a drag.
 */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* linux/input-event-codes.h: the left button. */
enum { ButtonLeft = 0x110 };

struct globals {
    struct wl_seat *seat;
    struct zwlr_virtual_pointer_manager_v1 *manager;
};

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version)
{
    struct globals *globals = data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Milliseconds of a steady clock: the events' time stamps only need to rise. */
static uint32_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int answer(struct wl_display *display, const char *what)
{
    if (wl_display_roundtrip(display) < 0) {
        printf("error: the compositor is gone after %s\n", what);
        fflush(stdout);
        return 0;
    }
    printf("ok\n");
    fflush(stdout);
    return 1;
}

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: orbenza_virtual_pointer WIDTH HEIGHT\n");
        return 2;
    }
    const long width = strtol(argv[1], NULL, 10), height = strtol(argv[2], NULL, 10);
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "orbenza_virtual_pointer: the layout's size must be positive, not %s x %s\n", argv[1],
                argv[2]);
        return 2;
    }

    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "orbenza_virtual_pointer: no Wayland compositor to connect to (WAYLAND_DISPLAY=%s)\n",
                getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "");
        return 1;
    }
    struct globals globals = {0};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        fprintf(stderr, "orbenza_virtual_pointer: the compositor offers no %s\n",
                zwlr_virtual_pointer_manager_v1_interface.name);
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    if (!answer(display, "making the pointer"))
        return 1;

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        long x, y;
        if (sscanf(line, "move %ld %ld", &x, &y) == 2) {
            if (x < 0 || y < 0 || x >= width || y >= height) {
                printf("error: %ld,%ld is outside the %ld x %ld layout\n", x, y, width, height);
                fflush(stdout);
                return 1;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y, (uint32_t)width,
                                                    (uint32_t)height);
        } else if (strcmp(line, "down\n") == 0 || strcmp(line, "up\n") == 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), ButtonLeft,
                                           line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            printf("error: unknown command %s", line);
            fflush(stdout);
            return 1;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (!answer(display, line))
            return 1;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
